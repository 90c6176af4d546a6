// The few Unicode conversions tags need: text from a tag in any of ID3v2's
// encodings into UTF-8, and UTF-8 into UTF-16 for writing. Malformed input
// becomes U+FFFD, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::utf {

void appendUtf8(std::string& out, char32_t codePoint);

// ISO-8859-1 bytes as UTF-8.
std::string fromLatin1(const std::uint8_t* bytes, std::size_t size);
// UTF-16 code units as UTF-8; a trailing odd byte is dropped.
std::string fromUtf16(const std::uint8_t* bytes, std::size_t size, bool bigEndian);
// UTF-8 checked and made well-formed.
std::string fromUtf8(const std::uint8_t* bytes, std::size_t size);

// UTF-8 as ISO-8859-1, for the fields that hold nothing else; a character
// beyond it becomes '?'.
std::string toLatin1(std::string_view utf8);
// The first `count` characters of UTF-8 text.
std::string_view firstCharacters(std::string_view utf8, std::size_t count);

// UTF-8 (well-formed, as the functions above give) as UTF-16LE code units.
std::vector<std::uint8_t> toUtf16Le(std::string_view utf8);

}  // namespace sorvane::utf
