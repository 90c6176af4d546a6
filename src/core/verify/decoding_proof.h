// A lossless output's sound proven as it is made: each packet, as it goes
// into the file, decoded (on a thread of its own for a file converted alone,
// where a core is left idle to do it for nothing; in a batch, whose workers
// keep every core busy, by the writer itself), and its samples compared,
// 16-bit little-endian interleaved, with the very ones the output was given,
// kept until then. What the disk then stores is proven apart, by
// reading every byte back (checkOutput); together they prove the file
// without decoding it again from the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/audio_output.h"
#include "output/output_file.h"

#include "decode/pcm16_converter.h"
#include "libav/handles.h"

struct AVCodecContext;

namespace sorvane::verify {

class DecodingProof final : public output::PacketObserver {
public:
    explicit DecodingProof(bool threadOfItsOwn);
    DecodingProof(const DecodingProof&) = delete;
    DecodingProof& operator=(const DecodingProof&) = delete;
    ~DecodingProof() override;

    // The samples given to the output, as they are given (before its packets come).
    void given(const std::uint8_t* samples, std::size_t size);

    void begin(int codecId, const std::uint8_t* extradata, std::size_t size) override;
    void packet(const std::uint8_t* data, std::size_t size) override;

    // Once the last packet is given: waits for their decoding and the
    // decoder's last frames; true when they gave back exactly the samples given.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a decoder gives: its frames counted and, where asked, their samples
// handed on as the source's were given, 16-bit little-endian interleaved
// (the lossless decoders' own 16-bit samples as they are, or interleaved,
// without a resampler). For the proof on the way and the check of a file read back.
class DecodedSamples {
public:
    // Takes a frame's samples; false: they are not what was expected.
    using Take = std::function<bool(const std::uint8_t* samples, std::size_t size)>;
    // Without `take`, the frames are only counted.
    explicit DecodedSamples(Take take = {});
    // Takes every frame `codec` has ready; false where it fails or a frame is not taken.
    bool drain(AVCodecContext& codec);
    std::uint64_t frames() const { return frames_; }

private:
    bool add(const AVFrame& frame);

    Take take_;
    libav::FramePtr frame_;
    decode::Pcm16Converter converter_;
    std::vector<std::uint8_t> samples_;
    std::uint64_t frames_ = 0;
};

}  // namespace sorvane::verify
