// The Ogg files Sorvane writes (Opus), as libavformat's muxer lays them out:
// what their writer does for them (the header's rate, the tags as Vorbis
// comments), the values' pages put right, and the check of such a file left by a crash.
#pragma once

#include <cstdint>

#include "output/container_rules.h"
#include "output/output_file.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::output::ogg {

// Where the stream's header pages (those of granule position 0: OpusHead
// and OpusTags) end in a file being written; 0 when they are not whole.
std::uint64_t headerPagesEnd(OutputFile& file);

// Computes again the checksum of the page that holds byte `offset`, after
// bytes inside its body were rewritten (with as many bytes).
bool refreshPageChecksum(OutputFile& file, std::uint64_t offset);

// What the encoded formats' writer does for an Ogg Opus file.
std::unique_ptr<ContainerRules> opusRules(const Tags& tags);

// Whether the file is an Ogg Opus file Sorvane wrote (the ENCODER comment
// of its OpusTags) whose last page does not end the file and the stream.
// Any other file, a live recording without its end-of-stream flag
// included, is its owner's: false.
bool isIncomplete(platform::InputFile& file);

}  // namespace sorvane::output::ogg
