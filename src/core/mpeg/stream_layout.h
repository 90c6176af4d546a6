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
        DamagedInside,  // a frame cut short with more sound after it
        TooDamaged,     // more stretches of stray bytes between frames than any real stream has
    };
    Problem problem = Problem::None;
    // With NoWholeFrame, and at the end of the sound: whether the bytes that
    // follow begin a frame that they do not hold (a stream cut short), rather
    // than holding no frame at all (padding, a tag, other bytes).
    bool endCutShort = false;

    // From the first whole frame's first byte to the last one's last byte.
    ByteRange sound;
    // Within `sound`, in order: bytes between frames that are no frame.
    std::vector<ByteRange> gaps;
    // The first frame when it is an encoder's Xing, Info or VBRI frame (no sound); empty otherwise.
    ByteRange infoFrame;
    // Whole frames that are sound.
    std::uint64_t soundFrames = 0;
    // Where the tags at the end begin (ID3v1, APEv2, Lyrics3): the span's end when there are none.
    std::uint64_t trailingTags = 0;

    bool ok() const { return problem == Problem::None; }
};

// Told as the scan goes on, every mebibyte or so: should the stream turn out
// whole, all of it before `settledEnd` lies as `sofar` says (from
// `sofar.sound.begin`, whole frames and the gaps already in `sofar.gaps`), so
// those frames can be copied before the rest is read.
using Settled = std::function<void(const StreamLayout& sofar, std::uint64_t settledEnd)>;

// Reads the MPEG audio stream that fills [begin, end) of `file`. An ID3v2
// tag at `begin` is passed over as a whole.
StreamLayout scanStream(platform::InputFile& file, std::uint64_t begin, std::uint64_t end, const Settled& settled = {});

// Where the tags that players and taggers append to an MP3 stream begin in
// [begin, end): ID3v1 (with its extended block), APEv2 and Lyrics3 (1 and 2)
// in any order; `end` when it ends in none.
std::uint64_t trailingTagsStart(platform::InputFile& file, std::uint64_t begin, std::uint64_t end);

}  // namespace sorvane::mpeg
