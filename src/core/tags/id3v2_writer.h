// ID3v2 tags as the program writes them: version 2.3 in UTF-16 inside WAV
// files (the version their readers know best), version 2.4 in UTF-8 in
// front of MP3 streams.
#pragma once

#include <cstdint>
#include <vector>

#include "tags/tags.h"

namespace sorvane::id3 {

enum class Version {
    V23,  // UTF-16 with a byte-order mark; a year alone (TYER)
    V24,  // UTF-8; a year or a date (TDRC)
};

// Appends the tag to `out`, written in place (a tag of many MiB of pictures
// is held once); nothing for tags that say nothing.
void appendTag(std::vector<std::uint8_t>& out, const Tags& tags, Version version);

}  // namespace sorvane::id3
