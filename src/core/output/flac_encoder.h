// 16-bit samples into FLAC frames, by libavcodec's FLAC encoder.
//
// Each frame is whole in itself: only its number, the stream's MD5 and the
// seek table tie it to the others. So a long stream can be encoded in
// stretches on several threads, each frame then given its number in the
// stream, and the frames handed on in order: the same bytes as one encoder
// makes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/flac.h"
#include "output/wav.h"

struct AVPacket;

namespace sorvane::flac {

// Called for each encoded frame: its bytes and how many samples (per channel) it holds.
using FrameOut = std::function<bool(const std::uint8_t* frame, std::size_t size, std::uint32_t samples)>;

class Encoder {
public:
    // libavcodec's compression level 5, as flac's own default.
    static constexpr int kDefaultLevel = 5;

    Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder();

    // Opens the encoder for `format`, to encode on `threads` threads (1: on
    // the caller's alone); false when it cannot take the format.
    bool open(const wav::Format& format, int level = kDefaultLevel, unsigned threads = 1);

    // STREAMINFO as far as it is known: final after finish().
    const flac::StreamInfo& streamInfo() const { return streamInfo_; }

    // Whole frames of 16-bit little-endian interleaved samples, any number;
    // `out` gets each frame in order once it is encoded, on this thread.
    // False when encoding failed or `out` said stop.
    bool encode(const std::uint8_t* samples, std::size_t size, const FrameOut& out);

    // Encodes what is left and completes STREAMINFO (its MD5, sample count
    // and frame sizes).
    bool finish(const FrameOut& out);

    // The encoder's name and version, for the file's vendor string.
    static const char* vendor();

private:
    struct Codec;
    struct Stretches;
    bool takePacket(const AVPacket& packet, const FrameOut& out);

    flac::StreamInfo streamInfo_{};
    std::unique_ptr<Codec> codec_;            // encoding on the caller's thread
    std::unique_ptr<Stretches> stretches_;    // or in stretches on threads of their own
};

// The frame `frame` (as libavcodec's encoder wrote it, of `count` samples
// of `channels` channels, given in `samples`) numbered `number` instead,
// appended to `out`: the header's number and CRC-8 and the frame's CRC-16
// made again; and verbatim subframes where the encoder, had it numbered the
// frame so in one stream of `blockSize`-sample blocks, would have found the
// compressed frame past its limit: that of a whole block, but for a short
// last frame after others, which it weighs against its own length. False
// for a frame too short to be one.
bool renumberFrame(const std::uint8_t* frame, std::size_t size, std::uint64_t number, const std::int16_t* samples,
                   std::size_t count, unsigned channels, std::size_t blockSize, std::vector<std::uint8_t>& out);

}  // namespace sorvane::flac
