#include "output/formats.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "flac/flac_writer.h"
#include "platform/platform_file.h"
#include "wav/wav_writer.h"

namespace sorvane {

namespace {

// Null-terminated extensions: extensionOf hands them on as C strings.
constexpr OutputFormatInfo kFormats[] = {
    {OutputFormat::Wav, "wav", ".wav"},
    {OutputFormat::Flac, "flac", ".flac"},
};

}  // namespace

std::span<const OutputFormatInfo> outputFormats() { return kFormats; }

const OutputFormatInfo& infoOf(OutputFormat format)
{
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [&](const OutputFormatInfo& info) { return info.format == format; });
}

std::optional<OutputFormat> formatNamedBy(const std::filesystem::path& output)
{
    std::string extension = output.extension().string();
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const OutputFormatInfo& info : kFormats)
        if (extension == info.extension)
            return info.format;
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
    case OutputFormat::Flac: return !flac::isWholeFile(file);
    case OutputFormat::Wav: break;
    }
    return !wav::isWholeFile(file);
}

}  // namespace sorvane
