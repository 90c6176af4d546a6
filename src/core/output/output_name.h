// The names an output may take: fitted to what every disk takes, and
// numbered where another file has the name ("a (2).flac", as file managers
// number a copy). One rule for the batch's planned clashes and for a name
// found taken when a finished output is to take it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace sorvane::output {

// What may become of a file found at an output's name when the finished
// output is to take it. Whatever it may not replace keeps its name: the
// output takes the first free numbered name beside it ("a (2).flac").
enum class ExistingFile {
    ReplaceWhatWasThere,  // the file that was there when the output was begun (whose replacing was asked), not one that came since
    Replace,              // whatever is there (--force, the overwrite box)
    ReplaceIfIncomplete,  // only an incomplete output of Sorvane's own (see isIncompleteOutput)
    Keep,                 // nothing
};

struct Naming {
    ExistingFile existing = ExistingFile::ReplaceWhatWasThere;
    // Names the output may not take although nothing is at them yet: a batch's other outputs.
    std::function<bool(const std::filesystem::path&)> reserved{};
};

// The longest name most file systems take, in bytes of UTF-8 (ext4, XFS and
// Btrfs count bytes; NTFS, exFAT and APFS count 255 UTF-16 units or
// characters, never fewer than the bytes).
inline constexpr std::size_t kMostBytesInAName = 255;

// `text` without its last character (not its last byte).
void dropLastCharacter(std::string& text);

// The file name `name` (no folder) with `beforeExtension` put before its
// extension (a clash's " (2)"), no longer than kMostBytesInAName: its stem
// shortened from the end, on a character boundary, where it must.
std::filesystem::path fitFileName(const std::filesystem::path& name, std::string_view beforeExtension = {});

// `path` with its file name numbered: "dir/a.flac" as "dir/a (2).flac" for 2.
std::filesystem::path numberedName(const std::filesystem::path& path, unsigned number);

}  // namespace sorvane::output
