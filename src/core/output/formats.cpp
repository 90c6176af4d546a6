#include "output/formats.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "flac/flac_writer.h"
#include "output/whole_file.h"
#include "platform/platform_file.h"
#include "wav/wav_writer.h"

namespace sorvane {

namespace {

// Null-terminated extensions: extensionOf hands them on as C strings.
constexpr OutputFormatInfo kFormats[] = {
    {OutputFormat::Wav, "wav", ".wav", true},
    {OutputFormat::Flac, "flac", ".flac", true},
    {OutputFormat::Alac, "alac", ".m4a", true},
    {OutputFormat::Aac, "aac", ".m4a", false},
    {OutputFormat::Mp3, "mp3", ".mp3", false},
    {OutputFormat::Opus, "opus", ".opus", false},
};

constexpr QualityInfo kQualities[] = {
    {Quality::Small, "small"},
    {Quality::High, "high"},
    {Quality::Best, "best"},
};

// Audio formats people meet that none of the above is: a name ending so
// would be a promise the file cannot keep.
constexpr std::string_view kUnwrittenExtensions[] = {
    ".aac", ".ac3", ".aif", ".aifc", ".aiff", ".alac", ".amr", ".ape", ".at3", ".au",  ".caf", ".dff",
    ".dsf", ".dts", ".m4b", ".m4p", ".m4r", ".mka", ".mp2", ".mp4", ".mpc", ".oga", ".ogg", ".oma",
    ".omg", ".ra",  ".spx", ".tta", ".w64", ".weba", ".webm", ".wma", ".wv",
};

std::string lowerExtension(const std::filesystem::path& output)
{
    std::string extension = output.extension().string();
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

}  // namespace

std::span<const OutputFormatInfo> outputFormats() { return kFormats; }

const OutputFormatInfo& infoOf(OutputFormat format)
{
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [&](const OutputFormatInfo& info) { return info.format == format; });
}

std::optional<OutputFormat> formatCalled(std::string_view name)
{
    for (const OutputFormatInfo& info : kFormats)
        if (name == info.name)
            return info.format;
    return std::nullopt;
}

std::optional<OutputFormat> formatNamedBy(const std::filesystem::path& output)
{
    const std::string extension = lowerExtension(output);
    for (const OutputFormatInfo& info : kFormats)  // the first of a shared extension: the lossless one
        if (extension == info.extension)
            return info.format;
    return std::nullopt;
}

bool namesUnwrittenFormat(const std::filesystem::path& output)
{
    const std::string extension = lowerExtension(output);
    return std::find(std::begin(kUnwrittenExtensions), std::end(kUnwrittenExtensions), extension) !=
           std::end(kUnwrittenExtensions);
}

bool nameFits(const std::filesystem::path& output, OutputFormat format)
{
    if (lowerExtension(output) == infoOf(format).extension)
        return true;
    return format == OutputFormat::Wav && !formatNamedBy(output) && !namesUnwrittenFormat(output);
}

std::span<const QualityInfo> qualities() { return kQualities; }

std::optional<Quality> qualityCalled(std::string_view name)
{
    for (const QualityInfo& info : kQualities)
        if (name == info.name)
            return info.quality;
    return std::nullopt;
}

bool isIncompleteOutput(const std::filesystem::path& output)
{
    const std::optional<OutputFormat> format = formatNamedBy(output);
    if (!format)
        return false;
    platform::InputFile file(output);
    if (!file.valid())
        return false;
    switch (*format) {
    case OutputFormat::Wav: return !wav::isWholeFile(file);
    case OutputFormat::Flac: return !flac::isWholeFile(file);
    case OutputFormat::Alac:
    case OutputFormat::Aac: return !output::isWholeMp4File(file);
    case OutputFormat::Mp3: return !output::isWholeMp3File(file);
    case OutputFormat::Opus: return !output::isWholeOggFile(file);
    }
    return false;
}

}  // namespace sorvane
