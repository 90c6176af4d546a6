/*
 * Turns tags into the bytes of a Vorbis comment header and a FLAC picture block, and looks into
 * existing comment headers. Writing takes two steps: commentFields makes the texts, then
 * commentBody packs them behind their sizes. Searching goes through eachField, which checks every
 * size against the bytes left, so hasField can work on just the beginning of a longer body.
 */
#include "tags/vorbis_comment.h"

#include <utility>

#include "bytes/endian.h"
#include "tags/image_shape.h"

namespace sorvane::vorbis {

namespace {

// "3/12" as its number and its total.
std::pair<std::string, std::string> numberAndTotal(const std::string& value)
{
    // Without a slash the total stays empty, and commentFields then writes no total field.
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos)
        return {value, {}};
    return {value.substr(0, slash), value.substr(slash + 1)};
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Calls `field` with each field of a comment body, as far as its bytes
// hold them, until it returns true.
template <typename Field>
void eachField(const std::uint8_t* body, std::size_t size, Field&& field)
{
    std::size_t at = 0;
    auto text = [&](std::string_view& out) {
        // `at` never passes `size`, so size - at cannot wrap, and the first test keeps both the
        // read of the size and the subtraction of 4 in range. With 10 bytes left a size of 6 fits,
        // while 7 ends the walk.
        if (size - at < 4 || bytes::le32(body + at) > size - at - 4)
            return false;
        out = std::string_view(reinterpret_cast<const char*>(body + at + 4), bytes::le32(body + at));
        at += 4 + out.size();
        return true;
    };
    std::string_view vendor;
    if (!text(vendor) || size - at < 4)
        return;
    const std::uint32_t count = bytes::le32(body + at);
    at += 4;
    // The count is taken as the body states it; if it promises more fields than the bytes hold,
    // the first one that does not fit ends the loop.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view one;
        if (!text(one) || field(one))
            return;
    }
}

}  // namespace

std::vector<std::string> commentFields(const Tags& tags)
{
    std::vector<std::string> fields;
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            fields.push_back(std::string(name) + "=" + value);
    };
    add("TITLE", tags.title);
    add("ARTIST", tags.artist);
    add("ALBUM", tags.album);
    add("ALBUMARTIST", tags.albumArtist);
    const auto [track, tracks] = numberAndTotal(tags.track);
    add("TRACKNUMBER", track);
    add("TRACKTOTAL", tracks);
    const auto [disc, discs] = numberAndTotal(tags.disc);
    add("DISCNUMBER", disc);
    add("DISCTOTAL", discs);
    add("DATE", tags.year);
    add("GENRE", tags.genre);
    add("COMMENT", tags.comment);
    for (const NamedText& text : tags.namedTexts)
        add(text.name.c_str(), text.value);
    return fields;
}

std::vector<std::uint8_t> commentBody(std::string_view vendor, const std::vector<std::string>& fields)
{
    std::vector<std::uint8_t> body;
    bytes::appendLe32(body, vendor.size());
    bytes::appendText(body, vendor);
    bytes::appendLe32(body, fields.size());
    for (const std::string& field : fields) {
        bytes::appendLe32(body, field.size());
        bytes::appendText(body, field);
    }
    return body;
}

// Numbers here are big-endian, unlike those in commentBody.
std::vector<std::uint8_t> pictureBody(const Picture& picture)
{
    std::vector<std::uint8_t> body;
    bytes::appendBe32(body, picture.type);
    bytes::appendBe32(body, picture.mimeType.size());
    bytes::appendText(body, picture.mimeType);
    bytes::appendBe32(body, picture.description.size());
    bytes::appendText(body, picture.description);
    const ImageShape shape = imageShapeOf(picture.data);
    bytes::appendBe32(body, shape.width);
    bytes::appendBe32(body, shape.height);
    bytes::appendBe32(body, shape.depth);
    bytes::appendBe32(body, 0);  // not an indexed-colour picture, or not known to be one
    bytes::appendBe32(body, picture.data.size());
    body.insert(body.end(), picture.data.begin(), picture.data.end());
    return body;
}

bool readVendor(const std::uint8_t* body, std::size_t size, std::string& vendor)
{
    // Only the vendor string has to be complete; the fields after it may be cut off or absent.
    if (size < 4 || bytes::le32(body) > size - 4)
        return false;
    vendor.assign(reinterpret_cast<const char*>(body + 4), bytes::le32(body));
    return true;
}

bool hasField(const std::uint8_t* body, std::size_t size, std::string_view name, std::string_view prefix)
{
    bool found = false;
    eachField(body, size, [&](std::string_view field) {
        const std::size_t equals = field.find('=');
        // Overwritten for each field, but the walk stops at the first match, so a true result
        // stays. The name ignores case, the prefix does not, and an empty prefix accepts any
        // value.
        found = equals != std::string_view::npos && equalIgnoringCase(field.substr(0, equals), name) &&
                field.substr(equals + 1).starts_with(prefix);
        return found;
    });
    return found;
}

}  // namespace sorvane::vorbis
