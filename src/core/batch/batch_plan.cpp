#include "batch/batch_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "batch/name_key.h"
#include "batch/naming.h"
#include "output/formats.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

namespace sorvane::batch {

namespace {

// The tag of an OMA file; none for one that cannot be read or is no OMA file
// (its conversion says why).
Tags tagsOf(const std::filesystem::path& input)
{
    platform::InputFile in(input);
    if (!in.valid())
        return {};
    const oma::Layout layout = oma::readLayout(in);
    return layout.readable() ? oma::readTags(in, layout.headerOffset()) : Tags{};
}

}  // namespace

std::filesystem::path outputName(const std::filesystem::path& input, const std::filesystem::path& folder,
                                 OutputFormat format)
{
    return folder / std::filesystem::path(input.filename()).replace_extension(extensionOf(format));
}

bool InputSet::insert(const std::filesystem::path& input)
{
    if (const std::optional<platform::FileId> id = platform::fileIdOf(input)) {
        if (std::find(ids_.begin(), ids_.end(), *id) != ids_.end())
            return false;
        ids_.push_back(*id);
        return true;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(input, error).lexically_normal();
    if (std::find(paths_.begin(), paths_.end(), absolute) != paths_.end())
        return false;
    paths_.push_back(absolute);
    return true;
}

Plan plan(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& folder,
          const Options& options)
{
    std::vector<Source> sources;
    for (const std::filesystem::path& input : inputs)
        sources.push_back({input, {}});
    return plan(sources, folder, options);
}

FolderContents omaFilesUnder(const std::filesystem::path& folder)
{
    FolderContents found;
    std::vector<std::filesystem::path> toVisit{folder};
    while (!toVisit.empty()) {
        const std::filesystem::path visiting = std::move(toVisit.back());
        toVisit.pop_back();
        std::error_code error;
        std::filesystem::directory_iterator it(visiting, error), end;
        for (; !error && it != end; it.increment(error)) {
            std::error_code ignored;  // an entry that cannot be examined is no OMA file
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                toVisit.push_back(it->path());
            } else if (it->is_regular_file(ignored) && oma::hasOmaExtension(it->path())) {
                std::filesystem::path subfolder = visiting.lexically_relative(folder);
                if (subfolder == ".")
                    subfolder.clear();
                found.files.push_back({it->path(), std::move(subfolder)});
            }
        }
        if (error)
            found.skipped.push_back({visiting, error});
    }
    std::sort(found.files.begin(), found.files.end(), [](const Source& a, const Source& b) { return a.file < b.file; });
    std::sort(found.skipped.begin(), found.skipped.end(),
              [](const SkippedFolder& a, const SkippedFolder& b) { return a.folder < b.folder; });
    return found;
}

std::string outputKey(const Plan& plan, const std::filesystem::path& output)
{
    const std::u8string normal = output.lexically_normal().u8string();
    std::string key(normal.begin(), normal.end());
    return plan.foldCase ? nameKey(key) : key;
}

Plan plan(const std::vector<Source>& sources, const std::filesystem::path& folder, const Options& options)
{
    Plan result;
    result.replaceExisting = options.replaceExisting;
    result.foldCase = options.foldCase;
    const auto keyOf = [&result](const std::filesystem::path& output) { return outputKey(result, output); };
    InputSet met;
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const Source& source = sources[index];
        if (!met.insert(source.file))
            continue;  // the same file again: once is enough
        Entry entry;
        entry.source = index;
        entry.input = source.file;
        const std::filesystem::path outputFolder = options.besideSources   ? source.file.parent_path()
                                                   : source.subfolder.empty() ? folder
                                                                              : folder / source.subfolder;
        entry.output = options.namePattern
                           ? outputFolder / nameFromTags(*options.namePattern, tagsOf(source.file), source.file,
                                                         options.translate, extensionOf(options.format))
                           : outputName(source.file, outputFolder, options.format);
        // A longer extension than the input's ("a.oma" to "a.flac") must still fit a name.
        entry.output.replace_filename(fitFileName(entry.output.filename()));
        result.entries.push_back(std::move(entry));
    }

    // A name another input of the batch has already is numbered, as a file
    // manager numbers a copy: "01 (2).wav". No number makes a name that any
    // input has of its own, so a run again gives every file the same name.
    std::set<std::string> ownNames;
    for (const Entry& entry : result.entries)
        ownNames.insert(keyOf(entry.output));
    std::map<std::string, std::size_t> claimed;  // output name to its entry
    for (std::size_t index = 0; index < result.entries.size(); ++index) {
        Entry& entry = result.entries[index];
        const auto [it, fresh] = claimed.emplace(keyOf(entry.output), index);
        if (fresh)
            continue;
        entry.clashesWith = result.entries[it->second].input;
        entry.clashesWithEntry = it->second;
        for (unsigned number = 2;; ++number) {
            std::filesystem::path numbered = numberedName(entry.output, number);
            std::string key = keyOf(numbered);
            if (!ownNames.count(key) && claimed.emplace(std::move(key), index).second) {
                entry.output = std::move(numbered);
                break;
            }
        }
    }

    for (Entry& entry : result.entries) {
        // Only a file known to be there is skipped: when the folder cannot be
        // searched, the conversion tries and says what went wrong.
        std::error_code error;
        const auto status = std::filesystem::symlink_status(entry.output, error);
        const bool there = !error && std::filesystem::exists(status);
        entry.replacesIncomplete = there && !options.replaceExisting && isIncompleteOutput(entry.output);
        entry.skipExisting = there && !options.replaceExisting && !entry.replacesIncomplete;
    }
    return result;
}

}  // namespace sorvane::batch
