/*
 * Converts text between UTF-8, UTF-16 and ISO-8859-1 by way of single code points. Whatever takes
 * UTF-8 steps through it with nextCodePoint, and whatever produces UTF-8 hands each code point to
 * appendUtf8, which replaces the ones UTF-8 may not encode. fromUtf8 joins the two, so its output
 * is well-formed whatever bytes come in. No state is kept between calls.
 */
#include "tags/utf.h"

namespace sorvane::utf {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `p`; advances `p` past it (one byte for a
// malformed one, which gives U+FFFD).
char32_t nextCodePoint(const std::uint8_t*& p, const std::uint8_t* end)
{
    // Read without a bounds check, so callers must ensure p < end. Taking this byte at once means
    // every call makes progress and the callers' loops end.
    const std::uint8_t lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // Only the lead byte is consumed until the continuation bytes are known to be good, so
    // decoding resumes right after it: E2 41 gives U+FFFD, then 'A'.
    if (end - p < extra)
        return kReplacement;
    for (int i = 0; i < extra; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return kReplacement;
    for (int i = 0; i < extra; ++i)
        cp = cp << 6 | (*p++ & 0x3F);
    // `minimum` catches overlong forms: C0 80 decodes to 0, below 0x80. The whole sequence is
    // consumed by now, so it gives a single U+FFFD.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string fromLatin1(const std::uint8_t* bytes, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i)
        appendUtf8(out, bytes[i]);
    return out;
}

std::string fromUtf16(const std::uint8_t* bytes, std::size_t size, bool bigEndian)
{
    std::string out;
    const std::size_t units = size / 2;
    auto unit = [&](std::size_t i) {
        const std::uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return static_cast<char32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        // The test of i + 1 comes before unit(i + 1) to stay inside the buffer. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
        }
    }
    return out;
}

std::string fromUtf8(const std::uint8_t* bytes, std::size_t size)
{
    std::string out;
    const std::uint8_t* p = bytes;
    const std::uint8_t* end = bytes + size;
    while (p < end)
        appendUtf8(out, nextCodePoint(p, end));
    return out;
}

std::string toLatin1(std::string_view utf8)
{
    std::string out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        const char32_t cp = nextCodePoint(p, end);
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    return out;
}

// Counts code points, a malformed sequence as one too, so the cut never splits a well-formed
// character. The result is a view into the caller's text and must not outlive it.
std::string_view firstCharacters(std::string_view utf8, std::size_t count)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* p = begin;
    const auto* end = p + utf8.size();
    for (; count > 0 && p < end; --count)
        nextCodePoint(p, end);
    return utf8.substr(0, static_cast<std::size_t>(p - begin));
}

std::vector<std::uint8_t> toUtf16Le(std::string_view utf8)
{
    std::vector<std::uint8_t> out;
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto* end = p + utf8.size();
    auto put = [&out](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    while (p < end) {
        const char32_t cp = nextCodePoint(p, end);
        // 0x1F600 less 0x10000 is 0xF600, whose upper bits are 0x3D and lower ten 0x200: units
        // D83D DE00, stored as 3D D8 00 DE.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

}  // namespace sorvane::utf
