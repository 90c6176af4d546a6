#include "tags/wav_tags.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bytes/endian.h"
#include "tags/id3v2_writer.h"

namespace sorvane::wav {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A RIFF chunk written in place: its id and a size put right by endChunk,
// which also adds the pad byte after an odd body (the size does not count it).
std::size_t beginChunk(Bytes& out, std::string_view id)
{
    bytes::appendText(out, id);
    bytes::appendLe32(out, 0);
    return out.size();
}

void endChunk(Bytes& out, std::size_t bodyAt)
{
    const std::size_t size = out.size() - bodyAt;
    bytes::putLe32(out.data() + bodyAt - 4, size);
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
    bytes::appendText(out, "INFO");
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
    for (const NamedText& text : tags.namedTexts)
        room += 2 * (text.name.size() + text.value.size()) + 32;
    chunks.reserve(room);
    appendInfoList(chunks, tags);
    const std::size_t id3 = beginChunk(chunks, "id3 ");
    id3::appendTag(chunks, tags, id3::Version::V23);
    endChunk(chunks, id3);
    return chunks;
}

}  // namespace sorvane::wav
