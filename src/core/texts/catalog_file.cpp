/*
 * Checks a compiled message catalog and loads its translations into a map. isSoundCatalog walks
 * the header, both string tables and every string through CatalogReader, and the later steps rely
 * on its verdict. MessageCatalog::read then takes the character set and the plural rule from the
 * catalog's header entry and copies the messages, so the input bytes are not needed afterwards.
 * find and findPlural only look things up in that map.
 */
#include "texts/catalog_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "bytes/endian.h"

namespace sorvane::texts {

namespace {

constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::size_t kHeaderSize = 28;

// Bounds-checked access to the file's words and strings. readMagic must come before any other
// read, since it settles the byte order that word() uses.
class CatalogReader {
public:
    explicit CatalogReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    // The 32-bit word at `offset`, in the file's byte order once known.
    bool word(std::uint64_t offset, std::uint32_t& value) const
    {
        // The offset is 64 bits wide, so a 32-bit table position plus 8 * index plus 4 cannot wrap
        // around and pass the test.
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
        // The first try reads little-endian; if that fails, the same word is read again
        // big-endian, and the setting stays for all later words.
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
        // A table entry is 8 bytes: the length, then the offset.
        if (!word(table + 8ull * index, length) || !word(table + 8ull * index + 4, offset))
            return false;
        const std::uint64_t end = std::uint64_t(offset) + length;
        // `end` is where the NUL must be, hence < and not <=: a string of 5 bytes at offset 100
        // needs a file of at least 106 bytes.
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
    // The upper 16 bits are the major revision, of which 0 and 1 are accepted; the minor one is
    // not looked at. A catalog without entries has no header, so it is refused too.
    if (revision >> 16 > 1 || count == 0)
        return false;
    // Each table takes 8 bytes per entry: 3 entries at offset 28 need 52 bytes. Testing this first
    // also bounds the loop below by the file's size. The sums are made in 64 bits so that they
    // cannot wrap.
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

namespace {

// Entry `index` of the originals (`table` 12) or the translations (16) of a sound catalog.
std::string_view catalogString(std::span<const unsigned char> bytes, std::uint64_t tableField, std::uint32_t index)
{
    // Gives a view into `bytes`, valid only as long as they are. The length leaves out the final
    // NUL, but NULs between plural forms stay inside the view.
    CatalogReader reader(bytes);
    std::uint32_t table = 0, length = 0, offset = 0;
    if (!reader.readMagic() || !reader.word(tableField, table) || !reader.string(table, index, length, offset))
        return {};
    return {reinterpret_cast<const char*>(bytes.data()) + offset, length};
}

// The header: the translation of the empty message, first.
std::string_view catalogHeader(std::span<const unsigned char> bytes) { return catalogString(bytes, 16, 0); }

// The value of the header's field `name` ("Plural-Forms"), up to its line's end.
std::string_view headerField(std::string_view header, std::string_view name)
{
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find('\n', at), header.size());
        const std::string_view line = header.substr(at, end - at);
        // The name must start the line and match in case. The size test comes first so that
        // line[name.size()] exists. The value keeps its leading space.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

std::string catalogCharset(std::span<const unsigned char> bytes)
{
    if (!isSoundCatalog(bytes))
        return {};
    const std::string header(catalogHeader(bytes));
    const std::string key = "charset=";
    const std::size_t at = header.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size();
    // Without a delimiter find_first_of gives npos, and the large count that results makes substr
    // take the rest of the header.
    return header.substr(start, header.find_first_of(" ;\n", start) - start);
}

std::optional<MessageCatalog> MessageCatalog::read(std::span<const unsigned char> bytes)
{
    std::string charset = catalogCharset(bytes);
    std::transform(charset.begin(), charset.end(), charset.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Soundness is tested again because catalogCharset gives an empty string both for an unsound
    // catalog and for one that names no character set, and the latter is accepted.
    if (!isSoundCatalog(bytes) || !(charset.empty() || charset == "utf-8" || charset == "utf8"))
        return std::nullopt;
    MessageCatalog catalog;
    if (std::optional<PluralRule> rule = PluralRule::parse(headerField(catalogHeader(bytes), "Plural-Forms")))
        catalog.plural_ = std::move(*rule);
    CatalogReader reader(bytes);
    std::uint32_t count = 0;
    // The results can be ignored, as isSoundCatalog has already made these same reads succeed.
    reader.readMagic();
    reader.word(8, count);
    for (std::uint32_t i = 1; i < count; ++i) {  // the header (0) is no message
        const std::string_view original = catalogString(bytes, 12, i);
        std::string_view translation = catalogString(bytes, 16, i);
        // A message with a count: "singular\0plural", its forms "form 0\0form 1...".
        std::vector<std::string> forms;
        // Runs at least once, so even an empty translation yields one empty form; find relies on
        // this when it calls front(). "a\0b" gives the forms "a" and "b".
        for (;;) {
            const std::size_t end = translation.find('\0');
            forms.emplace_back(translation.substr(0, end));
            if (end == std::string_view::npos)
                break;
            translation.remove_prefix(end + 1);
        }
        // The key is the singular alone, which is what findPlural is asked for. emplace keeps the
        // first entry when a key occurs twice.
        catalog.translations_.emplace(std::string(original.substr(0, original.find('\0'))), std::move(forms));
    }
    return catalog;
}

const std::string* MessageCatalog::find(std::string_view message) const
{
    const auto found = translations_.find(std::string(message));
    if (found == translations_.end() || found->second.front().empty())
        return nullptr;  // an empty translation is none (msgfmt leaves those out)
    return &found->second.front();
}

const std::string* MessageCatalog::findPlural(std::string_view message, std::uint64_t n) const
{
    const auto found = translations_.find(std::string(message));
    if (found == translations_.end())
        return nullptr;
    const std::size_t form = plural_.formFor(n);
    // The rule may name a form that this message does not have; that counts as no translation.
    if (form >= found->second.size() || found->second[form].empty())
        return nullptr;
    return &found->second[form];
}

}  // namespace sorvane::texts
