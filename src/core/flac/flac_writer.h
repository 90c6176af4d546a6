// The FLAC files Sorvane writes: this is the one place that knows the FLAC
// layout. The frames come from an encoder (see encode/flac_encoder.h); this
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

// The tags as Vorbis comments ("TITLE=...", "TRACKNUMBER=3", "TRACKTOTAL=12"),
// as FLAC files and Ogg streams carry them.
std::vector<std::string> vorbisCommentFields(const Tags& tags);

// A PICTURE block's body, as FLAC files carry it and Ogg streams (base64,
// as METADATA_BLOCK_PICTURE) too.
std::vector<std::uint8_t> pictureBody(const Picture& picture);

// The size and colour depth of a PNG or JPEG picture, read from its header;
// zeros (which readers take as unknown) for anything else.
struct ImageShape {
    std::uint32_t width = 0, height = 0, depth = 0;
};
ImageShape imageShapeOf(const std::vector<std::uint8_t>& data);

// The SEEKTABLE's points for `slots` slots: `points`, then placeholders.
std::vector<std::uint8_t> seekTableBody(const std::vector<SeekPoint>& points, std::size_t slots);

// FLAC's own speaker order for 1 to 8 channels, as a WAVE_FORMAT_EXTENSIBLE mask.
std::uint32_t defaultChannelMask(std::uint16_t channels);

// Whether a FLAC file is whole: its metadata blocks lie within the file,
// STREAMINFO has its sample count (written when the last frame is), and the
// frames reach as far as its last seek point says. A file cut short by a
// crash or a power cut is not whole; neither is one of no bytes or of zeros
// where "fLaC" belongs. A file of any other kind is left to its owner: whole.
bool isWholeFile(platform::InputFile& file);

}  // namespace sorvane::flac
