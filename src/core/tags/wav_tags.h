// The chunks after a WAV file's data chunk that carry the music's titles:
// LIST/INFO, which most WAV readers know, in UTF-8, and "id3 ", an ID3v2.3
// tag in UTF-16, which the popular players and taggers read and which holds
// any script and the pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "tags/tags.h"

namespace sorvane::wav {

// The chunks that carry `tags`: a LIST chunk of type INFO, then an "id3 "
// chunk. Nothing at all when there are no tags.
std::vector<std::uint8_t> makeTagChunks(const Tags& tags);

}  // namespace sorvane::wav
