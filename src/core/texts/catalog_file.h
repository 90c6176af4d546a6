// A check of a compiled message catalog (a GNU .mo file) before anything
// reads its strings: a catalog cut short or damaged must not take the
// program down at start, it is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "texts/plural_rule.h"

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

// A catalog's translations, read once into memory.
class MessageCatalog {
public:
    // The catalog in `bytes` when it is sound and its texts are UTF-8 (its
    // header names UTF-8, or no character set); nothing otherwise. A plural
    // rule it cannot read leaves English's.
    static std::optional<MessageCatalog> read(std::span<const unsigned char> bytes);

    // The translation of `message`; null when the catalog has none.
    const std::string* find(std::string_view message) const;

    // The form for `n` of a message with a count (looked up by its singular);
    // null when the catalog has none.
    const std::string* findPlural(std::string_view message, std::uint64_t n) const;

private:
    // Each original with its translation; a message with a count with its forms.
    std::unordered_map<std::string, std::vector<std::string>> translations_;
    PluralRule plural_;
};

}  // namespace sorvane::texts
