// The formats a conversion writes, in one table that every front end reads:
// each one's name, its file name extension and whether it keeps every
// sample; which format a file name asks for; the quality steps of the lossy
// ones; and whether a file already at an output's path is a whole output of
// its format.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace sorvane {

namespace platform {
class InputFile;
}

// What a conversion writes.
enum class OutputFormat {
    Wav,   // RIFF/WAVE, 16-bit PCM
    Flac,  // FLAC: lossless, about half the size, tagged with Vorbis comments
    Alac,  // Apple Lossless in an MPEG-4 file (.m4a), tagged as Apple's apps read
    Aac,   // AAC-LC in an MPEG-4 file (.m4a): lossy, for Apple's apps and phones
    Mp3,   // MP3: an OMA file's own MP3 stream as it is, anything else encoded by LAME
    Opus,  // Opus in Ogg: lossy, the smallest at a given quality
};

struct OutputFormatInfo {
    OutputFormat format;
    std::string_view name;       // as the command line takes it: "wav", "flac", "alac", "aac", "mp3", "opus"
    std::string_view extension;  // ".wav", ".flac", ".m4a", ".m4a", ".mp3", ".opus"
    bool lossless;               // keeps every decoded sample
};

// Every format, the default (WAV) first.
std::span<const OutputFormatInfo> outputFormats();
const OutputFormatInfo& infoOf(OutputFormat format);

// The file name extension of a format (".wav", ".flac", ".m4a"...).
inline const char* extensionOf(OutputFormat format) { return infoOf(format).extension.data(); }

// The format named `name` as the command line spells it ("flac"); none for another.
std::optional<OutputFormat> formatCalled(std::string_view name);

// The format a name's extension says, in any case (".flac", ".WAV"; ".m4a"
// says Apple Lossless, which AAC shares); none for another extension or none at all.
std::optional<OutputFormat> formatNamedBy(const std::filesystem::path& output);

// Whether `format` may be written under `output`'s name: its own extension,
// or (for WAV, the default) a name whose extension no format claims and no
// other audio format is known by.
bool nameFits(const std::filesystem::path& output, OutputFormat format);

// Whether a name's extension is that of an audio format Sorvane does not
// write (".ogg", ".aac", ".wma"...): such a name is refused rather than given
// data of another format.
bool namesUnwrittenFormat(const std::filesystem::path& output);

// The format a file named `output` is written in: the one its extension
// names, WAV for any other.
inline OutputFormat outputFormatOf(const std::filesystem::path& output)
{
    return formatNamedBy(output).value_or(OutputFormat::Wav);
}

// How much a lossy format keeps, in a few named steps: each format's own
// settings for them are in the table of encoders (output/encoded_output.cpp).
enum class Quality {
    Small,  // smaller files; fine for speech and a car
    High,   // what a careful listener picks: the default
    Best,   // as close to the source as the format goes
};

struct QualityInfo {
    Quality quality;
    std::string_view name;  // as the command line takes it: "small", "high", "best"
};
std::span<const QualityInfo> qualities();
std::optional<Quality> qualityCalled(std::string_view name);
inline constexpr Quality kDefaultQuality = Quality::High;

// Whether the file at `output` is an output of one of these formats (by its
// name's extension) left incomplete: by a crash or a power cut before its
// data reached the disk, or by a program that stopped in the middle. Such a
// file is converted again rather than kept as "already there". Only a file
// that is empty or all zeros, or one that carries Sorvane's own mark (see
// output/mark.h) and fails its format's check, is taken for one: every
// other file is its owner's, whole or not. False when there is nothing
// there, it cannot be read, or its name is of no format.
bool isIncompleteOutput(const std::filesystem::path& output);
bool isIncompleteOutput(platform::InputFile& file, OutputFormat format);

}  // namespace sorvane
