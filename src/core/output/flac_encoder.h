// 16-bit samples into FLAC frames, by libavcodec's FLAC encoder.
//
// Each frame is whole in itself: only its number, the stream's MD5 and the
// seek table tie it to the others. Frames come out in order with the first
// sample they hold, so that the stream's frames could later be encoded in
// stretches on several cores and laid out by one writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "output/flac.h"
#include "output/wav.h"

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

    // Opens the encoder for `format`; false when it cannot take it.
    bool open(const wav::Format& format, int level = kDefaultLevel);

    // STREAMINFO as far as it is known: final after finish().
    const flac::StreamInfo& streamInfo() const;

    // Whole frames of 16-bit little-endian interleaved samples, any number;
    // `out` gets each frame as soon as it is encoded. False when encoding
    // failed or `out` said stop.
    bool encode(const std::uint8_t* samples, std::size_t size, const FrameOut& out);

    // Encodes what is left and completes STREAMINFO (its MD5, sample count
    // and frame sizes).
    bool finish(const FrameOut& out);

    // The encoder's name and version, for the file's vendor string.
    static const char* vendor();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sorvane::flac
