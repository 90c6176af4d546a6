// Decoded frames in whatever sample format a decoder gives (planar or
// interleaved, float or integer) as 16-bit little-endian interleaved
// samples. Float samples beyond full scale are clipped, never wrapped.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace sorvane::decode {

class Pcm16Converter {
public:
    Pcm16Converter() = default;
    Pcm16Converter(const Pcm16Converter&) = delete;
    Pcm16Converter& operator=(const Pcm16Converter&) = delete;
    ~Pcm16Converter();

    // Replaces `out` with the frame's samples. The first frame fixes the
    // sample format, rate and channel layout; a later frame that differs, or
    // one the converter cannot take, gives false.
    bool convert(const AVFrame& frame, std::vector<std::uint8_t>& out);

private:
    SwrContext* swr_ = nullptr;
    int format_ = -1;
    int sampleRate_ = 0;
    int channels_ = 0;
};

}  // namespace sorvane::decode
