// A check of a compiled message catalog (a GNU .mo file) before anything
// reads its strings: a catalog cut short or damaged must not take the
// program down at start, it is ignored.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace sorvane::texts {

// Whether `bytes` hold a .mo file that can be read as it says: its magic
// number in either byte order, a known revision, both string tables and the
// hash table within the file, every string within the file and ended by a
// NUL, and the catalog's header (the translation of "") first.
bool isSoundCatalog(std::span<const unsigned char> bytes);

// The character set a sound catalog's header names ("UTF-8" from
// "Content-Type: text/plain; charset=UTF-8"); empty when it names none.
std::string catalogCharset(std::span<const unsigned char> bytes);

// The most a catalog file may hold; larger ones are not read.
inline constexpr std::size_t kMostCatalogBytes = 16 << 20;

}  // namespace sorvane::texts
