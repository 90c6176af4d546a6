#include "batch/naming.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace sorvane::batch {

using output::dropLastCharacter;
using output::kMostBytesInAName;

namespace {

// A field's value as part of one name: no separator, nothing Windows refuses.
std::string safeField(std::string value)
{
    for (char& c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    }
    while (!value.empty() && (value.back() == '.' || value.back() == ' '))
        value.pop_back();
    return value;
}

// "3/12" as "03"; a number of three digits or more as it is; anything else as written.
std::string twoDigitTrack(const std::string& track)
{
    const std::string number = track.substr(0, track.find('/'));
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return track;
    const std::string trimmed = number.substr(std::min(number.find_first_not_of('0'), number.size() - 1));
    return trimmed.size() < 2 ? std::string(2 - trimmed.size(), '0') + trimmed : trimmed;
}

// Spaces and dashes left where a missing field was: "  - Title" as "Title".
std::string tidy(std::string name)
{
    std::string out;
    for (char c : name)
        if (!(c == ' ' && (out.empty() || out.back() == ' ')))
            out += c;
    auto isFiller = [](char c) { return c == ' ' || c == '-' || c == '_'; };
    std::size_t start = 0;
    while (start < out.size() && (out[start] == ' ' || (out[start] == '-' && start + 1 < out.size() && out[start + 1] == ' ')))
        ++start;
    out = out.substr(start);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.' ||
                            (out.back() == '-' && out.size() >= 2 && out[out.size() - 2] == ' ')))
        out.pop_back();
    if (out.empty() || out == "." || out == ".." || std::all_of(out.begin(), out.end(), isFiller))
        return "_";
    return out;
}

// One folder's or file's name made from literal text and field values,
// shortened to `limit` bytes by taking characters from the end of the longest
// field values, so the pattern's own text and short fields (the track number)
// stay whole.
std::string fitted(std::vector<std::pair<std::string, bool>> pieces, std::size_t limit)
{
    std::size_t total = 0;
    for (const auto& piece : pieces)
        total += piece.first.size();
    while (total > limit) {
        auto longest = pieces.end();
        for (auto it = pieces.begin(); it != pieces.end(); ++it)
            if (it->second && !it->first.empty() && (longest == pieces.end() || it->first.size() > longest->first.size()))
                longest = it;
        if (longest == pieces.end())
            break;  // the pattern's own text is too long: the system will say so
        const std::size_t before = longest->first.size();
        dropLastCharacter(longest->first);
        total -= before - longest->first.size();
    }
    std::string joined;
    for (const auto& piece : pieces)
        joined += piece.first;
    return joined;
}

// Names Windows keeps for devices, with any extension: "CON", "nul.wav",
// "COM1", and "COM¹" to "LPT³" with a superscript digit.
bool isReservedOnWindows(std::string_view name)
{
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
        return true;
    if (!(base.starts_with("COM") || base.starts_with("LPT")))
        return false;
    const std::string_view number = std::string_view(base).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" || number == "\xC2\xB2" ||
           number == "\xC2\xB3";
}

// A name every system takes as an ordinary, visible file or folder: no
// leading dot (hidden on Linux and macOS), no device name of Windows.
std::string portable(std::string name)
{
    if (name.starts_with('.'))
        name[0] = '_';
    if (isReservedOnWindows(name)) {
        const std::size_t base = std::min(name.find('.'), name.size());
        name = name.substr(0, base) + "_" + name.substr(base);
    }
    return name;
}

}  // namespace

std::optional<std::string> unknownNameField(std::string_view pattern)
{
    if (pattern.empty())
        return std::string("{}");
    for (std::size_t open = pattern.find('{'); open != std::string_view::npos; open = pattern.find('{', open + 1)) {
        const std::size_t close = pattern.find('}', open);
        const std::string_view field = pattern.substr(open, close == std::string_view::npos ? std::string_view::npos
                                                                                            : close - open + 1);
        if (std::find(std::begin(kNameFields), std::end(kNameFields), field) == std::end(kNameFields))
            return std::string(field);
    }
    return std::nullopt;
}

std::filesystem::path nameFromTags(std::string_view pattern, const Tags& tags, const std::filesystem::path& input,
                                   const texts::Translate& translate, std::string_view extension)
{
    const std::u8string stem = input.stem().u8string();
    const std::string name(stem.begin(), stem.end());
    auto value = [&](std::string_view field) -> std::string {
        if (field == "{title}")
            return tags.title.empty() ? name : tags.title;
        if (field == "{artist}")
            return !tags.artist.empty() ? tags.artist
                   : !tags.albumArtist.empty() ? tags.albumArtist
                                               : translate(N_("不明なアーティスト"));
        if (field == "{album}")
            return tags.album.empty() ? translate(N_("不明なアルバム")) : tags.album;
        if (field == "{genre}")
            return tags.genre.empty() ? translate(N_("不明なジャンル")) : tags.genre;
        if (field == "{track}")
            return tags.track.empty() ? std::string() : twoDigitTrack(tags.track);
        if (field == "{year}")
            return tags.year.substr(0, 4);
        return name;  // {name}
    };

    std::filesystem::path result;
    std::vector<std::pair<std::string, bool>> pieces;  // text, and whether it came from a field
    for (std::size_t at = 0; at <= pattern.size(); ++at) {
        if (at == pattern.size() || pattern[at] == '/' || pattern[at] == '\\') {
            const bool last = at == pattern.size();
            const std::size_t most = kMostBytesInAName - (last ? std::min(extension.size(), kMostBytesInAName) : 0);
            // A device's name takes a "_": the name fits with it too.
            std::string partName;
            for (std::size_t limit = most;; --limit) {
                partName = portable(tidy(fitted(pieces, limit)));
                if (partName.size() <= most || limit == 0)
                    break;
            }
            pieces.clear();
            if (last)
                partName += extension;
            result /= std::filesystem::path(std::u8string(partName.begin(), partName.end()));
            continue;
        }
        if (pattern[at] == '{') {
            const std::size_t close = pattern.find('}', at);
            if (close != std::string_view::npos) {
                pieces.emplace_back(safeField(value(pattern.substr(at, close - at + 1))), true);
                at = close;
                continue;
            }
        }
        if (pieces.empty() || pieces.back().second)
            pieces.emplace_back(std::string(), false);
        pieces.back().first += pattern[at];
    }
    return result;
}

}  // namespace sorvane::batch
