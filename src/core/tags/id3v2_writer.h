// ID3v2 tags as the program writes them: version 2.3 in UTF-16 inside WAV
// files (the version their readers know best), version 2.4 in UTF-8 in
// front of MP3 streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tags/tags.h"

namespace sorvane::id3 {

enum class Version {
    V23,  // UTF-16 with a byte-order mark; a year alone (TYER)
    V24,  // UTF-8; a year or a date (TDRC)
};

// Frames of the writing program's own beside the music's: the encoder
// (TSSE) and a private frame (PRIV) of `privateOwner` holding `privateData`.
struct OwnFrames {
    std::string encoder;
    std::string privateOwner;
    std::vector<std::uint8_t> privateData;

    bool empty() const { return encoder.empty() && privateOwner.empty(); }
};

// Appends the tag to `out`, written in place (a tag of many MiB of pictures
// is held once); nothing for tags that say nothing and no frames of its own.
// Returns where in `out` the private frame's data is (0: there is none),
// for data known only once the file is written.
std::size_t appendTag(std::vector<std::uint8_t>& out, const Tags& tags, Version version, const OwnFrames& own = {});

}  // namespace sorvane::id3
