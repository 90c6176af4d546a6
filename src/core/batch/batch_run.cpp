#include "batch/batch_run.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <tuple>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/conv_to_wav.h"
#include "convert/gains.h"
#include "oma/oma_reader.h"
#include "output/output_file.h"
#include "platform/platform_file.h"

namespace sorvane::batch {

namespace {

class BatchRun {
public:
    BatchRun(const Plan& plan, const RunOptions& options, unsigned workers)
        : plan_(plan), options_(options), results_(plan.entries.size()), finished_(plan.entries.size(), false),
          workers_(workers), inFlight_(std::make_unique<std::atomic<std::uint64_t>[]>(workers))
    {
        if (options_.onProgress) {
            // The bar's measure: the inputs' sizes as they are now.
            sizes_.reserve(plan_.entries.size());
            for (const Entry& entry : plan_.entries) {
                std::error_code error;
                const std::uintmax_t size = std::filesystem::file_size(entry.input, error);
                sizes_.push_back(error ? 0 : size);
                total_ += sizes_.back();
            }
        }
        if (options_.gains == GainMode::Album)
            findAlbums();
    }

    // Files a worker keeps open, and the room left for files that wait for
    // their album's last one: one left open of each, no more.
    void limitFilesWaiting(std::size_t perWorker, std::size_t keptAside)
    {
        const std::size_t available = platform::openFilesAvailable(), used = workers_ * perWorker + keptAside;
        heldLimit_ = available > used ? available - used : 0;
    }

    // A worker more (beside the calling thread), or one fewer that could not be started.
    void workerStarting() { ++working_; }
    void workerNotStarted() { --working_; }

    // One worker's loop: the next entry nobody has taken, until there is none
    // or the batch is cancelled; then the outputs still waiting for their names.
    void work(unsigned worker)
    {
        convertEntries(worker);
        // The last worker out names the files of albums that will not be
        // whole (a cancelled batch's), with their own values.
        if (--working_ == 0) {
            std::lock_guard lock(namingLock_);
            for (Album& album : albums_)
                releaseHeld(album);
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
            const bool copyProtected = converted && result.result.detail == ConvDetail::CopyProtected;
            summary.copyProtected += copyProtected;
            summary.failed += converted && !copyProtected && result.result.outcome != ConvOutcome::Done &&
                              result.result.outcome != ConvOutcome::Cancelled;
        }
        summary.cancelled = cancelled();
        summary.checked = options_.verify;
        return summary;
    }

private:
    // A finished output that has no name yet.
    struct Unnamed {
        std::size_t index;
        EntryResult result;
        std::unique_ptr<output::OutputFile> file;
        std::uint64_t device;
        bool watched = true;      // its data made durable with its file system's (see watchFileSystemOf)
        std::unique_ptr<gains::Measured> loudness;  // with an album's values to come
        bool replacing = false;   // another file had its name
    };

    // The files of one album (GainMode::Album): those of the batch with the
    // same album title and album artist (or artist), or, without an album
    // title, from the same folder. Its files wait, measured but unnamed, for
    // the last one; then each gets the album's values. An album that cannot
    // be whole (a file failed, skipped or not started) leaves its files with
    // their own values.
    struct Album {
        std::size_t remaining = 0;  // entries not done yet
        bool whole = true;
        std::vector<Unnamed> held;
    };

    void findAlbums()
    {
        std::map<std::tuple<std::string, std::string, std::filesystem::path>, std::size_t> found;
        albumOf_.reserve(plan_.entries.size());
        for (const Entry& entry : plan_.entries) {
            std::tuple<std::string, std::string, std::filesystem::path> key{{}, {}, entry.input.parent_path()};
            if (platform::InputFile in(entry.input); in.valid())
                if (const oma::Layout layout = oma::readLayout(in); layout.readable())
                    if (const Tags tags = oma::readTags(in, layout.headerOffset()); !tags.album.empty())
                        key = {tags.album, tags.albumArtist.empty() ? tags.artist : tags.albumArtist, {}};
            const auto [at, added] = found.try_emplace(std::move(key), albums_.size());
            if (added)
                albums_.emplace_back();
            ++albums_[at->second].remaining;
            albumOf_.push_back(at->second);
        }
    }

    void convertEntries(unsigned worker)
    {
        for (;;) {
            if (cancelled())
                return;
            const std::size_t index = next_.fetch_add(1);
            if (index >= plan_.entries.size())
                return;
            const Entry& entry = plan_.entries[index];
            EntryResult result;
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
                if (watched || !albums_.empty())
                    conversion.handOver = [&unnamed](HandedOver finished) { unnamed = std::move(finished); };
                result.result = convertOma(entry.input, entry.output, conversion);
                if (!unnamed.file)
                    releaseFolderOf(entry.output, result.result.outcome != ConvOutcome::Done);
            }
            if (!sizes_.empty()) {
                // A file stopped midway is not done: the bar shows what was.
                if (!(result.kind == EntryResult::Kind::Converted && result.result.outcome == ConvOutcome::Cancelled))
                    finishedBytes_ += sizes_[index];
                inFlight_[worker] = 0;
            }
            // The file's end is always shown, and before its result: a front end
            // that draws both never shows a result with its bytes missing.
            reportProgress(true);
            if (!unnamed.file) {
                if (!albums_.empty())
                    albumCannotBeWhole(index);
                finish(index, result);
                continue;
            }
            Unnamed output{index, result, std::move(unnamed.file), deviceOf(entry.output.parent_path()), watched,
                           std::move(unnamed.loudness)};
            if (albums_.empty()) {
                std::lock_guard lock(namingLock_);
                waiting_.push_back(std::move(output));
            } else {
                toAlbum(std::move(output));
            }
            nameWaitingOutputs();
        }
    }

    // A finished file of an album: it waits for the others, or, with the
    // album's last one, they all get the album's values and go to be named.
    void toAlbum(Unnamed output)
    {
        std::vector<Unnamed> complete;
        {
            std::lock_guard lock(namingLock_);
            Album& album = albums_[albumOf_[output.index]];
            --album.remaining;
            if (!album.whole || !output.loudness || held_ >= heldLimit_) {
                album.whole = false;
                waiting_.push_back(std::move(output));
                releaseHeld(album);
                return;
            }
            album.held.push_back(std::move(output));
            ++held_;
            if (album.remaining > 0)
                return;
            complete.swap(album.held);
            held_ -= complete.size();
        }
        fillAlbumValues(complete);
        std::lock_guard lock(namingLock_);
        for (Unnamed& done : complete)
            waiting_.push_back(std::move(done));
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

    // The album's files, waiting, go to be named with their own values. Called
    // with the naming lock held.
    void releaseHeld(Album& album)
    {
        held_ -= album.held.size();
        for (Unnamed& output : album.held)
            waiting_.push_back(std::move(output));
        album.held.clear();
    }

    // The album's loudness, from every file's, into each of them; checked
    // files read back. A file that cannot take them fails, unnamed.
    void fillAlbumValues(std::vector<Unnamed>& files)
    {
        std::vector<const LoudnessMeter*> meters;
        for (const Unnamed& output : files)
            meters.push_back(output.loudness->meter.get());
        const Loudness album = LoudnessMeter::together(meters);
        for (Unnamed& output : files) {
            const gains::Measured& measured = *output.loudness;
            output::OutputFile& file = *output.file;
            ConvResult failure{ConvOutcome::Done};
            if (!gains::fill(file, measured.slots, measured.texts, measured.track, album) ||
                (options_.verify && !file.flushAndForget()))
                failure = {ConvOutcome::WriteFailed, ConvDetail::None, -1, file.error()};
            else if (options_.verify)
                switch (gains::readBack(file, measured.slots, measured.texts, measured.track, album)) {
                case gains::ReadBack::Same: break;
                case gains::ReadBack::Differs: failure = {ConvOutcome::CheckFailed, ConvDetail::ReadBackDiffers}; break;
                case gains::ReadBack::Failed: failure = {ConvOutcome::CheckFailed, ConvDetail::ReadBackFailed}; break;
                }
            if (failure.outcome != ConvOutcome::Done) {
                output.result.result = failure;
                output.file.reset();  // unnamed: nothing of it is left
            }
            output.loudness.reset();  // its meter's memory goes
        }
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
                if (naming_ || waiting_.empty())
                    return;
                naming_ = true;
                group.swap(waiting_);
            }
            nameGroup(group);
            std::lock_guard lock(namingLock_);
            naming_ = false;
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
            // Files checked before they were handed over are on the disk already.
            if (std::none_of(group.begin(), group.end(),
                             [&](const Unnamed& output) { return flushedHere(output) && !output.file->onDisk(); }))
                continue;
            if (!fileSystem.second->flush())
                for (Unnamed& output : group)
                    if (flushedHere(output))
                        fail(output, fileSystem.second->error());
        }
        // The names; then each folder, so that the names too are on the disk.
        // (A file of a file system not flushed whole has its data, its name
        // and its folder flushed by itself.)
        for (Unnamed& output : group) {
            if (!output.file)
                continue;
            std::error_code ignored;
            output.replacing = std::filesystem::exists(std::filesystem::symlink_status(output.file->target(), ignored));
            if (!output.file->commit(!output.watched))
                fail(output, output.file->error());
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
    // file's conversion, which says so.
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
        foldersInUse_.erase(std::find(foldersInUse_.begin(), foldersInUse_.end(), folder));
        if (!failed)
            return;
        for (std::filesystem::path at = folder;
             std::find(foldersMade_.begin(), foldersMade_.end(), at) != foldersMade_.end(); at = at.parent_path()) {
            const bool inUse = std::any_of(foldersInUse_.begin(), foldersInUse_.end(), [&](const std::filesystem::path& used) {
                return std::mismatch(at.begin(), at.end(), used.begin(), used.end()).first == at.end();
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
        conversion.verify = options_.verify;
        conversion.cancel = options_.cancel;
        if (!sizes_.empty())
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
        if (sizes_.empty())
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

    std::mutex foldersLock_;  // guards what follows
    std::vector<std::filesystem::path> foldersInUse_;  // those of the files being converted, once for each
    std::vector<std::filesystem::path> foldersMade_;   // made by this batch, where nothing was

    std::mutex namingLock_;  // guards what follows
    std::vector<Unnamed> waiting_;
    std::vector<Album> albums_;           // with GainMode::Album
    std::vector<std::size_t> albumOf_;    // each entry's album
    std::size_t held_ = 0, heldLimit_ = 0;  // files waiting for their album's last, and how many may
    std::atomic<unsigned> working_ = 1;   // workers not done converting (the calling thread from the start)
    bool naming_ = false;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<platform::FileSystemFlush>>> fileSystems_;

    std::mutex callbackLock_;  // one callback at a time; guards what follows
    std::vector<EntryResult> results_;
    std::vector<bool> finished_;
    std::size_t nextToReport_ = 0;
    std::uint64_t reported_ = 0;

    std::vector<std::uint64_t> sizes_;  // empty when nobody watches the progress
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

    BatchRun batch(plan, options, workers);
    batch.limitFilesWaiting(kFilesPerWorker, kFilesKeptAside);
    std::vector<std::thread> threads;
    for (unsigned worker = 1; worker < workers; ++worker) {
        batch.workerStarting();
        try {
            threads.push_back(platform::startWorkerThread([&batch, worker] { batch.work(worker); }));
        } catch (const std::system_error&) {
            batch.workerNotStarted();
            break;  // no more threads to be had: those there are do the work
        }
    }
    // The calling thread is a worker too.
    batch.work(0);
    for (std::thread& thread : threads)
        thread.join();
    return batch.summary();
}

}  // namespace sorvane::batch
