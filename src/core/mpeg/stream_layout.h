// Where the frames of an MPEG audio stream lie in a file, read once and
// told the same way to everything that needs it: the decoder (which sound
// to decode and whether the end was cut), the copy of an MP3 stream (which
// bytes are frames), and the check of an MP3 file left by a crash. Bytes
// that are no frame (a tag before the first frame, padding, a damaged
// stretch) and the tags players add at the end (ID3v1, APEv2, Lyrics3) are
// found wherever they fall, never taken for sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::mpeg {

struct ByteRange {
    std::uint64_t begin = 0, end = 0;
    std::uint64_t size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

struct StreamLayout {
    enum class Problem {
        None,
        ReadFailed,
        NoWholeFrame,   // not one whole frame: nothing but tags and padding, or a first frame cut short (`endCutShort`)
        NotMpegAudio,   // not one whole frame, and bytes that are no padding either
        TooDamaged,     // more stretches of stray bytes between frames than any real stream has
        Stopped,        // the frames' taker said stop (see FrameSink)
    };
    Problem problem = Problem::None;
    // With NoWholeFrame, and at the end of the sound: whether the bytes that
    // follow begin a frame that they do not hold (a stream cut short), rather
    // than holding no frame at all (padding, a tag, other bytes).
    bool endCutShort = false;

    // From the first whole frame's first byte to the last one's last byte.
    ByteRange sound;
    // Within `sound`, in order: bytes between frames that are no frame, and
    // damaged frames (each cut short by the start of more sound inside it).
    std::vector<ByteRange> gaps;
    // How many of the gaps are damaged frames, which the sound goes without.
    std::size_t damagedFrames = 0;
    // The first frame when it is an encoder's Xing, Info or VBRI frame (no sound); empty otherwise.
    ByteRange infoFrame;
    // Whole frames that are sound, and how long each lasts (the first one's header says).
    std::uint64_t soundFrames = 0;
    double secondsPerFrame = 0;
    // Where the tags at the end begin (ID3v1, APEv2, Lyrics3): the span's end when there are none.
    std::uint64_t trailingTags = 0;

    bool ok() const { return problem == Problem::None; }
};

// Takes the bytes of each frame of sound as the scan reads it, in order (the
// Info frame among them), for a copy made while the scan reads on: it is of
// the very bytes the scan judged, and the file is read once. A frame given is
// whole, but only the next one settles it: one found damaged after all (cut
// short by more sound inside it) is taken back with dropLast(). Between
// frames, and now and then while stray bytes are searched, keepGoing() may
// stop the scan (Problem::Stopped), as frame() may by returning false.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool frame(const std::uint8_t* bytes, std::size_t size) = 0;
    virtual void dropLast() = 0;
    virtual bool keepGoing() = 0;
};

// Reads the MPEG audio stream that fills [begin, end) of `file`, handing each
// frame of sound to `frames` where given. An ID3v2 tag at `begin` is passed
// over as a whole.
StreamLayout scanStream(platform::InputFile& file, std::uint64_t begin, std::uint64_t end, FrameSink* frames = nullptr);

// Where the tags that players and taggers append to an MP3 stream begin in
// [begin, end): ID3v1 (with its extended block), APEv2 and Lyrics3 (1 and 2)
// in any order; `end` when it ends in none.
std::uint64_t trailingTagsStart(platform::InputFile& file, std::uint64_t begin, std::uint64_t end);

}  // namespace sorvane::mpeg
