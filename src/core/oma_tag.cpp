// The ea3 tag: ID3v2.3 or ID3v2.4 behind the magic "ea3". Every size in it
// is checked against what is there; a frame that cannot be read is left out
// and never stops the conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "oma_reader.h"
#include "platform_file.h"
#include "utf.h"

namespace sorvane::oma {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Larger tags are left unread rather than held in memory: no real tag
// comes near it (a cover picture is a few hundred KiB).
constexpr std::uint64_t kMaxTagSize = 16 << 20;
constexpr std::size_t kTagHeaderSize = 10;

constexpr std::uint8_t kUnsynchronised = 0x80;
constexpr std::uint8_t kExtendedHeader = 0x40;

enum Encoding : std::uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Seven bits a byte; false when a top bit is set.
bool synchsafe(const std::uint8_t* p, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80)
            return false;
        value = value << 7 | p[i];
    }
    return true;
}

// Undoes unsynchronisation: every 0xFF 0x00 was a 0xFF.
Bytes resynchronise(const std::uint8_t* data, std::size_t size)
{
    Bytes out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00)
            ++i;
    }
    return out;
}

std::size_t terminatorWidth(std::uint8_t encoding) { return encoding == kUtf16Bom || encoding == kUtf16Be ? 2 : 1; }

// Where the first string ends: its terminator, aligned to the encoding's
// code units, or the end.
std::size_t findTerminator(const std::uint8_t* data, std::size_t size, std::uint8_t encoding)
{
    const std::size_t width = terminatorWidth(encoding);
    for (std::size_t i = 0; i + width <= size; i += width)
        if (data[i] == 0 && (width == 1 || data[i + 1] == 0))
            return i;
    return size;
}

std::string decodeString(std::uint8_t encoding, const std::uint8_t* data, std::size_t size)
{
    switch (encoding) {
    case kLatin1: return utf::fromLatin1(data, size);
    case kUtf16Bom: {
        // The byte-order mark decides; without one, little-endian, as most writers of it are.
        bool bigEndian = false;
        if (size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))) {
            bigEndian = data[0] == 0xFE;
            data += 2;
            size -= 2;
        }
        return utf::fromUtf16(data, size, bigEndian);
    }
    case kUtf16Be: return utf::fromUtf16(data, size, true);
    case kUtf8: return utf::fromUtf8(data, size);
    default: return {};
    }
}

// A text frame: its encoding byte, then one or more strings (ID3v2.4 lists
// several between terminators), joined for a person to read.
std::string textOf(const Bytes& frame)
{
    if (frame.empty())
        return {};
    const std::uint8_t encoding = frame[0];
    std::string joined;
    std::size_t at = 1;
    while (at < frame.size()) {
        const std::size_t length = findTerminator(&frame[at], frame.size() - at, encoding);
        const std::string value = decodeString(encoding, &frame[at], length);
        if (!value.empty())
            joined += (joined.empty() ? "" : " / ") + value;
        at += length + terminatorWidth(encoding);
    }
    return joined;
}

// ID3v1's genres, which ID3v2 refers to as "(17)" or "17".
constexpr std::array<std::string_view, 80> kGenres{
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap",
    "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock"};

std::string genreOf(std::string text)
{
    // "(17)" or "(17)Rock": the number alone names an ID3v1 genre; a text after it is the name.
    std::string_view number = text;
    if (text.size() > 2 && text[0] == '(') {
        const std::size_t close = text.find(')');
        if (close != std::string::npos && close + 1 < text.size())
            return text.substr(close + 1);
        if (close != std::string::npos)
            number = std::string_view(text).substr(1, close - 1);
    }
    if (!number.empty() && number.size() <= 3 &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int index = std::stoi(std::string(number));
        if (index < static_cast<int>(kGenres.size()))
            return std::string(kGenres[static_cast<std::size_t>(index)]);
    }
    return text;
}

// COMM: encoding, language, a short description, the text. Players' own
// bookkeeping ("iTunNORM" and the like) is no comment of a person's.
bool commentOf(const Bytes& frame, std::string& comment)
{
    if (frame.size() < 4)
        return false;
    const std::uint8_t encoding = frame[0];
    const std::size_t descriptionLength = findTerminator(&frame[4], frame.size() - 4, encoding);
    const std::string description = decodeString(encoding, &frame[4], descriptionLength);
    if (description.rfind("iTun", 0) == 0)
        return false;
    const std::size_t textAt = 4 + descriptionLength + terminatorWidth(encoding);
    if (textAt >= frame.size())
        return false;
    comment = decodeString(encoding, &frame[textAt], findTerminator(&frame[textAt], frame.size() - textAt, encoding));
    return !comment.empty();
}

// APIC: encoding, MIME type (Latin-1), picture type, description, the image.
bool pictureOf(const Bytes& frame, Picture& picture)
{
    if (frame.size() < 2)
        return false;
    const std::uint8_t encoding = frame[0];
    const std::size_t mimeLength = findTerminator(&frame[1], frame.size() - 1, kLatin1);
    std::size_t at = 1 + mimeLength + 1;
    if (at >= frame.size())
        return false;
    picture.mimeType = utf::fromLatin1(&frame[1], mimeLength);
    picture.type = frame[at++];
    if (at >= frame.size())
        return false;
    const std::size_t descriptionLength = findTerminator(&frame[at], frame.size() - at, encoding);
    picture.description = decodeString(encoding, &frame[at], descriptionLength);
    at += descriptionLength + terminatorWidth(encoding);
    if (at >= frame.size())
        return false;
    picture.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
    return true;
}

void take(Tags& tags, std::string_view id, const Bytes& frame)
{
    struct TextField {
        std::string_view id;
        std::string Tags::*field;
    };
    static constexpr TextField kTextFields[] = {
        {"TIT2", &Tags::title}, {"TPE1", &Tags::artist}, {"TALB", &Tags::album},      {"TRCK", &Tags::track},
        {"TPOS", &Tags::disc},  {"TYER", &Tags::year},   {"TDRC", &Tags::year},       {"TPE2", &Tags::albumArtist},
        {"TCON", &Tags::genre},
    };
    for (const TextField& text : kTextFields) {
        if (id == text.id) {
            std::string& field = tags.*text.field;
            if (field.empty())  // the first frame of a kind counts
                field = id == "TCON" ? genreOf(textOf(frame)) : textOf(frame);
            return;
        }
    }
    if (id == "COMM" && tags.comment.empty()) {
        commentOf(frame, tags.comment);
    } else if (id == "APIC") {
        Picture picture;
        if (pictureOf(frame, picture))
            tags.pictures.push_back(std::move(picture));
    }
}

bool validFrameId(const std::uint8_t* id)
{
    return std::all_of(id, id + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

Tags readTags(platform::InputFile& in)
{
    Tags tags;
    std::array<std::uint8_t, kTagHeaderSize> header{};
    auto n = in.readAt(header.data(), header.size(), 0);
    std::uint32_t size = 0;
    if (!n || *n < header.size() || std::memcmp(header.data(), "ea3", 3) != 0 || !synchsafe(&header[6], size))
        return tags;
    const std::uint8_t version = header[3];
    const std::uint8_t flags = header[5];
    if ((version != 3 && version != 4) || size > kMaxTagSize)
        return tags;

    // What there is of the tag: a file cut inside it keeps the frames before the cut.
    Bytes body(size);
    n = in.readAt(body.data(), body.size(), kTagHeaderSize);
    if (!n)
        return tags;
    body.resize(*n);
    // ID3v2.3 unsynchronises the whole tag; ID3v2.4 each frame, so there it is undone per frame.
    if (version == 3 && (flags & kUnsynchronised))
        body = resynchronise(body.data(), body.size());

    std::size_t at = 0;
    if ((flags & kExtendedHeader) && body.size() >= 4) {
        std::uint32_t extended = 0;
        if (version == 3)
            at = 4 + std::size_t(be32(body.data()));  // its size does not count itself
        else if (synchsafe(body.data(), extended))
            at = extended;
        else
            return tags;
    }

    while (at + kTagHeaderSize <= body.size() && validFrameId(&body[at])) {
        const std::uint8_t* frameHeader = &body[at];
        std::uint32_t frameSize = be32(frameHeader + 4);
        if (version == 4 && !synchsafe(frameHeader + 4, frameSize))
            break;
        if (frameSize > body.size() - at - kTagHeaderSize)
            break;  // runs past the tag: nothing after it can be trusted
        const std::uint8_t formatFlags = frameHeader[9];
        const std::uint8_t* data = frameHeader + kTagHeaderSize;
        std::size_t dataSize = frameSize;
        at += kTagHeaderSize + frameSize;

        // Compressed or encrypted frames are left out; group ids and data lengths skipped.
        bool unreadable, grouped, lengthGiven = false, unsynchronised = false;
        if (version == 3) {
            unreadable = (formatFlags & 0xC0) != 0;
            grouped = (formatFlags & 0x20) != 0;
        } else {
            unreadable = (formatFlags & 0x0C) != 0;
            grouped = (formatFlags & 0x40) != 0;
            lengthGiven = (formatFlags & 0x01) != 0;
            unsynchronised = (formatFlags & 0x02) || (flags & kUnsynchronised);
        }
        const std::size_t skip = (grouped ? 1u : 0u) + (lengthGiven ? 4u : 0u);
        if (unreadable || skip > dataSize)
            continue;
        data += skip;
        dataSize -= skip;
        const Bytes frame = unsynchronised ? resynchronise(data, dataSize) : Bytes(data, data + dataSize);
        take(tags, std::string_view(reinterpret_cast<const char*>(frameHeader), 4), frame);
    }
    return tags;
}

}  // namespace sorvane::oma
