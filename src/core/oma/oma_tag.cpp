// The ea3 tag: ID3v2.3 or ID3v2.4 behind the magic "ea3". Every size in it
// is checked against what is there; a frame that cannot be read is left out
// and never stops the conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/endian.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"
#include "tags/utf.h"

namespace sorvane::oma {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// Larger tags are left unread rather than held in memory: no real tag
// comes near it (a cover picture is a few hundred KiB).
constexpr std::uint64_t kMaxTagSize = 16 << 20;
constexpr std::size_t kTagHeaderSize = 10;
// What one text field may grow to: far beyond any title or note, and small
// enough that a hostile tag cannot make the memory or the WAV file balloon
// (each byte of invalid UTF-8 becomes three).
constexpr std::size_t kMaxTextBytes = 64 << 10;
// Pictures kept at the most: covers, booklet pages, the disc; a million tiny
// ones would cost a hundred times their size in bookkeeping.
constexpr std::size_t kMaxPictures = 256;

constexpr std::uint8_t kUnsynchronised = 0x80;
constexpr std::uint8_t kExtendedHeader = 0x40;

enum Encoding : std::uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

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

// Undoes unsynchronisation (every 0xFF 0x00 was a 0xFF) into `out`, which
// may be the bytes themselves: they only ever shrink.
void resynchronise(Span in, Bytes& out)
{
    out.resize(in.size());
    std::size_t size = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out[size++] = in[i];
        if (in[i] == 0xFF && i + 1 < in.size() && in[i + 1] == 0x00)
            ++i;
    }
    out.resize(size);
}

std::size_t terminatorWidth(std::uint8_t encoding) { return encoding == kUtf16Bom || encoding == kUtf16Be ? 2 : 1; }

// Where the first string ends: its terminator, aligned to the encoding's
// code units, or the end.
std::size_t findTerminator(Span data, std::uint8_t encoding)
{
    const std::size_t width = terminatorWidth(encoding);
    for (std::size_t i = 0; i + width <= data.size(); i += width)
        if (data[i] == 0 && (width == 1 || data[i + 1] == 0))
            return i;
    return data.size();
}

// Cuts UTF-8 to at most `limit` bytes, between two characters.
void limitUtf8(std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

std::string decodeString(std::uint8_t encoding, Span data)
{
    // Every input byte gives at least one byte of UTF-8 (a unit of UTF-16 at
    // least one for its two), so reading no more than the limit loses nothing
    // that would have been kept, and bounds the work.
    data = data.first(std::min(data.size(), kMaxTextBytes));
    std::string text;
    switch (encoding) {
    case kLatin1: text = utf::fromLatin1(data.data(), data.size()); break;
    case kUtf16Bom: {
        // The byte-order mark decides; without one, little-endian, as most writers of it are.
        bool bigEndian = false;
        if (data.size() >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))) {
            bigEndian = data[0] == 0xFE;
            data = data.subspan(2);
        }
        text = utf::fromUtf16(data.data(), data.size(), bigEndian);
        break;
    }
    case kUtf16Be: text = utf::fromUtf16(data.data(), data.size(), true); break;
    case kUtf8: text = utf::fromUtf8(data.data(), data.size()); break;
    default: break;
    }
    limitUtf8(text, kMaxTextBytes);
    return text;
}

// A text frame's strings: its encoding byte, then one or more strings
// (ID3v2.4 lists several between terminators).
std::vector<std::string> stringsOf(Span frame)
{
    std::vector<std::string> strings;
    if (frame.empty())
        return strings;
    const std::uint8_t encoding = frame[0];
    std::size_t joinedSize = 0;
    for (Span rest = frame.subspan(1); !rest.empty() && joinedSize < kMaxTextBytes;) {
        const std::size_t length = findTerminator(rest, encoding);
        std::string value = decodeString(encoding, rest.first(length));
        if (!value.empty()) {
            joinedSize += value.size();
            strings.push_back(std::move(value));
        }
        rest = rest.subspan(std::min(rest.size(), length + terminatorWidth(encoding)));
    }
    return strings;
}

// Strings joined for a person to read, within the limit of one field.
std::string joined(const std::vector<std::string>& strings)
{
    std::string text;
    for (const std::string& value : strings)
        text += (text.empty() ? "" : " / ") + value;
    limitUtf8(text, kMaxTextBytes);
    return text;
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

// The name a genre reference stands for ("17", "RX", "CR"), or nothing.
std::optional<std::string> genreName(std::string_view reference)
{
    while (!reference.empty() && reference.front() == ' ')
        reference.remove_prefix(1);
    while (!reference.empty() && reference.back() == ' ')
        reference.remove_suffix(1);
    if (reference == "RX")
        return "Remix";
    if (reference == "CR")
        return "Cover";
    if (reference.empty() || reference.size() > 3 ||
        !std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto index = static_cast<std::size_t>(std::stoi(std::string(reference)));
    if (index >= kGenres.size())
        return std::nullopt;
    return std::string(kGenres[index]);
}

// One genre string. ID3v2.3 writes references in parentheses, "(17)(18)",
// optionally followed by a name that refines them ("(17)Eurorock"), and
// doubles a parenthesis that opens a name ("((Live)"); ID3v2.4 gives a bare
// reference ("17", "RX") or a name.
std::string genreOf(const std::string& text)
{
    std::vector<std::string> names;
    std::string_view rest = text;
    while (rest.size() > 1 && rest[0] == '(' && rest[1] != '(') {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos)
            break;
        const std::optional<std::string> name = genreName(rest.substr(1, close - 1));
        if (!name)
            break;
        names.push_back(*name);
        rest.remove_prefix(close + 1);
    }
    if (rest.rfind("((", 0) == 0)
        rest.remove_prefix(1);
    if (!rest.empty())
        return names.empty() ? std::string(genreName(rest).value_or(std::string(rest))) : std::string(rest);
    return joined(names);
}

std::string genresOf(Span frame)
{
    std::vector<std::string> genres = stringsOf(frame);
    for (std::string& genre : genres)
        genre = genreOf(genre);
    return joined(genres);
}

// COMM: encoding, language, a short description, the text. Players' own
// bookkeeping ("iTunNORM" and the like) is no comment of a person's.
bool commentOf(Span frame, std::string& comment)
{
    if (frame.size() < 4)
        return false;
    const std::uint8_t encoding = frame[0];
    const Span afterLanguage = frame.subspan(4);
    const std::size_t descriptionLength = findTerminator(afterLanguage, encoding);
    const std::string description = decodeString(encoding, afterLanguage.first(descriptionLength));
    if (description.rfind("iTun", 0) == 0)
        return false;
    const std::size_t textAt = descriptionLength + terminatorWidth(encoding);
    if (textAt >= afterLanguage.size())
        return false;
    const Span text = afterLanguage.subspan(textAt);
    comment = decodeString(encoding, text.first(findTerminator(text, encoding)));
    return !comment.empty();
}

// APIC: encoding, MIME type (Latin-1), picture type, description, the image.
bool pictureOf(Span frame, Picture& picture)
{
    if (frame.size() < 2)
        return false;
    const std::uint8_t encoding = frame[0];
    const std::size_t mimeLength = findTerminator(frame.subspan(1), kLatin1);
    std::size_t at = 1 + mimeLength + 1;
    if (at >= frame.size())
        return false;
    picture.mimeType = decodeString(kLatin1, frame.subspan(1, mimeLength));
    picture.type = frame[at++];
    if (at >= frame.size())
        return false;
    const std::size_t descriptionLength = findTerminator(frame.subspan(at), encoding);
    picture.description = decodeString(encoding, frame.subspan(at, descriptionLength));
    at += descriptionLength + terminatorWidth(encoding);
    if (at >= frame.size())
        return false;
    picture.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
    return true;
}

void take(Tags& tags, std::string_view id, Span frame)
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
                field = id == "TCON" ? genresOf(frame) : joined(stringsOf(frame));
            return;
        }
    }
    if (id == "COMM" && tags.comment.empty()) {
        commentOf(frame, tags.comment);
    } else if (id == "APIC" && tags.pictures.size() < kMaxPictures) {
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

Tags readTags(platform::InputFile& in, std::uint64_t tagEnd)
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

    // What there is of the tag: a file cut inside it keeps the frames before
    // the cut, and nothing at or past `tagEnd` belongs to it, whatever its size says.
    Bytes body(static_cast<std::size_t>(std::min<std::uint64_t>(size, tagEnd > kTagHeaderSize ? tagEnd - kTagHeaderSize : 0)));
    n = in.readAt(body.data(), body.size(), kTagHeaderSize);
    if (!n)
        return tags;
    body.resize(*n);
    // ID3v2.3 unsynchronises the whole tag; ID3v2.4 each frame, so there it is undone per frame.
    if (version == 3 && (flags & kUnsynchronised))
        resynchronise(body, body);

    std::size_t at = 0;
    if ((flags & kExtendedHeader) && body.size() >= 4) {
        std::uint32_t extended = 0;
        if (version == 3)
            at = 4 + std::size_t(bytes::be32(body.data()));  // its size does not count itself
        else if (synchsafe(body.data(), extended))
            at = extended;
        else
            return tags;
    }

    Bytes resynchronised;  // a frame of ID3v2.4 unsynchronised on its own
    while (at + kTagHeaderSize <= body.size() && validFrameId(&body[at])) {
        const std::uint8_t* frameHeader = &body[at];
        std::uint32_t frameSize = bytes::be32(frameHeader + 4);
        if (version == 4 && !synchsafe(frameHeader + 4, frameSize))
            break;
        if (frameSize > body.size() - at - kTagHeaderSize)
            break;  // runs past the tag: nothing after it can be trusted
        const std::uint8_t formatFlags = frameHeader[9];
        Span data(frameHeader + kTagHeaderSize, frameSize);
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
        if (unreadable || skip > data.size())
            continue;
        data = data.subspan(skip);
        if (unsynchronised) {
            resynchronise(data, resynchronised);
            data = resynchronised;
        }
        take(tags, std::string_view(reinterpret_cast<const char*>(frameHeader), 4), data);
    }
    return tags;
}

}  // namespace sorvane::oma
