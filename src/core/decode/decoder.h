// The compressed codecs of OMA files (ATRAC3, ATRAC3plus, MP3 and the lossy
// core of ATRAC Advanced Lossless), decoded by libavformat and libavcodec
// into 16-bit little-endian interleaved samples, a frame at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "mpeg/stream_layout.h"
#include "output/wav.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::decode {

// Where decoded samples go.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Called once, with the stream's format, before any samples, and how
    // many frames the stream is expected to hold (0: not known).
    virtual bool start(const wav::Format& format, std::uint64_t expectedFrames) = 0;
    // Whole frames of 16-bit little-endian interleaved samples. Returning
    // false stops the decoding.
    virtual bool write(const std::uint8_t* samples, std::size_t size) = 0;
};

enum class Status {
    Ok,
    ReadFailed,   // the input failed while it was read
    Undecodable,  // the stream is damaged, or not what its header says
    CutShort,       // the stream ends in the middle of its first frame: no sound at all
    Stopped,        // the sink said stop
    EndIncomplete,  // every whole frame decoded; after them the stream ends cut short or in stray bytes
    NoSound,        // the stream holds no frame of sound at all (an Info frame alone, or nothing)
};

// (payload bytes read so far, payload bytes in all)
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class OmaDecoder {
public:
    // When the decoder itself is opened: at once, or only if decode() is
    // called (an MP3 stream copied as it is needs its frames found alone).
    enum class Open { Now, WhenDecoding };

    // Opens the container at `headerOffset` (its EA3 header, already checked
    // by the OMA reader), finds an MP3 stream's frames (handing each to
    // `frames` as it goes, when given), and opens the decoder for its codec
    // as `open` says; status() tells whether that worked. Nothing is decoded yet.
    OmaDecoder(platform::InputFile& input, std::uint64_t headerOffset, Open open = Open::Now,
               mpeg::FrameSink* frames = nullptr);
    OmaDecoder(const OmaDecoder&) = delete;
    OmaDecoder& operator=(const OmaDecoder&) = delete;
    ~OmaDecoder();

    Status status() const;
    // Where an MP3 stream's frames lie, as found when it was opened (empty
    // for the other codecs).
    const mpeg::StreamLayout& mp3Layout() const;

    // Decodes the whole stream into `sink`. Memory stays at a few frames
    // whatever the stream's length.
    Status decode(PcmSink& sink, const Progress& progress);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sorvane::decode
