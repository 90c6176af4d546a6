// sorvane-cli's command line: its options, its usage text and its errors.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/conv_options.h"

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSomeWithAWarning = 3;  // none failed, but some converted with a warning: files that need a look

struct Options {
    std::optional<std::filesystem::path> outputFolder;
    bool beside = false;  // --beside: each output in its source's folder, a batch as -o's
    // A batch: into a folder (-o), or beside the sources (--beside).
    bool batch() const { return outputFolder.has_value() || beside; }
    bool force = false;
    bool writeTags = true;
    std::optional<sorvane::OutputFormat> format;  // --format; without, a single OUTPUT's type follows its extension
    sorvane::Quality quality = sorvane::kDefaultQuality;  // --quality, for the lossy formats
    bool qualityGiven = false;
    // --replaygain; without, the format's default (sorvane::defaultGains): a batch
    // its files' and their albums' values, one file its own, none in WAV.
    sorvane::GainMode gains = sorvane::GainMode::Off;
    bool gainsGiven = false;
    // --verify, --no-verify; without either, batches (-o) check their files and one file does not.
    std::optional<bool> verify;
    bool keepFolders = false;
    std::optional<std::string> namePattern;  // --name: outputs named from the tags
    unsigned jobs = 0;  // one per core
    std::vector<std::filesystem::path> paths;
};


#ifdef _WIN32
// Each UTF-8 argument that wmain made, with the wide original it came from:
// the wide command line holds every file name exactly.
extern std::vector<std::pair<const char*, const wchar_t*>> wideArguments;
#endif

// Parses the command line; returns an exit status when the program is done
// with it (help, version, usage errors).
std::optional<int> parseArguments(int argc, char** argv, Options& options);

// Says what is wrong with the command line on standard error: the usage status.
int usageError(const std::string& message);
