// ea3 tags built byte by byte, as the tests need them: any version, any
// encoding, and damaged on purpose.
#pragma once

#include <string>
#include <string_view>

#include "bytes.h"
#include "fixtures.h"

namespace testsupport {

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes be32Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

inline Bytes synchsafeBytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 21 & 0x7F), static_cast<std::uint8_t>(v >> 14 & 0x7F),
            static_cast<std::uint8_t>(v >> 7 & 0x7F), static_cast<std::uint8_t>(v & 0x7F)};
}

// UTF-16 code units of a UTF-8 literal's code points (the tests' texts are
// in the Basic Multilingual Plane, or given as surrogate pairs by hand).
inline Bytes utf16(std::u16string_view text, bool bigEndian)
{
    Bytes out;
    for (char16_t unit : text) {
        const auto hi = static_cast<std::uint8_t>(unit >> 8), lo = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

// Text frames' bodies: the encoding byte, then the text.
inline Bytes latin1Text(std::string_view text) { return Bytes{0} + bytesOf(text); }
inline Bytes utf8Text(std::string_view text) { return Bytes{3} + bytesOf(text); }

// A PNG's signature and header alone: 3 × 2 pixels, 8-bit RGB; enough for a
// picture's type, size and depth to be read.
inline const Bytes kPng3x2 = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                              0,    0,   0,   3,   0,    0,    0,    2,    8, 2, 0, 0,  0,   0x12, 0x34, 0x56, 0x78};

// One frame: id, size (plain in ID3v2.3, synchsafe in ID3v2.4), flags, body.
inline Bytes frame(std::string_view id, const Bytes& body, int version = 3, std::uint16_t flags = 0)
{
    const auto size = static_cast<std::uint32_t>(body.size());
    return bytesOf(id) + (version == 4 ? synchsafeBytes(size) : be32Bytes(size)) +
           Bytes{static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)} + body;
}

// The whole tag: "ea3", version, flags, synchsafe size of `body`, body;
// `declaredSize` overrides the size for damaged tags.
inline Bytes ea3Tag(int version, const Bytes& body, std::uint8_t flags = 0, long declaredSize = -1)
{
    const auto size = static_cast<std::uint32_t>(declaredSize >= 0 ? declaredSize : static_cast<long>(body.size()));
    return Bytes{'e', 'a', '3', static_cast<std::uint8_t>(version), 0, flags} + synchsafeBytes(size) + body;
}

// An OMA file of a tone at `lufs` (see cdTone), behind a tag of its album
// title and artist when an album is given.
inline Bytes omaTone(double lufs, std::string_view album = {}, std::string_view artist = "Artist")
{
    if (album.empty())
        return omaFile(OmaLayout{}, cdTone(lufs));
    return ea3Tag(3, frame("TALB", latin1Text(album)) + frame("TPE1", latin1Text(artist))) +
           omaFile(OmaLayout{}, cdTone(lufs));
}

inline Bytes le32Bytes(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The tags players and taggers append to an MP3 stream.
// APEv2: a 32-byte header, one item ("Title" = `value` bytes of 'x'), a 32-byte footer.
inline Bytes apeTag(std::size_t value = 1)
{
    const Bytes item = le32Bytes(static_cast<std::uint32_t>(value)) + Bytes(4, 0) + bytesOf("Title") + Bytes{0} + Bytes(value, 'x');
    auto block = [&](std::uint32_t flags) {
        return bytesOf("APETAGEX") + le32Bytes(2000) + le32Bytes(static_cast<std::uint32_t>(item.size() + 32)) + le32Bytes(1) +
               le32Bytes(flags) + Bytes(8, 0);
    };
    return block(0xA0000000) + item + block(0x80000000);
}

// ID3v1: "TAG" and 125 bytes of fields.
inline Bytes id3v1Tag() { return bytesOf("TAG") + bytesOf("Title") + Bytes(120, 0); }

// Lyrics3 version 2: its fields, their size in six digits, "LYRICS200".
inline Bytes lyrics3v2Tag()
{
    const Bytes body = bytesOf("LYRICSBEGIN") + bytesOf("IND00003") + bytesOf("110");
    const std::string size = std::to_string(body.size());
    return body + bytesOf(std::string(6 - size.size(), '0') + size) + bytesOf("LYRICS200");
}

}  // namespace testsupport

#include <ostream>

#include "tags/tags.h"

namespace sorvane {
// Tags in test failures as a person reads them.
inline void PrintTo(const Tags& t, std::ostream* out)
{
    *out << "{title '" << t.title << "', artist '" << t.artist << "', album '" << t.album << "', track '" << t.track
         << "', disc '" << t.disc << "', genre '" << t.genre << "', year '" << t.year << "', album artist '"
         << t.albumArtist << "', comment '" << t.comment << "', " << t.pictures.size() << " pictures";
    for (const Picture& p : t.pictures)
        *out << " [" << p.mimeType << " type " << int(p.type) << " '" << p.description << "' " << p.data.size()
             << " bytes]";
    *out << "}";
}
}  // namespace sorvane
