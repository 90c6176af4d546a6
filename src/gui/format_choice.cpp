/*
 * Supplies the texts, file dialog filters and output names for the formats and quality steps
 * listed in the core's tables. The label functions look a format up in one local table and
 * translate the entry when called, so they follow the current language. The chosen quality is kept
 * in the wxConfig store by its table name, and reading it back falls back to the core's default.
 */
#include "format_choice.h"

#include <wx/config.h>

#include "translate.h"

namespace {

const wxString kQualityKey = L"/Batch/Quality";  // "small", "high" or "best"

struct FormatTexts {
    sorvane::OutputFormat format;
    const char* name;  // a proper name, the same in every language
    const char* label;
    const char* fileType;
};

// N_ only marks a text for the catalogue; translate() is applied on use. Rows are found by their
// format, so their order is free except that the first one is the fallback.
constexpr FormatTexts kFormatTexts[] = {
    {sorvane::OutputFormat::Wav, "WAV", N_("WAV"), N_("WAV ファイル (*.wav)")},
    {sorvane::OutputFormat::Flac, "FLAC", N_("FLAC（ロスレス圧縮）"), N_("FLAC ファイル (*.flac)")},
    {sorvane::OutputFormat::Alac, "Apple Lossless", N_("Apple Lossless（ロスレス圧縮・.m4a）"), N_("Apple Lossless ファイル (*.m4a)")},
    {sorvane::OutputFormat::Aac, "AAC", N_("AAC（非可逆圧縮・.m4a）"), N_("AAC ファイル (*.m4a)")},
    {sorvane::OutputFormat::Mp3, "MP3", N_("MP3（非可逆圧縮）"), N_("MP3 ファイル (*.mp3)")},
    {sorvane::OutputFormat::Opus, "Opus", N_("Opus（非可逆圧縮）"), N_("Opus ファイル (*.opus)")},
};

const FormatTexts& textsOf(sorvane::OutputFormat format)
{
    for (const FormatTexts& texts : kFormatTexts)
        if (texts.format == format)
            return texts;
    return kFormatTexts[0];
}

}  // namespace

wxString FormatName(sorvane::OutputFormat format) { return wxString::FromUTF8(textsOf(format).name); }

wxString FormatLabel(sorvane::OutputFormat format) { return translate(textsOf(format).label); }

wxString FileTypeLabel(sorvane::OutputFormat format) { return translate(textsOf(format).fileType); }

wxString FormatNote(sorvane::OutputFormat format)
{
    if (sorvane::infoOf(format).lossless)
        return translate("ロスレス: 音声をそのまま保ちます");
    return translate("非可逆: ファイルは小さくなりますが、音声が少し変わります。ATRAC3 などから変換すると、そのぶん少しずつ失われます");
}

wxString QualityLabel(sorvane::Quality quality)
{
    switch (quality) {
    case sorvane::Quality::Small: return translate("小さめ");
    case sorvane::Quality::High: return translate("高音質（おすすめ）");
    case sorvane::Quality::Best: return translate("最高");
    }
    return {};
}

wxString FileTypes()
{
    wxString types;
    // Each format adds a label and a pattern, all joined by "|", as in "WAV ファイル
    // (*.wav)|*.wav|FLAC ファイル (*.flac)|*.flac". A dialog's filter index therefore equals the
    // format's index in outputFormats().
    for (const sorvane::OutputFormatInfo& info : sorvane::outputFormats())
        types += (types.empty() ? L"" : L"|") + FileTypeLabel(info.format) + L"|*" + wxString::FromUTF8(info.extension.data());
    return types;
}

sorvane::Quality RememberedQuality()
{
    return sorvane::qualityCalled(wxConfigBase::Get()->Read(kQualityKey, L"high").utf8_string())
        .value_or(sorvane::kDefaultQuality);
}

void RememberQuality(sorvane::Quality quality)
{
    // A quality that is not in the table writes nothing, so the stored choice stays.
    for (const sorvane::QualityInfo& info : sorvane::qualities())
        if (info.quality == quality)
            wxConfigBase::Get()->Write(kQualityKey, wxString::FromUTF8(info.name.data()));
}

std::filesystem::path NameForFormat(const std::filesystem::path& path, sorvane::OutputFormat format)
{
    // A name without an extension always goes on to be given one.
    if (sorvane::nameFits(path, format) && path.has_extension())
        return path;
    std::filesystem::path named = path;
    // Only an extension known as audio is dropped. Any other is taken as part of the name, so for
    // FLAC "Vol.2" becomes "Vol.2.flac", not "Vol.flac".
    if (sorvane::formatNamedBy(path) || sorvane::namesUnwrittenFormat(path))
        named.replace_extension();
    named += sorvane::extensionOf(format);
    return named;
}
