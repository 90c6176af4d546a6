// Samples into a FLAC file, for the conversions that write one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/conv_options.h"
#include "decode/decoder.h"
#include "encode/flac_encoder.h"
#include "flac/flac_writer.h"
#include "platform/platform_file.h"
#include "result/conv_result.h"
#include "tags/tags.h"

namespace sorvane {

// Samples into a FLAC file: encoded as they come, the frames written in
// large writes after the metadata, whose STREAMINFO and seek table are put
// right once the stream is done.
class FlacFileSink : public decode::PcmSink {
public:
    FlacFileSink(platform::TempOutput& out, const Tags& tags, const ConvOptions& options);

    // Opens the encoder (NotConvertible when it cannot take `format`) and
    // writes the metadata, with seek points reserved for about `expectedFrames`.
    bool start(const wav::Format& format, std::uint64_t expectedFrames) override;
    bool write(const std::uint8_t* samples, std::size_t size) override;
    // Encodes and writes what is left, then STREAMINFO and the seek table.
    bool finish();

    // Done, or why the sink stopped (a failed write, the encoder, a cancellation).
    ConvOutcome outcome() const { return outcome_; }

private:
    encode::FrameOut frameOut();
    bool failedEncoding();
    bool flush();
    bool keep(bool written);

    platform::TempOutput& out_;
    const Tags& tags_;
    const ConvOptions& options_;
    wav::Format format_;
    encode::FlacEncoder encoder_;
    flac::Layout layout_;
    std::vector<flac::FrameIndex> frames_;
    std::uint64_t samplesEncoded_ = 0;
    std::uint64_t framesBytes_ = 0;
    std::vector<std::uint8_t> pending_;
    ConvOutcome outcome_ = ConvOutcome::Done;
};

}  // namespace sorvane
