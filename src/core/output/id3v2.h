// ID3v2.4 tags, as MP3 files carry them in front of their frames.
#pragma once

#include <cstdint>
#include <vector>

#include "tags/tags.h"

namespace sorvane::output {

// The tags as an ID3v2.4 tag in UTF-8 (text frames, COMM and APIC); no bytes
// for tags that say nothing.
std::vector<std::uint8_t> makeId3v24Tag(const Tags& tags);

}  // namespace sorvane::output
