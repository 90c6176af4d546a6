#include "output/formats.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "output/flac.h"
#include "output/mp3.h"
#include "output/mp4.h"
#include "output/ogg.h"
#include "platform/platform_file.h"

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

namespace {

// What a crash or a power cut leaves of any file whose data never reached
// the disk: nothing, or zeros where the data belongs.
bool emptyOrZeros(platform::InputFile& file)
{
    // A small look first: any real file says so in its first bytes.
    std::vector<std::uint8_t> block(4 << 10);
    for (std::uint64_t at = 0; at < file.size(); at += block.size(), block.resize(64 << 10)) {
        const std::optional<std::size_t> got = file.readAt(block.data(), block.size(), at);
        if (!got || *got == 0)
            return false;
        if (std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*got), [](std::uint8_t b) { return b != 0; }))
            return false;
    }
    return true;
}

}  // namespace

bool isIncompleteOutput(platform::InputFile& file, OutputFormat format)
{
    if (emptyOrZeros(file))
        return true;
    switch (format) {
    // A WAV file's header is the format's fixed 44 bytes: its only place for
    // a mark would be after the samples, which a file cut short has lost.
    case OutputFormat::Wav: return false;
    case OutputFormat::Flac: return flac::isIncomplete(file);
    case OutputFormat::Alac:
    case OutputFormat::Aac: return output::mp4::isIncomplete(file);
    case OutputFormat::Mp3: return output::mp3::isIncomplete(file);
    case OutputFormat::Opus: return output::ogg::isIncomplete(file);
    }
    return false;
}

bool isIncompleteOutput(const std::filesystem::path& output)
{
    const std::optional<OutputFormat> format = formatNamedBy(output);
    if (!format)
        return false;
    platform::InputFile file(output);
    return file.valid() && isIncompleteOutput(file, *format);
}

}  // namespace sorvane
