// The message catalog check on any bytes: a catalog it passes can be read
// as a .mo reader reads it (every table entry, every string up to its NUL)
// without a byte outside the input; the programs' own reader takes it, its
// plural rule included, and any bytes as a plural rule.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "texts/catalog_file.h"

namespace {

std::uint32_t wordAt(const std::vector<unsigned char>& bytes, std::size_t offset, bool swapped)
{
    const unsigned char* p = bytes.data() + offset;
    return swapped ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                   : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's size: the sanitizer sees any read past it.
    const std::vector<unsigned char> bytes(data, data + size);
    // The header's character set is read of any bytes, and is part of the header.
    if (const auto rule = sorvane::texts::PluralRule::parse(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        for (std::uint64_t n : {0u, 1u, 2u, 5u, 11u, 21u, 101u})
            if (rule->formFor(n) >= rule->formCount())
                std::abort();
    const std::string charset = sorvane::texts::catalogCharset(bytes);
    if (!sorvane::texts::isSoundCatalog(bytes)) {
        if (!charset.empty())
            std::abort();
        return 0;
    }
    if (const auto catalog = sorvane::texts::MessageCatalog::read(bytes))
        for (std::uint64_t n : {0u, 1u, 2u, 5u, 11u, 21u, 101u})
            (void)catalog->findPlural("%s 個のファイル", n), (void)catalog->find("変換");
    const bool swapped = wordAt(bytes, 0, false) != 0x950412DE;
    const std::uint32_t count = wordAt(bytes, 8, swapped);
    for (std::size_t table : {wordAt(bytes, 12, swapped), wordAt(bytes, 16, swapped)})
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t length = wordAt(bytes, table + 8 * i, swapped);
            const std::uint32_t offset = wordAt(bytes, table + 8 * i + 4, swapped);
            // As the toolkit's reader does: the string taken as a C string, which
            // ends at its NUL (plural forms hold NULs inside: it may end sooner).
            if (std::strlen(reinterpret_cast<const char*>(bytes.data()) + offset) > length)
                std::abort();
        }
    return 0;
}
