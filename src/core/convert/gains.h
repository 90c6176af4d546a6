// The loudness values a conversion writes into its output's tags: which
// named texts each format carries, written first as placeholders of their
// final width, then filled in once the samples are measured (and again for
// an album's values, once its last file is done), no byte of the file moving.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <memory>

#include "loudness/loudness_meter.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "tags/gain_tags.h"
#include "tags/tags.h"

namespace sorvane::gains {

// The named texts `format` carries for `mode`, with placeholder values:
// ReplayGain's REPLAYGAIN_TRACK_GAIN and _PEAK (and _ALBUM_ for an album)
// in WAV, FLAC, MP3 and MPEG-4 files, Sound Check's iTunNORM in MP3 and
// MPEG-4 ones, R128_TRACK_GAIN (and R128_ALBUM_GAIN) in Opus.
std::vector<NamedText> placeholders(OutputFormat format, GainMode mode);

// Where, in a written file, each placeholder's value is.
struct Slots {
    std::vector<std::uint64_t> offsets;  // one for each placeholder, in order
    bool ogg = false;                    // in an Ogg page, whose checksum follows a change
};

// Finds `texts`' placeholders among the `size` bytes at `offset` of `file`
// (each must be there exactly once); none when one is not.
std::optional<Slots> findSlots(output::OutputFile& file, std::uint64_t offset, std::uint64_t size,
                               const std::vector<NamedText>& texts);

// Writes the values into the slots: the track's, and the album's (the
// track's own until an album's are known).
bool fill(output::OutputFile& file, const Slots& slots, const std::vector<NamedText>& texts, const Loudness& track,
          const Loudness& album);

// A finished file's loudness, kept with where its values are, for an
// album's values to go in once the album's last file is measured.
struct Measured {
    Slots slots;
    std::vector<NamedText> texts;
    Loudness track;
    std::unique_ptr<LoudnessMeter> meter;  // what the album's loudness is measured from
};

}  // namespace sorvane::gains
