// Names from the tags: an output's path below the destination made from a
// pattern such as "{artist}/{album}/{track} {title}", each field filled from
// the input's tag and made safe as part of a file name on Windows and Linux.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "output/output_name.h"
#include "tags/tags.h"
#include "texts/texts.h"

namespace sorvane::batch {

// The fields a pattern may hold.
inline constexpr std::string_view kNameFields[] = {"{title}", "{artist}", "{album}", "{track}",
                                                  "{year}",  "{genre}",  "{name}"};

// The first "{...}" in `pattern` that is no field, if any; an empty pattern
// is refused as "{}".
std::optional<std::string> unknownNameField(std::string_view pattern);

// The path, below the destination and ending in `extension`, that `pattern`
// gives the input `input` with the tag `tags`. "/" in the pattern makes
// folders. Within a field the characters Windows or Linux refuse in a name
// (/ \ : * ? " < > | and control characters) become "_". Missing tags: the
// title is the input's name; the artist is the album artist, else
// "不明なアーティスト" (Unknown Artist, through `translate`); the album
// "不明なアルバム"; the genre "不明なジャンル"; the track and the year are
// left out, and the spaces and dashes around what is left out with them.
// Each folder and name loses its trailing dots and spaces, and one that ends
// up empty (or "." or "..") is "_". So that the library can be copied to any
// disk: a leading dot becomes "_" (no hidden files), a name Windows keeps
// for a device ("CON", "aux.wav", "COM¹") gets "_" after its base ("CON_"),
// and each name is shortened to 255 bytes, extension and "_" included, on a
// character boundary, from the end of its longest field values.
std::filesystem::path nameFromTags(std::string_view pattern, const Tags& tags, const std::filesystem::path& input,
                                   const texts::Translate& translate = texts::untranslated,
                                   std::string_view extension = {});

// Names fitted and numbered as every output's are (output/output_name.h).
using output::fitFileName;
using output::numberedName;

}  // namespace sorvane::batch
