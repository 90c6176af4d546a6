// Tags as Vorbis comments, as FLAC files and Ogg streams (Opus) carry them:
// "FIELD=value" texts behind a vendor string, and pictures as FLAC's PICTURE
// block (METADATA_BLOCK_PICTURE in base64, in an Ogg stream).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tags.h"

namespace sorvane::vorbis {

// The tags as fields: "TITLE=...", "TRACKNUMBER=3", "TRACKTOTAL=12"...
std::vector<std::string> commentFields(const Tags& tags);

// A comment header's body: `vendor`, then `fields`, little-endian sizes.
std::vector<std::uint8_t> commentBody(std::string_view vendor, const std::vector<std::string>& fields);

// A PICTURE block's body.
std::vector<std::uint8_t> pictureBody(const Picture& picture);

// Of the comment header body at `body`, of which `size` bytes are at hand:
// its vendor string, and whether a field named `name` (any case) has a value
// beginning `prefix`, among the fields those bytes hold. False for bytes
// that are no such body.
bool readVendor(const std::uint8_t* body, std::size_t size, std::string& vendor);
bool hasField(const std::uint8_t* body, std::size_t size, std::string_view name, std::string_view prefix);

}  // namespace sorvane::vorbis
