// Planning a batch: which file each input becomes, refusing two inputs that
// would meet in one output before anything is written, and which outputs
// already exist. Shared by every front end that converts many files.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace sorvane::batch {

struct Entry {
    std::filesystem::path input;
    std::filesystem::path output;
    // An output is already there and replacing was not asked for: left alone.
    bool skipExisting = false;
};

// Two inputs that would be written to one file.
struct Clash {
    std::filesystem::path first;
    std::filesystem::path second;
    std::filesystem::path output;
};

struct Plan {
    std::vector<Entry> entries;
    std::optional<Clash> clash;  // when set, nothing may be converted
};

// One input, and the sub-folder of the destination its output goes to
// (empty: the destination itself).
struct Source {
    std::filesystem::path file;
    std::filesystem::path subfolder;
};

struct Options {
    bool replaceExisting = false;
    // Whether the destination tells names apart by case; by default what its
    // file system does (see platform::foldsCase).
    std::optional<bool> foldCase;
};

// The output of `input` in `folder`: its name with the last extension
// replaced by ".wav" ("track.01.OMA" becomes "track.01.wav").
std::filesystem::path outputName(const std::filesystem::path& input, const std::filesystem::path& folder);

Plan plan(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& folder,
          const Options& options = {});
Plan plan(const std::vector<Source>& sources, const std::filesystem::path& folder, const Options& options = {});

// A folder whose files could not be listed, and why.
struct SkippedFolder {
    std::filesystem::path folder;
    std::error_code error;
};

struct FolderContents {
    std::vector<Source> files;
    std::vector<SkippedFolder> skipped;
};

// The OMA files (by extension, in any case) under `folder` and its
// sub-folders, in name order, each with its sub-folder below `folder`. A
// folder that cannot be read is passed over and named in `skipped`; the
// walk goes on with the others. Links to folders are not followed.
FolderContents omaFilesUnder(const std::filesystem::path& folder);

}  // namespace sorvane::batch
