// Planning a batch: which file each input becomes, each input once however
// often it was given, inputs that would meet in one output given numbered
// names before anything is written, and which outputs already exist. Shared
// by every front end that converts many files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "convert/conv_options.h"
#include "platform/platform_file.h"
#include "texts/texts.h"

namespace sorvane::batch {

struct Entry {
    // Which of the sources given to plan() this is.
    std::size_t source = 0;
    std::filesystem::path input;
    std::filesystem::path output;
    // An output is already there and replacing was not asked for: left alone.
    bool skipExisting = false;
    // An output is there but incomplete (see isIncompleteOutput): it is
    // converted again, replacing it, and the front ends say so.
    bool replacesIncomplete = false;
    // The input that has this entry's name already: `output` is numbered,
    // "01 (2).wav", and the front ends say so and name that input.
    std::optional<std::filesystem::path> clashesWith;
    // That input's entry (see Plan::entries): the one whose name this entry's is numbered after.
    std::optional<std::size_t> clashesWithEntry;
};

struct Plan {
    std::vector<Entry> entries;  // in the order given, each input once
    // Whether outputs already there are replaced (Options::replaceExisting),
    // also those that come while the batch runs.
    bool replaceExisting = false;
    // Whether names apart only by case are one name (Options::foldCase).
    bool foldCase = true;
};

// One input, and the sub-folder of the destination its output goes to
// (empty: the destination itself).
struct Source {
    std::filesystem::path file;
    std::filesystem::path subfolder;
};

struct Options {
    bool replaceExisting = false;
    // What the outputs are, and so their extension.
    OutputFormat format = OutputFormat::Wav;
    // Whether names apart only by case (or by the spelling of an accent) are
    // one name. By default they are, whatever the destination's own disk
    // does: a library is copied to NTFS and exFAT disks, where "Été.wav"
    // would replace "été.wav" (see name_key.h).
    bool foldCase = true;
    // Each output in its input's own folder, as the converters people know
    // offer: the folder given to plan() is not used, nor the sub-folders kept.
    bool besideSources = false;
    // Outputs named from each input's tag by this pattern (see naming.h)
    // instead of after the input, below the sub-folder kept, if any.
    std::optional<std::string> namePattern;
    // The words for missing tags ("不明なアーティスト"), in the user's language.
    texts::Translate translate = texts::untranslated;
};

// What makes two outputs' names one name in `plan` (its case folded, where
// the plan folds case): a key to compare them by.
std::string outputKey(const Plan& plan, const std::filesystem::path& output);

// The output of `input` in `folder`: its name with the last extension
// replaced by the format's (".wav": "track.01.OMA" becomes "track.01.wav").
std::filesystem::path outputName(const std::filesystem::path& input, const std::filesystem::path& folder,
                                 OutputFormat format = OutputFormat::Wav);

// The inputs met so far, each known by its identity (or, where the system
// cannot tell one, its absolute path): the same file by another path, a
// spelling or a link is the same input.
class InputSet {
public:
    // False when `input` is one already met.
    bool insert(const std::filesystem::path& input);

private:
    std::vector<platform::FileId> ids_;
    std::vector<std::filesystem::path> paths_;
};

// A file given more than once (by the same path, another spelling or a link
// to it) is planned once, where it was first given.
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

// The OMA files (by extension, in any case: .oma, and .aa3 and .omg from
// older software) under `folder` and its sub-folders, in name order, each
// with its sub-folder below `folder`. A
// folder that cannot be read is passed over and named in `skipped`; the
// walk goes on with the others. Links to folders are not followed.
FolderContents omaFilesUnder(const std::filesystem::path& folder);

}  // namespace sorvane::batch
