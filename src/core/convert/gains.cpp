/*
 * Picks the loudness fields an output format carries, gives them unique fillers of fixed width,
 * and later overwrites those fillers in place. placeholders() makes the texts for the tags; once
 * the file is written, findSlots() searches it for them and notes their offsets, and fill() puts
 * the measured values there. The same texts in the same order have to go through all three, since
 * offsets and texts are paired by index. findSlots() must run before the first fill(), which
 * overwrites the patterns it looks for.
 */
#include "convert/gains.h"

#include <algorithm>
#include <string_view>

#include "output/ogg.h"

namespace sorvane::gains {

namespace {

// A placeholder value of `width` characters, the `index`th: control
// characters around a name no tag text holds.
std::string placeholder(std::size_t index, std::size_t width)
{
    // Index 1 and width 8 give 0x1F, S, v, g, B and three more 0x1F. The letter keeps fields of
    // equal width apart, so that a track's gain is not mistaken for an album's.
    std::string text = "\x1FSvg";
    text += static_cast<char>('A' + index);
    text.resize(width, '\x1F');
    return text;
}

enum class Value { Gain, Peak, R128, SoundCheck };

struct Field {
    const char* name;
    Value value;
    // Chooses which of the two measurements valueFor() formats.
    bool album;
};

std::vector<Field> fieldsOf(OutputFormat format, GainMode mode)
{
    std::vector<Field> fields;
    if (mode == GainMode::Off)
        return fields;
    const bool album = mode == GainMode::Album;
    if (format == OutputFormat::Opus) {
        // Opus players read these alone (RFC 7845), the stream's own output gain staying 0.
        fields.push_back({"R128_TRACK_GAIN", Value::R128, false});
        if (album)
            fields.push_back({"R128_ALBUM_GAIN", Value::R128, true});
        return fields;
    }
    // MPEG-4 files' readers look for the names in lower case, as Apple's freeform items have them.
    const bool mp4 = format == OutputFormat::Alac || format == OutputFormat::Aac;
    fields.push_back({mp4 ? "replaygain_track_gain" : "REPLAYGAIN_TRACK_GAIN", Value::Gain, false});
    fields.push_back({mp4 ? "replaygain_track_peak" : "REPLAYGAIN_TRACK_PEAK", Value::Peak, false});
    if (album) {
        fields.push_back({mp4 ? "replaygain_album_gain" : "REPLAYGAIN_ALBUM_GAIN", Value::Gain, true});
        fields.push_back({mp4 ? "replaygain_album_peak" : "REPLAYGAIN_ALBUM_PEAK", Value::Peak, true});
    }
    // Sound Check: Apple's apps level by the album's value when they play an album, but keep one value.
    if (mp4 || format == OutputFormat::Mp3)
        fields.push_back({"iTunNORM", Value::SoundCheck, false});
    return fields;
}

// The length a placeholder reserves in the file. textOf() has to give exactly as many characters
// for the same value, or valueFor() refuses it.
std::size_t widthOf(Value value)
{
    switch (value) {
    case Value::Gain: return kReplayGainWidth;
    case Value::Peak: return kPeakWidth;
    case Value::R128: return kR128Width;
    case Value::SoundCheck: return kSoundCheckWidth;
    }
    return 0;
}

std::string textOf(Value value, const Loudness& loudness)
{
    switch (value) {
    case Value::Gain: return replayGainText(loudness);
    case Value::Peak: return peakText(loudness);
    case Value::R128: return r128Text(loudness);
    case Value::SoundCheck: return soundCheckText(loudness);
    }
    return {};
}

// The field a named text is, by its name.
const Field* fieldNamed(std::string_view name)
{
    // Three formats cover every name fieldsOf() can give: FLAC the upper-case ones, AAC the
    // lower-case ones and iTunNORM, Opus the R128 pair. The list is not changed once built, so
    // pointers into it stay valid.
    static const std::vector<Field> all = [] {
        std::vector<Field> fields = fieldsOf(OutputFormat::Flac, GainMode::Album);
        for (const OutputFormat format : {OutputFormat::Aac, OutputFormat::Opus})
            for (const Field& field : fieldsOf(format, GainMode::Album))
                fields.push_back(field);
        return fields;
    }();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Field& f) { return name == f.name; });
    return found == all.end() ? nullptr : &*found;
}

// The value the `index`th text's slot is to hold; none for a text that is no placeholder of ours.
std::optional<std::string> valueFor(const std::vector<NamedText>& texts, std::size_t index, const Loudness& track,
                                    const Loudness& album)
{
    const Field* field = fieldNamed(texts[index].name);
    if (!field)
        return std::nullopt;
    std::string value = textOf(field->value, field->album ? album : track);
    // A shorter value would leave filler bytes behind it, and a longer one would run over whatever
    // follows the slot.
    if (value.size() != texts[index].value.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<NamedText> placeholders(OutputFormat format, GainMode mode)
{
    std::vector<NamedText> texts;
    for (const Field& field : fieldsOf(format, mode))
        texts.push_back({field.name, placeholder(texts.size(), widthOf(field.value))});
    return texts;
}

std::optional<Slots> findSlots(output::OutputFile& file, std::uint64_t offset, std::uint64_t size,
                               const std::vector<NamedText>& texts)
{
    Slots slots;
    // With GainMode::Off there is nothing to look for: empty slots are a success, and fill() then
    // returns true without writing.
    if (texts.empty())
        return slots;
    if (size == 0 || offset + size > file.size())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.readAt(offset, bytes.data(), bytes.size()))
        return std::nullopt;
    for (const NamedText& text : texts) {
        const auto sameByte = [](std::uint8_t byte, char c) { return byte == static_cast<std::uint8_t>(c); };
        const auto find = [&](auto from) { return std::search(from, bytes.end(), text.value.begin(), text.value.end(), sameByte); };
        const auto found = find(bytes.begin());
        // The second search starts one byte past the first hit. Another match would leave it open
        // which one is the tag's, so it fails just as a missing one does.
        if (found == bytes.end() || find(found + 1) != bytes.end())
            return std::nullopt;
        // Kept as a position in the whole file: a hit 40 bytes into a range at 1000 is stored as
        // 1040.
        slots.offsets.push_back(offset + static_cast<std::uint64_t>(found - bytes.begin()));
    }
    std::uint8_t magic[4] = {};
    // Looks at the file's own first four bytes, wherever `offset` points.
    slots.ogg = file.readAt(0, magic, sizeof magic) && std::string_view(reinterpret_cast<char*>(magic), 4) == "OggS";
    return slots;
}

bool fill(output::OutputFile& file, const Slots& slots, const std::vector<NamedText>& texts, const Loudness& track,
          const Loudness& album)
{
    if (slots.offsets.size() != texts.size())
        return false;
    // `texts` still holds the placeholders, so their lengths can be checked again when a later
    // call writes album values over the same offsets. A failure part way leaves the earlier slots
    // filled.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::optional<std::string> value = valueFor(texts, i, track, album);
        if (!value || !file.writeAt(slots.offsets[i], value->data(), value->size()))
            return false;
        // Done after each write, as every changed value makes its page's checksum stale.
        if (slots.ogg && !output::ogg::refreshPageChecksum(file, slots.offsets[i]))
            return false;
    }
    return true;
}

}  // namespace sorvane::gains
