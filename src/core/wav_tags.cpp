// The chunks after the data chunk that carry the music's titles: LIST/INFO,
// which most WAV readers know, in UTF-8, and "id3 ", an ID3v2.3 tag in UTF-16,
// which the popular players and taggers read and which holds any script and
// the pictures.
#include <array>
#include <string_view>

#include "utf.h"
#include "wav_writer.h"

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

// A RIFF chunk: id, little-endian size, body, and a pad byte after an odd
// body (which the size does not count).
void appendChunk(Bytes& out, std::string_view id, const Bytes& body)
{
    appendId(out, id);
    appendLe32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

Bytes infoList(const Tags& tags)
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
    Bytes list;
    appendId(list, "INFO");
    for (const auto& [id, text] : fields) {
        if (text->empty())
            continue;
        Bytes value(text->begin(), text->end());
        value.push_back(0);  // INFO strings end with a NUL, counted in the size
        appendChunk(list, id, value);
    }
    return list;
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

void appendFrame(Bytes& tag, std::string_view id, const Bytes& body)
{
    appendId(tag, id);
    appendBe32(tag, static_cast<std::uint32_t>(body.size()));
    tag.push_back(0);  // no flags
    tag.push_back(0);
    tag.insert(tag.end(), body.begin(), body.end());
}

Bytes id3Tag(const Tags& tags)
{
    // ID3v2.3 knows a year only, in four characters (ID3v2.4 dates begin with it).
    const std::string year = tags.year.substr(0, 4);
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
    Bytes frames;
    for (const auto& [id, text] : texts) {
        if (text->empty())
            continue;
        Bytes body{kUtf16WithBom};
        appendUtf16(body, *text, false);
        appendFrame(frames, id, body);
    }
    if (!tags.comment.empty()) {
        Bytes body{kUtf16WithBom, 'u', 'n', 'd'};  // language undetermined
        appendUtf16(body, "", true);                // no description
        appendUtf16(body, tags.comment, false);
        appendFrame(frames, "COMM", body);
    }
    for (const Picture& picture : tags.pictures) {
        Bytes body{kUtf16WithBom};
        body.insert(body.end(), picture.mimeType.begin(), picture.mimeType.end());
        body.push_back(0);
        body.push_back(picture.type);
        appendUtf16(body, picture.description, true);
        body.insert(body.end(), picture.data.begin(), picture.data.end());
        appendFrame(frames, "APIC", body);
    }

    Bytes tag{'I', 'D', '3', 3, 0, 0};
    const auto size = static_cast<std::uint32_t>(frames.size());  // synchsafe: seven bits a byte
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<std::uint8_t>(size >> shift & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

}  // namespace

std::vector<std::uint8_t> makeTagChunks(const Tags& tags)
{
    Bytes chunks;
    if (tags.empty())
        return chunks;
    const Bytes list = infoList(tags);
    if (list.size() > 4)  // more than the bare "INFO": pictures alone go in the ID3 tag only
        appendChunk(chunks, "LIST", list);
    appendChunk(chunks, "id3 ", id3Tag(tags));
    return chunks;
}

}  // namespace sorvane::wav
