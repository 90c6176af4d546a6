// The formats a conversion writes, in one table that every front end reads:
// each one's name and its file name extension;
// which format a file name asks for; and whether a file already at an
// output's path is a whole output of its format.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace sorvane {

// What a conversion writes.
enum class OutputFormat {
    Wav,   // RIFF/WAVE, 16-bit PCM
    Flac,  // FLAC: lossless, about half the size, tagged with Vorbis comments
};

struct OutputFormatInfo {
    OutputFormat format;
    std::string_view name;       // as the command line takes it: "wav", "flac"
    std::string_view extension;  // ".wav", ".flac"
};

// Every format, the default (WAV) first.
std::span<const OutputFormatInfo> outputFormats();
const OutputFormatInfo& infoOf(OutputFormat format);

// The file name extension of a format (".wav", ".flac").
inline const char* extensionOf(OutputFormat format) { return infoOf(format).extension.data(); }

// The format a name's extension says, in any case (".flac", ".WAV"); none
// for another extension or none at all.
std::optional<OutputFormat> formatNamedBy(const std::filesystem::path& output);

// The format a file named `output` is written in: the one its extension
// names, WAV for any other.
inline OutputFormat outputFormatOf(const std::filesystem::path& output)
{
    return formatNamedBy(output).value_or(OutputFormat::Wav);
}

// Whether the file at `output` is an output of one of these formats (by its
// name's extension) left incomplete: by a crash or a power cut before its
// data reached the disk, or by a program that stopped in the middle. Such a
// file is converted again rather than kept as "already there". False when
// there is nothing there, it cannot be read, or its name is of no format.
bool isIncompleteOutput(const std::filesystem::path& output);

}  // namespace sorvane
