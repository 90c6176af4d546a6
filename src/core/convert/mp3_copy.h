// An MP3 stream written out as it is: the same frames byte for byte (its
// Info frame with the encoder's delay and padding among them, so players trim
// what they trimmed before), behind an ID3v2.4 tag; the bytes around and
// between them that are no frame (tags, padding, damage) left out.
#pragma once

#include <cstdint>
#include <functional>

#include "mpeg/stream_layout.h"
#include "output/output_file.h"
#include "result/conv_result.h"
#include "tags/tags.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane {

struct Mp3Copy {
    ConvOutcome outcome = ConvOutcome::Done;
    // EndIncomplete when the stream ends in a frame cut short, which is left out.
    ConvDetail detail = ConvDetail::None;
};

// Copies the stream at [`offset`, the input's end), whose frames lie as
// `layout` says (mpeg::scanStream's finding, one with sound: the decoder
// has refused any other), into `file` after the tags.
// `keepGoing` is asked before each block (false: Cancelled) and told the
// bytes copied so far of all.
Mp3Copy copyMp3Stream(platform::InputFile& in, std::uint64_t offset, const mpeg::StreamLayout& layout,
                      const Tags& tags, output::OutputFile& file,
                      const std::function<bool(std::uint64_t done, std::uint64_t total)>& keepGoing);

}  // namespace sorvane
