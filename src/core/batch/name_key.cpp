/*
 * Builds a comparison key for a file name by turning its UTF-8 into code points, decomposing them,
 * folding case, decomposing again and encoding the result. Bytes that do not decode travel through
 * the same vector as values from 0x110000 up, above the Unicode range, so they cannot be mistaken
 * for characters. The folding, decomposition and mark order come from tables that are searched by
 * bisection, so their entries must stay sorted.
 */
#include "batch/name_key.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tags/utf.h"

namespace sorvane::batch {

namespace {

struct CaseFold {
    char32_t from;
    char32_t to;
};
// `at` and `length` mark a run in kDecomposed that is copied out without being looked up again, so
// each run must already be fully decomposed.
struct Decomposition {
    char32_t from;
    std::uint16_t at;  // in kDecomposed
    std::uint8_t length;
};
// Ranges include both ends and must not overlap, since a lookup tests a single candidate range.
struct CombiningClass {
    char32_t first;
    char32_t last;
    std::uint8_t value;
};

#include "batch/name_key_tables.inc"

// Bytes that are no UTF-8 become these, one each, and come back unchanged.
constexpr char32_t kRawByteBase = 0x110000;

// Hangul syllables decompose by arithmetic, not by table.
constexpr char32_t kHangulFirst = 0xAC00, kHangulCount = 11172;
constexpr char32_t kLeadFirst = 0x1100, kVowelFirst = 0x1161, kTrailFirst = 0x11A7;
constexpr char32_t kVowelCount = 21, kTrailCount = 28;

std::vector<char32_t> decodeUtf8(std::string_view text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The length test comes first so that a sequence cut off by the end of the text is never
        // read past it.
        bool valid = length > 0 && at + length <= text.size();
        for (std::size_t i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, this refuses overlong forms: C0 80 decodes to 0, below the
        // 0x80 that two bytes must reach.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= kLeast[length] && cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF);
        // Only the lead byte is given up and decoding resumes at the next one, so in E3 41 the "A"
        // still counts as a letter.
        if (!valid) {
            out.push_back(kRawByteBase + lead);
            ++at;
            continue;
        }
        out.push_back(cp);
        at += length;
    }
    return out;
}

char32_t folded(char32_t cp)
{
    const auto it = std::lower_bound(std::begin(kCaseFolds), std::end(kCaseFolds), cp,
                                     [](const CaseFold& fold, char32_t value) { return fold.from < value; });
    return it != std::end(kCaseFolds) && it->from == cp ? it->to : cp;
}

std::uint8_t combiningClass(char32_t cp)
{
    // Finds the first range starting after `cp`; the one before it is the only range that can hold
    // `cp`.
    const auto it = std::upper_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), cp,
                                     [](char32_t value, const CombiningClass& range) { return value < range.first; });
    if (it == std::begin(kCombiningClasses))
        return 0;
    const CombiningClass& range = *std::prev(it);
    return cp <= range.last ? range.value : 0;
}

void appendDecomposed(std::vector<char32_t>& out, char32_t cp)
{
    if (cp >= kHangulFirst && cp < kHangulFirst + kHangulCount) {
        // U+D55C has index 10588, which gives lead 18, vowel 0 and trail 4: U+1112, U+1161,
        // U+11AB. A remainder of 0 means the syllable has no trailing consonant.
        const char32_t index = cp - kHangulFirst;
        out.push_back(kLeadFirst + index / (kVowelCount * kTrailCount));
        out.push_back(kVowelFirst + index % (kVowelCount * kTrailCount) / kTrailCount);
        if (index % kTrailCount != 0)
            out.push_back(kTrailFirst + index % kTrailCount);
        return;
    }
    const auto it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), cp,
                                     [](const Decomposition& d, char32_t value) { return d.from < value; });
    if (it == std::end(kDecompositions) || it->from != cp) {
        out.push_back(cp);
        return;
    }
    out.insert(out.end(), kDecomposed + it->at, kDecomposed + it->at + it->length);
}

// Canonical decomposition, its marks put in canonical order.
std::vector<char32_t> decomposed(const std::vector<char32_t>& text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (char32_t cp : text)
        appendDecomposed(out, cp);
    for (std::size_t start = 0; start < out.size();) {
        if (combiningClass(out[start]) == 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < out.size() && combiningClass(out[end]) != 0)
            ++end;
        // The sort must be stable: marks of equal class keep their written order, which is
        // significant, while marks of different classes end up alike however they were typed.
        std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end),
                         [](char32_t a, char32_t b) { return combiningClass(a) < combiningClass(b); });
        start = end;
    }
    return out;
}

}  // namespace

std::string nameKey(std::string_view utf8Name)
{
    // Decomposed first, so a folding that applies to a decomposed letter applies whatever the spelling.
    std::vector<char32_t> text = decomposed(decodeUtf8(utf8Name));
    for (char32_t& cp : text)
        if (cp < kRawByteBase)
            cp = folded(cp);
    // A folded character may itself have a decomposition, so the text is decomposed and its marks
    // ordered once more.
    text = decomposed(text);
    std::string key;
    key.reserve(utf8Name.size());
    for (char32_t cp : text) {
        if (cp >= kRawByteBase)
            key += static_cast<char>(cp - kRawByteBase);
        else
            utf::appendUtf8(key, cp);
    }
    return key;
}

}  // namespace sorvane::batch
