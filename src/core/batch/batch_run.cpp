#include "batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "convert/conv_to_wav.h"
#include "convert/gains.h"
#include "oma/oma_reader.h"
#include "output/output_file.h"
#include "platform/platform_file.h"
#include "verify/output_check.h"

namespace sorvane::batch {

namespace {

// Whether a folder's name says it holds one disc of an album: "Disc 2",
// "disk_1", "CD2", "CD 03", "ディスク 2", "(Disc 1)", "Disc 2 - Live".
bool isDiscFolder(const std::filesystem::path& folder)
{
    const std::u8string name8 = folder.filename().u8string();
    std::string_view name(reinterpret_cast<const char*>(name8.data()), name8.size());
    if (name.starts_with('(') || name.starts_with('['))
        name.remove_prefix(1);
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string_view rest = lower;
    bool word = false;
    for (const std::string_view prefix : {"disc", "disk", "cd", "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF"}) {
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            word = true;
            break;
        }
    }
    if (!word)
        return false;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '_' || rest.front() == '-' || rest.front() == '.'))
        rest.remove_prefix(1);
    // A number, in ASCII digits or full-width ones (U+FF10 to U+FF19).
    std::size_t digits = 0;
    for (;;) {
        if (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            rest.remove_prefix(1);
        } else if (rest.size() >= 3 && rest.substr(0, 2) == "\xEF\xBC" && rest[2] >= '\x90' && rest[2] <= '\x99') {
            rest.remove_prefix(3);
        } else {
            break;
        }
        ++digits;
    }
    // After it, nothing but what ends the name or sets off more words.
    return digits > 0 && (rest.empty() || rest.front() == ' ' || rest.front() == ')' || rest.front() == ']' ||
                          rest.front() == '-' || rest.front() == '_');
}

// The folder whose files make one album with `input`: its own, or, for a
// disc's folder, the one above it.
std::filesystem::path albumFolderOf(const std::filesystem::path& input)
{
    const std::filesystem::path folder = input.parent_path();
    return isDiscFolder(folder) && folder.has_parent_path() ? folder.parent_path() : folder;
}

class BatchRun {
public:
    BatchRun(const Plan& plan, const RunOptions& options, unsigned workers)
        : plan_(plan), options_(options), results_(plan.entries.size()), finished_(plan.entries.size(), false),
          workers_(workers), inFlight_(std::make_unique<std::atomic<std::uint64_t>[]>(workers))
    {
        converting_ = workers;
        // The inputs' sizes as they are now: the bar's measure, and which files are small.
        sizes_.reserve(plan_.entries.size());
        for (const Entry& entry : plan_.entries) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(entry.input, error);
            sizes_.push_back(error ? 0 : size);
            total_ += sizes_.back();
        }
        for (const Entry& entry : plan_.entries) {
            plannedNames_.insert(outputKey(plan_, entry.output));
            if (entry.replacesIncomplete)
                incompleteNames_.insert(outputKey(plan_, entry.output));
        }
        if (options_.gains == GainMode::Album)
            findAlbums();
        findNameGroups();
    }

    // A worker that could not be started: one fewer to wait for.
    void workerNotStarted() { leaveConverting(); }

    // One worker's loop: the files finished and waiting for their last
    // steps first (an album's values, the check), else the next entry nobody
    // has taken, until there is none or the batch is cancelled; then the
    // files that wait for others still being converted, as they come.
    void work(unsigned worker)
    {
        bool converting = true;
        for (;;) {
            if (std::optional<Unnamed> task = nextTask(!converting)) {
                completeFile(std::move(*task));
                nameWaitingOutputs();
                continue;
            }
            if (converting && convertNext(worker))
                continue;
            if (converting) {
                converting = false;
                leaveConverting();
                continue;
            }
            break;  // nothing left to convert, and no task will come
        }
        // Whatever waits goes now: no file of this worker's is to come.
        {
            std::lock_guard lock(namingLock_);
            finishing_ = true;
        }
        nameWaitingOutputs();
    }

    RunSummary summary()
    {
        RunSummary summary;
        summary.results = std::move(results_);
        for (const EntryResult& result : summary.results) {
            const bool converted = result.kind == EntryResult::Kind::Converted;
            const bool warned = converted && result.result.convertedWithAWarning();
            summary.warned += warned;
            summary.converted += converted && result.result.outcome == ConvOutcome::Done && !warned;
            summary.skipped += result.kind == EntryResult::Kind::SkippedExisting;
            if (converted && result.result.outcome == ConvOutcome::Done)
                summary.soundSeconds += result.result.soundSeconds;
            const bool copyProtected = converted && result.result.detail == ConvDetail::CopyProtected;
            summary.copyProtected += copyProtected;
            summary.failed += converted && !copyProtected && result.result.outcome != ConvOutcome::Done &&
                              result.result.outcome != ConvOutcome::Cancelled;
        }
        summary.cancelled = cancelled();
        summary.checked = options_.verify;
        summary.ownValuesInstead = ownValuesInstead_;
        return summary;
    }

private:
    // A finished output that has no name yet.
    struct Unnamed {
        std::size_t index;
        EntryResult result;
        std::unique_ptr<output::OutputFile> file;
        std::uint64_t device = 0;
        bool watched = true;      // its data made durable with its file system's (see watchFileSystemOf)
        std::unique_ptr<gains::Measured> loudness;  // with an album's values to come
        std::unique_ptr<verify::Expected> check;    // its check, once those are in
        std::optional<Loudness> album;              // the album's values, once known
        bool closed = false;      // waiting without a descriptor (OutputFile::closeUntilNeeded)
        bool replacing = false;   // another file had its name
    };

    // The files of one album (GainMode::Album): those of one folder (a disc's
    // folder counting as its parent) with one album title, or, without an
    // album title, the folder's. Its files wait, measured but unnamed, for
    // the last one; then each gets the album's values. An album that cannot
    // be whole (a file failed, skipped or not started) leaves its files with
    // their own values.
    struct Album {
        std::size_t remaining = 0;  // entries not done yet
        bool whole = true;
        std::vector<Unnamed> held;
    };

    // Entries that came to one name, the first with the plan's name and the
    // others numbered after it: their names are settled once all are done,
    // so that one converted without a warning takes the plan's first.
    struct NameGroup {
        std::size_t remaining = 0;
        std::vector<std::size_t> members;  // in the plan's order, the first holding the plan's name
        std::vector<Unnamed> done;
    };

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void findAlbums()
    {
        std::map<std::pair<std::string, std::filesystem::path>, std::size_t> found;
        albumOf_.reserve(plan_.entries.size());
        for (const Entry& entry : plan_.entries) {
            std::pair<std::string, std::filesystem::path> key{{}, albumFolderOf(entry.input)};
            if (platform::InputFile in(entry.input); in.valid())
                if (const oma::Layout layout = oma::readLayout(in); layout.readable())
                    key.first = oma::readTags(in, layout.headerOffset()).album;
            const auto [at, added] = found.try_emplace(std::move(key), albums_.size());
            if (added)
                albums_.emplace_back();
            ++albums_[at->second].remaining;
            albumOf_.push_back(at->second);
        }
    }

    void findNameGroups()
    {
        groupOf_.assign(plan_.entries.size(), kNone);
        std::map<std::size_t, std::size_t> groupOfFirst;
        for (std::size_t index = 0; index < plan_.entries.size(); ++index) {
            const std::optional<std::size_t> first = plan_.entries[index].clashesWithEntry;
            if (!first)
                continue;
            const auto [at, added] = groupOfFirst.try_emplace(*first, nameGroups_.size());
            if (added) {
                nameGroups_.emplace_back();
                nameGroups_.back().members.push_back(*first);
                groupOf_[*first] = at->second;
            }
            nameGroups_[at->second].members.push_back(index);
            groupOf_[index] = at->second;
        }
        for (NameGroup& group : nameGroups_)
            group.remaining = group.members.size();
    }

    // What the output at `name` (an entry's planned one) may replace there.
    output::Naming namingFor(const std::filesystem::path& name) const
    {
        output::Naming naming;
        naming.existing = output::ExistingFile::Keep;
        if (plan_.replaceExisting)
            naming.existing = output::ExistingFile::Replace;
        else if (incompleteNames_.count(outputKey(plan_, name)) > 0)
            naming.existing = output::ExistingFile::ReplaceIfIncomplete;
        // A numbered name is never one the plan gives another entry.
        naming.reserved = [this](const std::filesystem::path& numbered) {
            return plannedNames_.count(outputKey(plan_, numbered)) > 0;
        };
        return naming;
    }

    // Converts the next entry; false when there is none or the batch is cancelled.
    bool convertNext(unsigned worker)
    {
        if (cancelled())
            return false;
        const std::size_t index = next_.fetch_add(1);
        if (index >= plan_.entries.size())
            return false;
        const Entry& entry = plan_.entries[index];
        EntryResult result;
        result.output = entry.output;
        result.clashesWith = entry.clashesWith;
        HandedOver unnamed;
        bool watched = false;
        if (entry.skipExisting) {
            result.kind = EntryResult::Kind::SkippedExisting;
        } else {
            if (options_.onStart) {
                std::lock_guard lock(callbackLock_);
                options_.onStart(index);
            }
            makeFolderFor(entry.output);
            result.kind = EntryResult::Kind::Converted;
            ConvOptions conversion = conversionOptions(worker, index);
            watched = watchFileSystemOf(entry.output.parent_path());
            if (watched || !albums_.empty() || groupOf_[index] != kNone)
                conversion.handOver = [&unnamed](HandedOver finished) { unnamed = std::move(finished); };
            // Checked once its file system is flushed with the others' (nameGroup).
            conversion.checkAfterFlush = watched;
            result.result = convertOma(entry.input, entry.output, conversion);
            if (!result.result.savedAs.empty())
                result.output = result.result.savedAs;
            if (!unnamed.file)
                releaseFolderOf(entry.output, result.result.outcome != ConvOutcome::Done);
        }
        if (options_.onProgress) {
            // A file stopped midway is not done: the bar shows what was.
            if (!(result.kind == EntryResult::Kind::Converted && result.result.outcome == ConvOutcome::Cancelled))
                finishedBytes_ += sizes_[index];
            inFlight_[worker] = 0;
        }
        // The file's end is always shown, and before its result: a front end
        // that draws both never shows a result with its bytes missing.
        reportProgress(true);
        if (!unnamed.file) {
            endedWithoutFile(index, result);
            return true;
        }
        Unnamed output{index, result, std::move(unnamed.file), deviceOf(entry.output.parent_path()), watched,
                       std::move(unnamed.loudness), std::move(unnamed.check), std::nullopt};
        if (albums_.empty()) {
            afterValues(std::move(output));
        } else {
            toAlbum(std::move(output));
        }
        waitWhileManyWaitToBeNamed();
        return true;
    }

    // An entry that ended without a file: failed, refused, skipped, stopped.
    void endedWithoutFile(std::size_t index, const EntryResult& result)
    {
        if (!albums_.empty())
            albumCannotBeWhole(index);
        finish(index, result);
        groupMemberEnded(index, std::nullopt);
    }

    // A finished file of an album: it waits for the others, or, with the
    // album's last one, they all go to get the album's values.
    void toAlbum(Unnamed output)
    {
        std::lock_guard lock(namingLock_);
        Album& album = albums_[albumOf_[output.index]];
        --album.remaining;
        if (!album.whole || !output.loudness) {
            album.whole = false;
            releaseHeld(album);
            queueTask(std::move(output));
            return;
        }
        if (album.remaining == 0) {
            album.held.push_back(std::move(output));
            releaseHeld(album);
            return;
        }
        // It waits without a descriptor: an album of any size, under any limit.
        if (!output.file->closeUntilNeeded()) {
            album.whole = false;
            ownValuesInstead_ += album.held.size() + 1;
            releaseHeld(album);
            queueTask(std::move(output));
            return;
        }
        output.closed = true;
        // Said while the naming lock keeps the album from going on: before its onDone, whoever ends the album.
        if (options_.onWaitingForAlbum) {
            std::lock_guard callbacks(callbackLock_);
            options_.onWaitingForAlbum(output.index);
        }
        album.held.push_back(std::move(output));
        // The memory its conversion used and freed lies between the small
        // pieces of those that wait: handed back now and then, so that a
        // long album's wait costs what it keeps, not what its files once used.
        if (++waitingSinceTrim_ == kWaitingBetweenTrims) {
            waitingSinceTrim_ = 0;
            platform::releaseFreedMemory();
        }
    }

    // An entry of an album ended without a file (failed, skipped, cancelled).
    void albumCannotBeWhole(std::size_t index)
    {
        std::lock_guard lock(namingLock_);
        Album& album = albums_[albumOf_[index]];
        --album.remaining;
        album.whole = false;
        releaseHeld(album);
    }

    // The album's files, waiting, go on: with the album's values where it is
    // whole and every one of them is here, with their own otherwise. Called
    // with the naming lock held.
    void releaseHeld(Album& album)
    {
        if (album.held.empty())
            return;
        if (album.whole && album.remaining == 0) {
            std::vector<const LoudnessMeter*> meters;
            for (const Unnamed& output : album.held)
                meters.push_back(output.loudness->meter.get());
            const Loudness together = LoudnessMeter::together(meters);
            for (Unnamed& output : album.held)
                output.album = together;
        }
        for (Unnamed& output : album.held)
            queueTask(std::move(output));
        album.held.clear();
    }

    // A file waiting for its last steps, for any worker. Called with the naming lock held.
    void queueTask(Unnamed output)
    {
        std::lock_guard lock(tasksLock_);
        tasks_.push_back(std::move(output));
        taskAdded_.notify_one();
    }

    // The next file waiting for its last steps; with `wait`, until one comes
    // or no worker is left converting (which none will then bring).
    std::optional<Unnamed> nextTask(bool wait)
    {
        std::unique_lock lock(tasksLock_);
        if (wait)
            taskAdded_.wait(lock, [&] { return !tasks_.empty() || converting_ == 0; });
        if (tasks_.empty())
            return std::nullopt;
        Unnamed task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }

    // A worker has converted its last file: the last one out lets go every
    // file still waiting for others that will never come (a cancelled batch's).
    void leaveConverting()
    {
        {
            std::lock_guard lock(tasksLock_);
            if (--converting_ > 0)
                return;
        }
        {
            std::lock_guard lock(namingLock_);
            for (Album& album : albums_) {
                album.whole = album.whole && album.remaining == 0;
                releaseHeld(album);
            }
        }
        // Entries never begun are done for the groups of names they belong to.
        for (std::size_t index = std::min(next_.load(), plan_.entries.size()); index < plan_.entries.size(); ++index)
            groupMemberEnded(index, std::nullopt);
        std::lock_guard lock(tasksLock_);
        taskAdded_.notify_all();
    }

    // Its album's values (where it has them) into a finished file, then its
    // check (at once, or with its file system's flush as it is named): no
    // byte of a file is written after its proof.
    void completeFile(Unnamed output)
    {
        ConvResult failure{ConvOutcome::Done};
        output::OutputFile& file = *output.file;
        if (output.closed && !file.reopen()) {
            failure = {ConvOutcome::WriteFailed, ConvDetail::None, -1, file.error()};
        } else if (output.loudness) {
            const gains::Measured& measured = *output.loudness;
            if (!gains::fill(file, measured.slots, measured.texts, measured.track, output.album.value_or(measured.track)))
                failure = {ConvOutcome::WriteFailed, ConvDetail::None, -1, file.error()};
        }
        output.closed = false;
        output.loudness.reset();  // its meter's memory goes
        // Where its file system is flushed whole, the check waits for that flush (nameGroup).
        if (failure.outcome == ConvOutcome::Done && output.check && !output.watched) {
            output.check->cancel = options_.cancel;
            const verify::Verdict verdict = verify::checkOutput(file, *output.check);
            failure = verify::resultOf(verdict, file.error());
            output.check.reset();
        } else if (failure.outcome == ConvOutcome::Done && (output.check || output.watched) && file.closeUntilNeeded()) {
            // It waits for its name (and its check) without a descriptor: the
            // workers fill an album's files faster than they are named, and
            // small files wait to share their file system's flush.
            output.closed = true;
        }
        if (failure.outcome != ConvOutcome::Done) {
            output.result.result = failure;
            output.file.reset();  // unnamed: nothing of it is left
            releaseFolderOf(plan_.entries[output.index].output, true);
            finish(output.index, output.result);
            groupMemberEnded(output.index, std::nullopt);
            return;
        }
        afterValues(std::move(output));
    }

    // A file whose every byte is written and checked goes to be named: at
    // once, or once the others of its group of names are done.
    void afterValues(Unnamed output)
    {
        // Small files wait to share their file system's flush: without a descriptor.
        if (output.watched && !output.closed && output.file->closeUntilNeeded())
            output.closed = true;
        if (groupOf_[output.index] == kNone) {
            std::lock_guard lock(namingLock_);
            addWaiting(std::move(output));
            return;
        }
        groupMemberEnded(output.index, std::move(output));
    }

    // A member of a group of names is done, with its file or without. With
    // the group's last, the names are settled: the plan's names of the
    // members that have a file go to those converted without a warning
    // first, in the plan's order, then to the others; a member without a
    // file keeps its name unused.
    void groupMemberEnded(std::size_t index, std::optional<Unnamed> output)
    {
        if (groupOf_[index] == kNone)
            return;
        std::lock_guard lock(namingLock_);
        NameGroup& group = nameGroups_[groupOf_[index]];
        if (output) {
            if (output->file->closeUntilNeeded())
                output->closed = true;
            group.done.push_back(std::move(*output));
        }
        if (--group.remaining > 0)
            return;
        std::sort(group.done.begin(), group.done.end(), [](const Unnamed& a, const Unnamed& b) { return a.index < b.index; });
        std::vector<std::filesystem::path> names;
        for (const Unnamed& done : group.done)
            names.push_back(plan_.entries[done.index].output);
        std::stable_partition(group.done.begin(), group.done.end(),
                              [](const Unnamed& done) { return !done.result.result.convertedWithAWarning(); });
        // The plan's first name is among them only when its entry has a file; then whoever takes it is named in the others' notes.
        const Entry& first = plan_.entries[group.members.front()];
        const bool firstNameUsed = !names.empty() && names.front() == first.output;
        const std::filesystem::path takenBy = firstNameUsed ? plan_.entries[group.done.front().index].input : first.input;
        for (std::size_t k = 0; k < group.done.size(); ++k) {
            Unnamed& done = group.done[k];
            done.file->retarget(names[k]);
            done.result.output = names[k];
            if (names[k] == first.output)
                done.result.clashesWith.reset();
            else
                done.result.clashesWith = takenBy;
            addWaiting(std::move(done));
        }
        group.done.clear();
    }

    static std::uint64_t deviceOf(const std::filesystem::path& folder)
    {
        const std::optional<platform::FileId> id = platform::fileIdOf(folder.empty() ? "." : folder);
        return id ? id->device : 0;
    }

    // Where the system can flush a whole file system at once, the outputs in
    // `folder` are named only once their data is durable, many at a time: a
    // crash never leaves a named output without its data, and one flush
    // serves many files. The flush is made before any output is written to
    // that file system, so that it reports every write the disk failed since.
    bool watchFileSystemOf(const std::filesystem::path& folder)
    {
        if constexpr (!platform::kFlushesFileSystems)
            return false;
        const std::uint64_t device = deviceOf(folder);
        std::lock_guard lock(namingLock_);
        for (const auto& [watched, flush] : fileSystems_)
            if (watched == device)
                return true;
        auto flush = std::make_unique<platform::FileSystemFlush>(folder.empty() ? "." : folder);
        if (!flush->valid())
            return false;
        fileSystems_.emplace_back(device, std::move(flush));
        return true;
    }

    // Names the outputs waiting for it, a group at a time: the group's data
    // flushed, then each file named, then each folder flushed; only then is
    // each file's result handed on, so that a front end never says a file is
    // there before it surely is. One worker names while the others convert;
    // what they finish meanwhile makes the next group.
    void nameWaitingOutputs()
    {
        for (;;) {
            std::vector<Unnamed> group;
            {
                std::lock_guard lock(namingLock_);
                if (naming_ || !groupReady())
                    return;
                naming_ = true;
                group.swap(waiting_);
                inNaming_ = group.size();
            }
            nameGroup(group);
            std::lock_guard lock(namingLock_);
            naming_ = false;
            inNaming_ = 0;
            named_.notify_all();
        }
    }

    // A file to be named, for the next group; its group waits from its first.
    // Called with the naming lock held.
    void addWaiting(Unnamed output)
    {
        if (waiting_.empty())
            firstWaiting_ = std::chrono::steady_clock::now();
        waiting_.push_back(std::move(output));
    }

    // Whether the files waiting make a group to be named now. Small files
    // come faster than a file system flushes: they share a flush, waiting
    // while the next file to begin is a small one too, up to a count and a
    // moment. Before a large file, or once nothing more will begin, or as
    // many hold a descriptor as there are workers, they go at once: no file
    // waits for a long conversion. Called with the naming lock held.
    bool groupReady() const
    {
        if (waiting_.empty())
            return false;
        // (A file whose file system is not flushed whole flushes itself: it has nothing to wait for.)
        const bool flushesItself =
            std::any_of(waiting_.begin(), waiting_.end(), [](const Unnamed& output) { return !output.watched; });
        if (finishing_ || cancelled() || flushesItself || !nextIsSmall() || waiting_.size() >= kFilesFlushedTogether ||
            openWaiting() >= workers_)
            return true;
        return std::chrono::steady_clock::now() - firstWaiting_ >= kLongestWaitForAFlush;
    }

    // Whether a file is still to begin, and a small one (soon converted).
    bool nextIsSmall() const
    {
        const std::size_t next = next_.load();
        if (next >= plan_.entries.size())
            return false;
        return sizes_[next] < kSmallFile;
    }

    // The files waiting to be named that hold a descriptor.
    std::size_t openWaiting() const
    {
        return static_cast<std::size_t>(
            std::count_if(waiting_.begin(), waiting_.end(), [](const Unnamed& output) { return !output.closed; }));
    }

    // A file waiting for its name may hold its descriptor, which the workers'
    // count leaves room for one of each, and the naming should keep up with
    // the converting: where as many wait as there are workers (a slow disk's
    // flushes, or their checks, holding the naming back), a worker names them,
    // or waits for the one that does, before it begins another file. Small
    // files gathering for one flush do not wait so.
    void waitWhileManyWaitToBeNamed()
    {
        for (;;) {
            nameWaitingOutputs();
            std::unique_lock lock(namingLock_);
            if (waiting_.size() + inNaming_ < workers_ || !groupReady())
                return;
            if (!naming_)
                continue;  // nobody names them: this worker does
            named_.wait(lock);
        }
    }

    void nameGroup(std::vector<Unnamed>& group)
    {
        auto fail = [](Unnamed& output, int error) {
            output.result.result = ConvResult{ConvOutcome::WriteFailed};
            output.result.result.systemError = error;
            output.file.reset();  // unnamed: nothing of it is left
        };
        // The data, each file system's in one flush. A failure is every file's there.
        std::vector<std::pair<std::uint64_t, platform::FileSystemFlush*>> fileSystems;
        {
            std::lock_guard lock(namingLock_);
            for (const auto& [device, flush] : fileSystems_)
                fileSystems.emplace_back(device, flush.get());
        }
        for (const auto& fileSystem : fileSystems) {
            const std::uint64_t device = fileSystem.first;
            const auto flushedHere = [&](const Unnamed& output) { return output.file && output.watched && output.device == device; };
            if (std::none_of(group.begin(), group.end(), flushedHere))
                continue;
            if (!fileSystem.second->flush())
                for (Unnamed& output : group)
                    if (flushedHere(output))
                        fail(output, fileSystem.second->error());
        }
        // The names; then each folder, so that the names too are on the disk.
        // (A file of a file system not flushed whole has its data, its name
        // and its folder flushed by itself.) A name taken meanwhile by a file
        // the plan does not replace gives the output a numbered one.
        for (Unnamed& output : group) {
            if (!output.file)
                continue;
            if (output.closed && !output.file->reopen()) {
                fail(output, output.file->error());
                continue;
            }
            output.closed = false;
            // Its check, its data on the disk with its file system's: read back
            // past the cache before it takes its name. (One file at a time, as
            // each is named: the files of a long album wait without descriptors.)
            if (output.check) {
                output.check->cancel = options_.cancel;
                output.check->flushedAlready = output.watched;
                const verify::Verdict verdict = verify::checkOutput(*output.file, *output.check);
                output.check.reset();
                if (verdict != verify::Verdict::Good) {
                    output.result.result = verify::resultOf(verdict, output.file->error());
                    output.file.reset();  // unnamed: nothing of it is left
                    continue;
                }
            }
            const std::filesystem::path assigned = output.file->target();
            std::error_code ignored;
            const bool there = std::filesystem::exists(std::filesystem::symlink_status(assigned, ignored));
            if (!output.file->commit(namingFor(assigned), !output.watched)) {
                fail(output, output.file->error());
                continue;
            }
            output.replacing = there && output.file->target() == assigned;
            if (output.file->target() != assigned) {
                output.result.result.savedAs = output.file->target();
                output.result.output = output.file->target();
            }
        }
        std::vector<std::filesystem::path> flushed;
        for (const Unnamed& output : group) {
            if (!output.file || !output.watched)
                continue;
            const std::filesystem::path folder = output.file->target().parent_path();
            if (std::find(flushed.begin(), flushed.end(), folder) != flushed.end())
                continue;
            flushed.push_back(folder);
            int error = 0;
            if (platform::flushFolder(folder, error))
                continue;
            // The names there may be lost: the new ones go again, and the disk's failure is theirs.
            for (Unnamed& other : group) {
                if (!other.file || !other.watched || other.file->target().parent_path() != folder)
                    continue;
                std::error_code ignored;
                if (!other.replacing)
                    std::filesystem::remove(other.file->target(), ignored);
                fail(other, error);
            }
        }
        for (Unnamed& output : group) {
            const Entry& entry = plan_.entries[output.index];
            releaseFolderOf(entry.output, output.result.result.outcome != ConvOutcome::Done);
            finish(output.index, output.result);
        }
    }

    // Makes the folders `output` goes into that are not there yet (a kept
    // sub-folder, an artist's and an album's, the destination itself) and
    // notes them as the batch's own. One that cannot be made fails the
    // file's conversion, which says so. In a folder that was there, what
    // killed runs left goes first, once.
    void makeFolderFor(const std::filesystem::path& output)
    {
        const std::filesystem::path folder = output.parent_path();
        std::lock_guard lock(foldersLock_);
        foldersInUse_.push_back(folder);
        std::vector<std::filesystem::path> missing;
        std::error_code error;
        for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error) && !error;
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path())
                break;
        }
        if (missing.empty() && foldersCleared_.insert(folder).second)
            platform::removeAbandonedTemporaryFiles(folder);
        std::filesystem::create_directories(folder, error);
        for (const std::filesystem::path& made : missing)
            if (std::filesystem::is_directory(made, error))
                foldersMade_.push_back(made);
    }

    // After a file's conversion: for a file that failed or was stopped, the
    // folders the batch made on its way go again where they are empty and
    // no other file is being written below them. Whichever file of a folder
    // ends last removes it, whoever made it.
    void releaseFolderOf(const std::filesystem::path& output, bool failed)
    {
        const std::filesystem::path folder = output.parent_path();
        std::lock_guard lock(foldersLock_);
        const auto used = std::find(foldersInUse_.begin(), foldersInUse_.end(), folder);
        if (used == foldersInUse_.end())
            return;
        foldersInUse_.erase(used);
        if (!failed)
            return;
        for (std::filesystem::path at = folder;
             std::find(foldersMade_.begin(), foldersMade_.end(), at) != foldersMade_.end(); at = at.parent_path()) {
            const bool inUse = std::any_of(foldersInUse_.begin(), foldersInUse_.end(), [&](const std::filesystem::path& usedFolder) {
                return std::mismatch(at.begin(), at.end(), usedFolder.begin(), usedFolder.end()).first == at.end();
            });
            std::error_code ignored;
            if (inUse || !std::filesystem::remove(at, ignored))  // removes only an empty folder
                return;
            if (at == at.parent_path())
                return;
        }
    }

    bool cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }

    ConvOptions conversionOptions(unsigned worker, std::size_t index)
    {
        ConvOptions conversion;
        conversion.format = options_.format;
        conversion.quality = options_.quality;
        conversion.writeTags = options_.writeTags;
        conversion.gains = options_.gains;
        conversion.gainsAsked = options_.gainsAsked;
        conversion.verify = options_.verify;
        conversion.cancel = options_.cancel;
        conversion.naming = namingFor(plan_.entries[index].output);
        if (options_.onProgress)
            // The conversion's own measure of its work, scaled to this file's share of the batch.
            conversion.onProgress = [this, worker, size = sizes_[index]](std::uint64_t done, std::uint64_t total) {
                const double share = total ? std::min(1.0, double(done) / double(total)) : 0.0;
                inFlight_[worker] = static_cast<std::uint64_t>(share * double(size));
                reportProgress(false);
            };
        return conversion;
    }

    // Records an entry's result, then hands over every result that is next in
    // the plan's order.
    void finish(std::size_t index, const EntryResult& result)
    {
        std::lock_guard lock(callbackLock_);
        results_[index] = result;
        finished_[index] = true;
        if (options_.onDone)
            options_.onDone(index, result);
        for (; nextToReport_ < finished_.size() && finished_[nextToReport_]; ++nextToReport_)
            if (options_.onResult)
                options_.onResult(nextToReport_, results_[nextToReport_]);
    }

    // Progress within a file is advisory: a worker that finds another one
    // reporting goes on with its work. A file's end waits its turn.
    void reportProgress(bool wait)
    {
        if (!options_.onProgress)
            return;
        std::unique_lock lock(callbackLock_, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        std::uint64_t done = finishedBytes_;
        for (unsigned worker = 0; worker < workers_; ++worker)
            done += inFlight_[worker];
        // Never backwards (a file's bytes move from in flight to finished), never past the end.
        reported_ = std::max(reported_, std::min(done, total_));
        options_.onProgress(reported_, total_);
    }

    const Plan& plan_;
    const RunOptions& options_;
    std::atomic<std::size_t> next_ = 0;
    std::set<std::string> plannedNames_;     // every entry's output (outputKey)
    std::set<std::string> incompleteNames_;  // those where an incomplete output is replaced

    std::mutex foldersLock_;  // guards what follows
    std::vector<std::filesystem::path> foldersInUse_;  // those of the files being converted, once for each
    std::vector<std::filesystem::path> foldersMade_;   // made by this batch, where nothing was
    std::set<std::filesystem::path> foldersCleared_;   // of what killed runs left

    std::mutex namingLock_;  // guards what follows
    std::vector<Unnamed> waiting_;
    std::chrono::steady_clock::time_point firstWaiting_{};  // when the first of them came
    std::size_t inNaming_ = 0;            // the files of the group being named
    std::condition_variable named_;       // a group is named
    std::vector<Album> albums_;           // with GainMode::Album
    std::vector<std::size_t> albumOf_;    // each entry's album
    std::vector<NameGroup> nameGroups_;
    std::vector<std::size_t> groupOf_;    // each entry's group of names, or kNone
    std::size_t ownValuesInstead_ = 0;
    static constexpr std::size_t kWaitingBetweenTrims = 128;
    // The most files named after one flush, and the longest the first of them waits for others.
    static constexpr std::size_t kFilesFlushedTogether = 64;
    static constexpr std::chrono::milliseconds kLongestWaitForAFlush{100};
    static constexpr std::uintmax_t kSmallFile = 1 << 20;  // of input: converted in a few milliseconds
    std::size_t waitingSinceTrim_ = 0;  // files that began to wait since memory was last handed back
    bool naming_ = false;
    bool finishing_ = false;  // a worker has left: the files waiting are named at once
    std::vector<std::pair<std::uint64_t, std::unique_ptr<platform::FileSystemFlush>>> fileSystems_;

    std::mutex tasksLock_;  // guards what follows
    std::condition_variable taskAdded_;
    std::deque<Unnamed> tasks_;  // files waiting for their album's values or their check
    unsigned converting_ = 0;    // workers that may still convert a file

    std::mutex callbackLock_;  // one callback at a time; guards what follows
    std::vector<EntryResult> results_;
    std::vector<bool> finished_;
    std::size_t nextToReport_ = 0;
    std::uint64_t reported_ = 0;

    std::vector<std::uint64_t> sizes_;  // each input's, as the batch began
    std::uint64_t total_ = 0;
    std::atomic<std::uint64_t> finishedBytes_ = 0;
    const unsigned workers_;  // at most; a worker that could not be started leaves its slot at 0
    std::unique_ptr<std::atomic<std::uint64_t>[]> inFlight_;  // each worker's file, its share done
};

// Files a conversion holds open at once (its input and its output), with
// room for one more; and those kept for the rest of the program.
constexpr std::size_t kFilesPerWorker = 3;
constexpr std::size_t kFilesKeptAside = 8;

// The number of workers `jobs` asks for on this machine (0: the cores the
// process may use), no more than the files the process may still open
// allow: fewer workers, not failed files, when the limit is low (ulimit -n).
unsigned workerCount(unsigned jobs)
{
    const unsigned asked = jobs > 0 ? jobs : platform::processorsAvailable();
    const std::size_t available = platform::openFilesAvailable();
    const std::size_t room = available > kFilesKeptAside ? (available - kFilesKeptAside) / kFilesPerWorker : 0;
    return static_cast<unsigned>(std::clamp<std::size_t>(room, 1, asked));
}

}  // namespace

RunSummary run(const Plan& plan, const RunOptions& options)
{
    // No more workers than files to convert: a skipped file costs nothing.
    const std::size_t toConvert = static_cast<std::size_t>(std::count_if(
        plan.entries.begin(), plan.entries.end(), [](const Entry& entry) { return !entry.skipExisting; }));
    const unsigned workers =
        static_cast<unsigned>(std::clamp<std::size_t>(toConvert, 1, workerCount(options.jobs)));

    const auto began = std::chrono::steady_clock::now();
    BatchRun batch(plan, options, workers);
    std::vector<std::thread> threads;
    unsigned started = 1;
    for (unsigned worker = 1; worker < workers; ++worker, ++started) {
        try {
            threads.push_back(platform::startWorkerThread([&batch, worker] { batch.work(worker); }));
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those there are do the work
        }
    }
    for (; started < workers; ++started)
        batch.workerNotStarted();
    // The calling thread is a worker too.
    batch.work(0);
    for (std::thread& thread : threads)
        thread.join();
    RunSummary summary = batch.summary();
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return summary;
}

}  // namespace sorvane::batch
