#include "output/id3v2.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "tags/utf.h"

namespace sorvane::output {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kUtf8 = 3;

void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// ID3v2.4 writes every size in seven bits a byte ("synchsafe").
void putSynchsafe(Bytes& out, std::size_t at, std::size_t size)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(size >> (21 - 7 * i) & 0x7F);
}

// A frame written in place: its id, a size put right by endFrame, no flags.
std::size_t beginFrame(Bytes& out, std::string_view id)
{
    appendText(out, id);
    out.resize(out.size() + 6);  // the size, then no flags
    return out.size();
}

void endFrame(Bytes& out, std::size_t bodyAt) { putSynchsafe(out, bodyAt - 6, out.size() - bodyAt); }

}  // namespace

std::vector<std::uint8_t> makeId3v24Tag(const Tags& tags)
{
    Bytes out;
    if (tags.empty())
        return out;
    std::size_t room = 1024 + tags.title.size() + tags.artist.size() + tags.album.size() + tags.comment.size();
    for (const Picture& picture : tags.pictures)
        room += picture.data.size() + picture.mimeType.size() + picture.description.size() + 16;
    out.reserve(room);
    out.resize(10);  // "ID3", version 4.0, no flags, the size put right at the end
    out[0] = 'I';
    out[1] = 'D';
    out[2] = '3';
    out[3] = 4;
    const std::array<std::pair<std::string_view, const std::string*>, 8> texts{{
        {"TIT2", &tags.title},
        {"TPE1", &tags.artist},
        {"TALB", &tags.album},
        {"TPE2", &tags.albumArtist},
        {"TRCK", &tags.track},
        {"TPOS", &tags.disc},
        {"TDRC", &tags.year},  // ID3v2.4's recording time: a year, or a date as "2005-04-01"
        {"TCON", &tags.genre},
    }};
    for (const auto& [id, text] : texts) {
        if (text->empty())
            continue;
        const std::size_t body = beginFrame(out, id);
        out.push_back(kUtf8);
        appendText(out, *text);
        endFrame(out, body);
    }
    if (!tags.comment.empty()) {
        const std::size_t body = beginFrame(out, "COMM");
        out.push_back(kUtf8);
        appendText(out, "und");  // language undetermined
        out.push_back(0);        // no description
        appendText(out, tags.comment);
        endFrame(out, body);
    }
    for (const Picture& picture : tags.pictures) {
        const std::size_t body = beginFrame(out, "APIC");
        out.push_back(kUtf8);
        appendText(out, utf::toLatin1(picture.mimeType));  // a Latin-1 field whatever the encoding byte
        out.push_back(0);
        out.push_back(picture.type);
        appendText(out, picture.description);
        out.push_back(0);
        out.insert(out.end(), picture.data.begin(), picture.data.end());
        endFrame(out, body);
    }
    putSynchsafe(out, 6, out.size() - 10);
    return out;
}

}  // namespace sorvane::output
