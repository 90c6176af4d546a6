// MP3 files as Sorvane writes them: an ID3v2.4 tag in front, with the
// music's tags and two frames of the program's own (the encoder, TSSE, and a
// private frame that records how many bytes of frames follow the tag,
// filled in once they are written); then the frames, LAME's behind its Info
// frame, or an OMA file's MP3 stream copied as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/container_rules.h"
#include "output/output_file.h"
#include "tags/tags.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::output::mp3 {

struct FrontTag {
    std::vector<std::uint8_t> bytes;
    std::size_t lengthAt = 0;  // where in `bytes` the frames' length goes
};

// The tag that starts the file.
FrontTag frontTag(const Tags& tags);

// Records in the front tag, at the start of `file`, how many bytes of
// frames followed it: all that was written after it.
bool recordFramesLength(OutputFile& file, const FrontTag& tag);

// Puts into the LAME extension of the Info frame at `infoAt` in `file` the
// samples of padding the encoder really added at the end, and the
// extension's CRC. libavformat's muxer records the padding of the last
// frame alone, never more than 1,681 samples, so a stream whose encoder
// added a whole frame of padding would decode up to 46 samples too long.
// Nothing is changed in an Info frame without the extension.
bool setEndPadding(OutputFile& file, std::uint64_t infoAt, std::uint32_t padding);

// What the encoded formats' writer does for an MP3 file LAME encodes: the
// front tag ahead of the muxer's, the padding really added and the frames'
// length recorded at the end.
std::unique_ptr<ContainerRules> encodedRules(const Tags& tags);

// Whether the MP3 file is one Sorvane wrote (its TSSE frame) and shorter
// than its front tag records, or, where the tag records no length, ends in
// a frame cut short. Any other file, whole or not, is its owner's: false.
bool isIncomplete(platform::InputFile& file);

}  // namespace sorvane::output::mp3
