#include "tags/id3v2_writer.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "tags/utf.h"

namespace sorvane::id3 {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kLatin1 = 0;
constexpr std::uint8_t kUtf16WithBom = 1;
constexpr std::uint8_t kUtf8 = 3;

void appendBytes(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A text field in the version's encoding, with its terminator where another field follows.
void appendText(Bytes& out, std::string_view utf8, Version version, bool terminated)
{
    if (version == Version::V24) {
        appendBytes(out, utf8);
        if (terminated)
            out.push_back(0);
        return;
    }
    out.push_back(0xFF);
    out.push_back(0xFE);
    const Bytes units = utf::toUtf16Le(utf8);
    out.insert(out.end(), units.begin(), units.end());
    if (terminated) {
        out.push_back(0);
        out.push_back(0);
    }
}

// A size: plain in version 2.3's frames, seven bits a byte ("synchsafe") in
// the tag's header and in every size of version 2.4.
void putSize(Bytes& out, std::size_t at, std::size_t size, bool synchsafe)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(synchsafe ? size >> (21 - 7 * i) & 0x7F : size >> (24 - 8 * i));
}

// A frame written in place: its id, a size put right by endFrame, no flags;
// its body starts with the encoding byte.
std::size_t beginFrame(Bytes& out, std::string_view id, Version version)
{
    appendBytes(out, id);
    out.resize(out.size() + 6);
    const std::size_t body = out.size();
    out.push_back(version == Version::V24 ? kUtf8 : kUtf16WithBom);
    return body;
}

void endFrame(Bytes& out, std::size_t bodyAt, Version version)
{
    putSize(out, bodyAt - 6, out.size() - bodyAt, version == Version::V24);
}

}  // namespace

std::size_t appendTag(Bytes& out, const Tags& tags, Version version, const OwnFrames& own)
{
    if (tags.empty() && own.empty())
        return 0;
    // Version 2.3 knows a year only, in four characters (version 2.4's dates begin with it).
    const std::string year(version == Version::V24 ? std::string_view(tags.year) : utf::firstCharacters(tags.year, 4));
    const std::array<std::pair<std::string_view, const std::string*>, 8> texts{{
        {"TIT2", &tags.title},
        {"TPE1", &tags.artist},
        {"TALB", &tags.album},
        {"TPE2", &tags.albumArtist},
        {"TRCK", &tags.track},
        {"TPOS", &tags.disc},
        {version == Version::V24 ? "TDRC" : "TYER", &year},
        {"TCON", &tags.genre},
    }};
    const std::size_t tagAt = out.size();
    out.resize(tagAt + 10);  // "ID3", the version, no flags, the size put right at the end
    out[tagAt] = 'I';
    out[tagAt + 1] = 'D';
    out[tagAt + 2] = '3';
    out[tagAt + 3] = version == Version::V24 ? 4 : 3;
    for (const auto& [id, text] : texts) {
        if (text->empty())
            continue;
        const std::size_t body = beginFrame(out, id, version);
        appendText(out, *text, version, false);
        endFrame(out, body, version);
    }
    if (!tags.comment.empty()) {
        const std::size_t body = beginFrame(out, "COMM", version);
        appendBytes(out, "und");  // language undetermined
        appendText(out, "", version, true);  // no description
        appendText(out, tags.comment, version, false);
        endFrame(out, body, version);
    }
    for (const NamedText& text : tags.namedTexts) {
        // Latin-1 where it is plain ASCII (a number, as the loudness values
        // are): one byte a character in either version.
        const bool ascii = std::all_of(text.value.begin(), text.value.end(), [](char c) { return c > 0; }) &&
                           std::all_of(text.name.begin(), text.name.end(), [](char c) { return c > 0; });
        const bool comment = text.name == "iTunNORM";  // where Apple's apps look for it
        const std::size_t body = beginFrame(out, comment ? "COMM" : "TXXX", version);
        if (ascii)
            out.back() = kLatin1;  // the encoding byte
        if (comment)
            appendBytes(out, "eng");
        if (ascii) {
            appendBytes(out, text.name);
            out.push_back(0);
            appendBytes(out, text.value);
        } else {
            appendText(out, text.name, version, true);
            appendText(out, text.value, version, false);
        }
        endFrame(out, body, version);
    }
    for (const Picture& picture : tags.pictures) {
        const std::size_t body = beginFrame(out, "APIC", version);
        appendBytes(out, utf::toLatin1(picture.mimeType));  // a Latin-1 field whatever the encoding byte
        out.push_back(0);
        out.push_back(picture.type);
        appendText(out, picture.description, version, true);
        out.insert(out.end(), picture.data.begin(), picture.data.end());
        endFrame(out, body, version);
    }
    if (!own.encoder.empty()) {
        const std::size_t body = beginFrame(out, "TSSE", version);
        appendText(out, own.encoder, version, false);
        endFrame(out, body, version);
    }
    std::size_t privateData = 0;
    if (!own.privateOwner.empty()) {
        // A private frame has no encoding byte: its owner, a NUL, then the data.
        const std::size_t body = beginFrame(out, "PRIV", version);
        out.pop_back();
        appendBytes(out, own.privateOwner);
        out.push_back(0);
        privateData = out.size();
        out.insert(out.end(), own.privateData.begin(), own.privateData.end());
        endFrame(out, body, version);
    }
    putSize(out, tagAt + 6, out.size() - tagAt - 10, true);
    return privateData;
}

}  // namespace sorvane::id3
