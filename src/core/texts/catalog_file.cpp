#include "texts/catalog_file.h"

#include <cstdint>

#include "bytes/endian.h"

namespace sorvane::texts {

namespace {

constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::size_t kHeaderSize = 28;

class CatalogReader {
public:
    explicit CatalogReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    // The 32-bit word at `offset`, in the file's byte order once known.
    bool word(std::uint64_t offset, std::uint32_t& value) const
    {
        if (offset + 4 > bytes_.size())
            return false;
        const unsigned char* p = bytes_.data() + offset;
        value = swapped_ ? bytes::be32(p) : bytes::le32(p);
        return true;
    }

    bool readMagic()
    {
        std::uint32_t magic = 0;
        if (!word(0, magic))
            return false;
        if (magic == kMagic)
            return true;
        swapped_ = true;
        return word(0, magic) && magic == kMagic;
    }

    // Entry `index` of the string table at `table`: a string of `length`
    // bytes at `offset`, which must lie in the file with its NUL after it.
    bool string(std::uint64_t table, std::uint32_t index, std::uint32_t& length) const
    {
        std::uint32_t offset = 0;
        return string(table, index, length, offset);
    }
    bool string(std::uint64_t table, std::uint32_t index, std::uint32_t& length, std::uint32_t& offset) const
    {
        if (!word(table + 8ull * index, length) || !word(table + 8ull * index + 4, offset))
            return false;
        const std::uint64_t end = std::uint64_t(offset) + length;
        return end < bytes_.size() && bytes_[static_cast<std::size_t>(end)] == 0;
    }

private:
    std::span<const unsigned char> bytes_;
    bool swapped_ = false;
};

}  // namespace

bool isSoundCatalog(std::span<const unsigned char> bytes)
{
    if (bytes.size() < kHeaderSize || bytes.size() > kMostCatalogBytes)
        return false;
    CatalogReader reader(bytes);
    std::uint32_t revision = 0, count = 0, originals = 0, translations = 0, hashSize = 0, hashTable = 0;
    if (!reader.readMagic() || !reader.word(4, revision) || !reader.word(8, count) || !reader.word(12, originals) ||
        !reader.word(16, translations) || !reader.word(20, hashSize) || !reader.word(24, hashTable))
        return false;
    if (revision >> 16 > 1 || count == 0)
        return false;
    if (std::uint64_t(originals) + 8ull * count > bytes.size() || std::uint64_t(translations) + 8ull * count > bytes.size())
        return false;
    if (hashSize > 0 && std::uint64_t(hashTable) + 4ull * hashSize > bytes.size())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t originalLength = 0, translationLength = 0;
        if (!reader.string(originals, i, originalLength) || !reader.string(translations, i, translationLength))
            return false;
        // The header, the translation of the empty message, comes first: readers take the charset from it.
        if (i == 0 && originalLength != 0)
            return false;
    }
    return true;
}

std::string catalogCharset(std::span<const unsigned char> bytes)
{
    CatalogReader reader(bytes);
    std::uint32_t translations = 0, length = 0, offset = 0;
    if (!isSoundCatalog(bytes) || !reader.readMagic() || !reader.word(16, translations) ||
        !reader.string(translations, 0, length, offset))
        return {};
    const std::string header(reinterpret_cast<const char*>(bytes.data()) + offset, length);
    const std::string key = "charset=";
    const std::size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    return header.substr(start, header.find_first_of(" ;\n", start) - start);
}

}  // namespace sorvane::texts
