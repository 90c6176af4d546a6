#include "batch/batch_plan.h"

#include <algorithm>
#include <map>
#include <string>
#include <system_error>

#include "batch/naming.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

namespace sorvane::batch {

namespace {

// How a name is compared where case does not tell names apart. Letters of
// the ASCII range only: the Japanese names this program mostly sees have no
// case, and a wider folding could call different files one.
std::filesystem::path::string_type folded(std::filesystem::path::string_type name)
{
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<std::filesystem::path::value_type>(c - 'A' + 'a');
    return name;
}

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
            } else if (it->is_regular_file(ignored) &&
                       folded(it->path().extension().native()) == std::filesystem::path(".oma").native()) {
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

Plan plan(const std::vector<Source>& sources, const std::filesystem::path& folder, const Options& options)
{
    const bool foldCase = options.foldCase.value_or(platform::foldsCase(folder));
    Plan result;
    std::map<std::filesystem::path::string_type, std::size_t> claimed;  // output name to its first entry
    InputSet met;
    for (const Source& source : sources) {
        const std::filesystem::path& input = source.file;
        if (!met.insert(input))
            continue;  // the same file again: once is enough

        Entry entry;
        entry.input = input;
        entry.output = options.namePattern
                           ? folder / nameFromTags(*options.namePattern, tagsOf(input), input, options.translate)
                                          .concat(extensionOf(options.format))
                           : outputName(input, source.subfolder.empty() ? folder : folder / source.subfolder,
                                        options.format);
        auto key = entry.output.lexically_normal().native();
        if (foldCase)
            key = folded(std::move(key));
        const auto [it, fresh] = claimed.emplace(key, result.entries.size());
        if (!fresh) {
            Entry& first = result.entries[it->second];
            entry.clashesWith = first.input;
            if (!first.clashesWith)
                first.clashesWith = input;
        }
        // Only a file known to be there is skipped: when the folder cannot be
        // searched, the conversion tries and says what went wrong.
        std::error_code error;
        const auto status = std::filesystem::symlink_status(entry.output, error);
        entry.skipExisting = !options.replaceExisting && !error && std::filesystem::exists(status);
        result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace sorvane::batch
