// A lossless output's sound proven as it is made: each packet, as it goes
// into the file, decoded (on a thread of its own for a file converted alone,
// where a core is left idle to do it for nothing; in a batch, whose workers
// keep every core busy, by the writer itself), and the samples digested as the source's were, 16-bit
// little-endian interleaved. What the disk then stores is proven apart, by
// reading every byte back (checkOutput); together they prove the file
// without decoding it again from the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

    void begin(int codecId, const std::uint8_t* extradata, std::size_t size) override;
    void packet(const std::uint8_t* data, std::size_t size) override;

    struct Decoded {
        bool decodable = false;  // every packet decoded
        output::Digest samples{};
        std::uint64_t frames = 0;
    };
    // Once the last packet is given: waits for their decoding and the decoder's last frames.
    Decoded finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a decoder gives: its frames counted and, where asked, their samples
// digested as the source's were, 16-bit little-endian interleaved (the
// lossless decoders' own 16-bit samples as they are, or interleaved, without
// a resampler). For the proof on the way and the check of a file read back.
class DecodedSamples {
public:
    explicit DecodedSamples(bool digest);
    // Takes every frame `codec` has ready; false where it fails or a frame cannot be taken.
    bool drain(AVCodecContext& codec);
    std::uint64_t frames() const { return frames_; }
    // The digest of the samples taken, where asked.
    std::optional<output::Digest> digest();

private:
    bool add(const AVFrame& frame);

    bool digest_;
    libav::FramePtr frame_;
    decode::Pcm16Converter converter_;
    std::vector<std::uint8_t> samples_;
    output::Digester digester_;
    std::uint64_t frames_ = 0;
};

}  // namespace sorvane::verify
