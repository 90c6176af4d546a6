// What each container of the encoded formats (MPEG-4, MP3, Ogg) needs of
// their writer (encoded_output.cpp) beyond libavformat's muxer, kept beside
// that container's own code (mp4.cpp, mp3.cpp, ogg.cpp): the encoder's
// header where the container wants it otherwise, the tags and the muxer's
// options before the header, what goes after it, what the container puts
// right once the muxer is done, and where the finished file's tags lie.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "output/audio_output.h"
#include "output/output_file.h"
#include "output/wav.h"
#include "tags/tags.h"

namespace sorvane::output {

// What the encoder made of the source, once it is done.
struct EncodedLength {
    std::uint64_t delay = 0;   // the priming samples it coded before the source's
    std::uint64_t coded = 0;   // the samples its packets hold, priming and padding included
    std::uint64_t frames = 0;  // the source's, at the output's rate
};

class ContainerRules {
public:
    virtual ~ContainerRules() = default;

    // The encoder is open; its parameters are yet to go to the muxer.
    virtual void encoderOpened(AVCodecContext&, const wav::Format&) {}
    // Before the header: the muxer's options, and the tags where the
    // container keeps them (its metadata, the stream's, or bytes of its own
    // written ahead of the muxer's through `container.pb`).
    virtual bool beforeHeader(AVFormatContext& container, AVStream& audio, AVDictionary*& options) = 0;
    // After the header, before the sound.
    virtual bool afterHeader(AVFormatContext&) { return true; }
    // The muxer is done, its bytes in `file`: what only the end knows.
    virtual bool afterTrailer(OutputFile& file, const EncodedLength& length) = 0;
    // Where the finished file's tags lie (see AudioOutput::tagBytes).
    virtual AudioOutput::Bytes tagBytes(OutputFile& file) = 0;
};

using MakeContainerRules = std::unique_ptr<ContainerRules> (*)(const Tags& tags);

}  // namespace sorvane::output
