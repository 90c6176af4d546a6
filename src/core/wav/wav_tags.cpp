// The chunks after the data chunk that carry the music's titles: LIST/INFO,
// which most WAV readers know, in UTF-8, and "id3 ", an ID3v2.3 tag in UTF-16,
// which the popular players and taggers read and which holds any script and
// the pictures.
#include <algorithm>
#include <array>
#include <string_view>

#include "tags/utf.h"
#include "wav/wav_writer.h"

namespace sorvane::wav {

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendId(Bytes& out, std::string_view id) { out.insert(out.end(), id.begin(), id.end()); }

void appendLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void appendBe32(Bytes& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A RIFF chunk written in place: its id and a size put right by endChunk,
// which also adds the pad byte after an odd body (the size does not count it).
std::size_t beginChunk(Bytes& out, std::string_view id)
{
    appendId(out, id);
    appendLe32(out, 0);
    return out.size();
}

void endChunk(Bytes& out, std::size_t bodyAt)
{
    const auto size = static_cast<std::uint32_t>(out.size() - bodyAt);
    for (int i = 0; i < 4; ++i)
        out[bodyAt - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    if (size % 2)
        out.push_back(0);
}

// The LIST chunk of type INFO; nothing when no field has a value (pictures
// alone go in the ID3 tag only).
void appendInfoList(Bytes& out, const Tags& tags)
{
    const std::array<std::pair<std::string_view, const std::string*>, 7> fields{{
        {"INAM", &tags.title},
        {"IART", &tags.artist},
        {"IPRD", &tags.album},
        {"ITRK", &tags.track},
        {"IGNR", &tags.genre},
        {"ICRD", &tags.year},
        {"ICMT", &tags.comment},
    }};
    if (std::all_of(fields.begin(), fields.end(), [](const auto& field) { return field.second->empty(); }))
        return;
    const std::size_t list = beginChunk(out, "LIST");
    appendId(out, "INFO");
    for (const auto& [id, text] : fields) {
        if (text->empty())
            continue;
        const std::size_t value = beginChunk(out, id);
        out.insert(out.end(), text->begin(), text->end());
        out.push_back(0);  // INFO strings end with a NUL, counted in the size
        endChunk(out, value);
    }
    endChunk(out, list);
}

// ID3v2.3 text in encoding 1: UTF-16 with a byte-order mark.
constexpr std::uint8_t kUtf16WithBom = 1;
void appendUtf16(Bytes& out, std::string_view utf8, bool terminated)
{
    out.push_back(0xFF);
    out.push_back(0xFE);
    const Bytes units = utf::toUtf16Le(utf8);
    out.insert(out.end(), units.begin(), units.end());
    if (terminated) {
        out.push_back(0);
        out.push_back(0);
    }
}

// An ID3v2.3 frame written in place: id, a size put right by endFrame, no flags.
std::size_t beginFrame(Bytes& out, std::string_view id)
{
    appendId(out, id);
    appendBe32(out, 0);
    out.push_back(0);
    out.push_back(0);
    return out.size();
}

void endFrame(Bytes& out, std::size_t bodyAt)
{
    const auto size = static_cast<std::uint32_t>(out.size() - bodyAt);
    for (int i = 0; i < 4; ++i)
        out[bodyAt - 6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * (3 - i)));
}

void appendId3Tag(Bytes& out, const Tags& tags)
{
    // ID3v2.3 knows a year only, in four characters (ID3v2.4 dates begin with it).
    const std::string year(utf::firstCharacters(tags.year, 4));
    const std::array<std::pair<std::string_view, const std::string*>, 8> texts{{
        {"TIT2", &tags.title},
        {"TPE1", &tags.artist},
        {"TALB", &tags.album},
        {"TRCK", &tags.track},
        {"TPOS", &tags.disc},
        {"TCON", &tags.genre},
        {"TYER", &year},
        {"TPE2", &tags.albumArtist},
    }};
    const std::size_t tagAt = out.size();
    out.insert(out.end(), {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0});
    const std::size_t framesAt = out.size();
    for (const auto& [id, text] : texts) {
        if (text->empty())
            continue;
        const std::size_t body = beginFrame(out, id);
        out.push_back(kUtf16WithBom);
        appendUtf16(out, *text, false);
        endFrame(out, body);
    }
    if (!tags.comment.empty()) {
        const std::size_t body = beginFrame(out, "COMM");
        out.insert(out.end(), {kUtf16WithBom, 'u', 'n', 'd'});  // language undetermined
        appendUtf16(out, "", true);                               // no description
        appendUtf16(out, tags.comment, false);
        endFrame(out, body);
    }
    for (const Picture& picture : tags.pictures) {
        const std::size_t body = beginFrame(out, "APIC");
        out.push_back(kUtf16WithBom);
        const std::string mimeType = utf::toLatin1(picture.mimeType);  // a Latin-1 field whatever the encoding byte
        out.insert(out.end(), mimeType.begin(), mimeType.end());
        out.push_back(0);
        out.push_back(picture.type);
        appendUtf16(out, picture.description, true);
        out.insert(out.end(), picture.data.begin(), picture.data.end());
        endFrame(out, body);
    }
    const auto size = static_cast<std::uint32_t>(out.size() - framesAt);  // synchsafe: seven bits a byte
    for (int i = 0; i < 4; ++i)
        out[tagAt + 6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (21 - 7 * i) & 0x7F);
}

}  // namespace

std::vector<std::uint8_t> makeTagChunks(const Tags& tags)
{
    // Written straight into the one buffer: a tag of many MiB is held once, not once per layer.
    Bytes chunks;
    if (tags.empty())
        return chunks;
    // Room for all of it at once: growing by doubling would hold a large picture twice over.
    std::size_t room = 1024;
    for (const std::string* text : {&tags.title, &tags.artist, &tags.album, &tags.track, &tags.disc, &tags.genre,
                                     &tags.year, &tags.albumArtist, &tags.comment})
        room += 3 * text->size() + 32;  // in INFO, and in UTF-16 in the ID3 tag
    for (const Picture& picture : tags.pictures)
        room += picture.data.size() + picture.mimeType.size() + 2 * picture.description.size() + 32;
    chunks.reserve(room);
    appendInfoList(chunks, tags);
    const std::size_t id3 = beginChunk(chunks, "id3 ");
    appendId3Tag(chunks, tags);
    endChunk(chunks, id3);
    return chunks;
}

}  // namespace sorvane::wav
