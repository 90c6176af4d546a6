// An MP3 stream written out as it is: the same frames byte for byte (its
// Info frame with the encoder's delay and padding among them, so players trim
// what they trimmed before), behind an ID3v2.4 tag; the bytes around and
// between them that are no frame (tags, padding, damage) left out.
#pragma once

#include <cstdint>
#include <functional>

#include "mpeg/stream_layout.h"
#include "output/mp3.h"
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

using KeepCopying = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The copy of the stream at [`offset`, the input's end) into `file`, after
// the tags, made in steps: the frames found so far while the scan reads on
// (mpeg::Settled), then the rest once its layout is whole. `keepGoing` is
// asked before each block (false: Cancelled) and told the bytes copied so
// far of all.
class Mp3StreamCopy {
public:
    Mp3StreamCopy(platform::InputFile& in, std::uint64_t offset, const Tags& tags, output::OutputFile& file,
                  KeepCopying keepGoing);

    // The tag before the frames.
    ConvOutcome begin();
    // The frames before `end` not yet copied, `sofar` holding the layout up
    // to there at least (an earlier finding of the same scan as the next call's).
    ConvOutcome copyUpTo(const mpeg::StreamLayout& sofar, std::uint64_t end);
    // The rest of the frames of `layout` (the scan's whole finding, one with
    // sound: the decoder has refused any other), and their length in the tag.
    Mp3Copy finish(const mpeg::StreamLayout& layout);

private:
    platform::InputFile& in_;
    std::uint64_t offset_, total_;
    const Tags& tags_;
    output::OutputFile& file_;
    KeepCopying keepGoing_;
    output::mp3::FrontTag tag_;
    std::uint64_t at_ = 0;        // the next byte of the input to copy, once started
    bool started_ = false;
    std::size_t gapsPassed_ = 0;  // of the layout's gaps, those before `at_`
};

}  // namespace sorvane
