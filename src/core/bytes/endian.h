// Numbers in files, one byte order at a time: read from bytes, put into
// bytes in place, or appended to a growing buffer. Every format the program
// reads or writes says its numbers through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace sorvane::bytes {

// Read `width` bytes (1 to 8) as an unsigned number.
constexpr std::uint64_t readBe(const std::uint8_t* p, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | p[i];
    return value;
}
constexpr std::uint64_t readLe(const std::uint8_t* p, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

constexpr std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(readBe(p, 2)); }
constexpr std::uint32_t be24(const std::uint8_t* p) { return static_cast<std::uint32_t>(readBe(p, 3)); }
constexpr std::uint32_t be32(const std::uint8_t* p) { return static_cast<std::uint32_t>(readBe(p, 4)); }
constexpr std::uint64_t be64(const std::uint8_t* p) { return readBe(p, 8); }
constexpr std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(readLe(p, 2)); }
constexpr std::uint32_t le32(const std::uint8_t* p) { return static_cast<std::uint32_t>(readLe(p, 4)); }

// Put the low `width` bytes of `value` at `p`.
constexpr void putBe(std::uint8_t* p, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        p[i] = static_cast<std::uint8_t>(value);
}
constexpr void putLe(std::uint8_t* p, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        p[i] = static_cast<std::uint8_t>(value);
}
constexpr void putBe32(std::uint8_t* p, std::uint64_t value) { putBe(p, value, 4); }
constexpr void putBe64(std::uint8_t* p, std::uint64_t value) { putBe(p, value, 8); }
constexpr void putLe32(std::uint8_t* p, std::uint64_t value) { putLe(p, value, 4); }

// Appends to a buffer that grows as a file is laid out. (Grown and then
// filled: GCC 12 warns of an overflow it imagines in vector::insert.)
inline void appendBe(std::vector<std::uint8_t>& out, std::uint64_t value, int width)
{
    out.resize(out.size() + static_cast<std::size_t>(width));
    putBe(out.data() + out.size() - static_cast<std::size_t>(width), value, width);
}
inline void appendLe(std::vector<std::uint8_t>& out, std::uint64_t value, int width)
{
    out.resize(out.size() + static_cast<std::size_t>(width));
    putLe(out.data() + out.size() - static_cast<std::size_t>(width), value, width);
}
inline void appendBe16(std::vector<std::uint8_t>& out, std::uint64_t value) { appendBe(out, value, 2); }
inline void appendBe24(std::vector<std::uint8_t>& out, std::uint64_t value) { appendBe(out, value, 3); }
inline void appendBe32(std::vector<std::uint8_t>& out, std::uint64_t value) { appendBe(out, value, 4); }
inline void appendBe64(std::vector<std::uint8_t>& out, std::uint64_t value) { appendBe(out, value, 8); }
inline void appendLe16(std::vector<std::uint8_t>& out, std::uint64_t value) { appendLe(out, value, 2); }
inline void appendLe32(std::vector<std::uint8_t>& out, std::uint64_t value) { appendLe(out, value, 4); }

// Text as it is, no terminator: chunk ids, box types, tag fields.
inline void appendText(std::vector<std::uint8_t>& out, std::string_view text)
{
    const std::size_t at = out.size();
    out.resize(at + text.size());
    if (!text.empty())
        std::memcpy(out.data() + at, text.data(), text.size());
}

}  // namespace sorvane::bytes
