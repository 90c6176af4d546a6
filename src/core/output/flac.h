// The FLAC files Sorvane writes: this is the one place that knows the FLAC
// layout. The frames come from an encoder (see output/flac_encoder.h); this
// lays out the metadata blocks around them: STREAMINFO, a SEEKTABLE, the tags
// as a VORBIS_COMMENT and one PICTURE block per picture.
//
// The metadata is written first, with the STREAMINFO and SEEKTABLE that
// only the finished stream can fill reserved at fixed sizes; once the last
// frame is written they are put right in place (as the WAV header's sizes
// are), so the frames go to the file as they come.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/tags.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::flac {

// STREAMINFO as libFLAC and libavcodec's encoder give it: the 34 bytes of the
// block's body.
using StreamInfo = std::array<std::uint8_t, 34>;

struct SeekPoint {
    std::uint64_t sample = 0;       // the frame's first sample
    std::uint64_t offset = 0;       // its first byte, counted from the first frame's
    std::uint16_t frameSamples = 0;  // samples in that frame
};

// Where, among `frames` (each frame's first sample, offset and samples, in
// order), to put at most `slots` seek points: one every `spacing` samples
// (ten seconds, as flac's default), wider when the stream is too long for
// the slots; each point names the frame holding its target.
struct FrameIndex {
    std::uint64_t firstSample;
    std::uint64_t offset;
    std::uint16_t samples;
};
std::vector<SeekPoint> chooseSeekPoints(const std::vector<FrameIndex>& frames, std::uint64_t totalSamples,
                                        std::uint64_t spacing, std::size_t slots);

// How many seek points to reserve for a stream of about `expectedSamples`
// (0: not known) at `sampleRate`.
std::size_t seekSlotsFor(std::uint64_t expectedSamples, std::uint32_t sampleRate);

struct Layout {
    std::vector<std::uint8_t> bytes;   // "fLaC" and every metadata block
    std::uint64_t streamInfoOffset;    // where STREAMINFO's body is, to be rewritten
    std::uint64_t seekTableOffset;     // where the SEEKTABLE's points are
    std::size_t seekSlots;
};

// The start of the file: "fLaC", STREAMINFO (as `streamInfo` says for now),
// a SEEKTABLE of `seekSlots` placeholder points, the tags as Vorbis comments
// (with `vendor`) and the pictures. `channelMask` (WAVE_FORMAT_EXTENSIBLE's)
// is recorded as WAVEFORMATEXTENSIBLE_CHANNEL_MASK where it is not FLAC's
// own order for the channel count.
Layout makeMetadata(const StreamInfo& streamInfo, std::size_t seekSlots, const Tags& tags, const char* vendor,
                    std::uint16_t channels, std::uint32_t channelMask);

// The SEEKTABLE's points for `slots` slots: `points`, then placeholders.
std::vector<std::uint8_t> seekTableBody(const std::vector<SeekPoint>& points, std::size_t slots);

// FLAC's own speaker order for 1 to 8 channels, as a WAVE_FORMAT_EXTENSIBLE mask.
std::uint32_t defaultChannelMask(std::uint16_t channels);

// Whether the file is a FLAC file Sorvane wrote (its vendor string) that is
// not whole: its metadata or its frames cut short, no sample count in
// STREAMINFO (written when the last frame is), or a last frame that does not
// end the samples. Any other file, whole or not (a FLAC file written to a
// pipe has no sample count), is its owner's: false.
bool isIncomplete(platform::InputFile& file);

}  // namespace sorvane::flac
