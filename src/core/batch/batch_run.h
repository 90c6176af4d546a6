// Running a batch: the planner's plan converted on a small pool of worker
// threads, the results handed back in the plan's order, with progress over
// the whole batch and cancellation. Shared by every front end that converts
// many files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "batch/batch_plan.h"
#include "result/conv_result.h"

namespace sorvane::batch {

// What became of one entry of a plan.
struct EntryResult {
    enum class Kind {
        Converted,        // converted or refused: `result` says which
        SkippedExisting,  // its output was there and replacing was not asked for
        NotStarted,       // the batch was cancelled before its turn
    };
    Kind kind = Kind::NotStarted;
    ConvResult result{ConvOutcome::Cancelled};
    // Where its output is (or, for one not written, would have been): the
    // plan's name; or, where two sources came to one name and the one with
    // the plan's first took a warning, the other's (see Entry::clashesWith);
    // or the first free numbered one beside it, where another program wrote
    // a file at its name meanwhile (result.savedAs then names it too).
    std::filesystem::path output{};
    // The input that has the name this output's is numbered after, as
    // Entry::clashesWith, once the names are settled.
    std::optional<std::filesystem::path> clashesWith{};

    bool operator==(const EntryResult&) const = default;
};

struct RunOptions {
    // Files converted at a time, each on a worker of its own (the calling
    // thread is one of them); 0: one per core.
    unsigned jobs = 0;
    OutputFormat format = OutputFormat::Wav;
    Quality quality = kDefaultQuality;  // for the lossy formats
    bool writeTags = true;
    GainMode gains = GainMode::Off;  // the loudness values written (see ConvOptions::gains)
    bool gainsAsked = true;          // asked for, not the default (see ConvOptions::gainsAsked)
    // Check each written file before it takes its name (see ConvOptions::verify).
    bool verify = false;
    // Set (from any thread) to stop: the files being converted end soon with
    // Cancelled, their temporary files removed; no further file is begun.
    const std::atomic<bool>* cancel = nullptr;

    // Each called from the workers, never two at a time, so a front end can
    // print or post from them without a lock of its own.
    // A file's conversion begins.
    std::function<void(std::size_t entry)> onStart;
    // An entry is done, in the plan's order: each as soon as it and every one
    // before it are done. Not called for entries never started.
    std::function<void(std::size_t entry, const EntryResult& result)> onResult;
    // An entry is done: each the moment it is, in whatever order they end
    // (before onResult for it).
    std::function<void(std::size_t entry, const EntryResult& result)> onDone;
    // An entry of an album is converted and waits for the album's other
    // files before its values, its check and its name (onDone follows then).
    std::function<void(std::size_t entry)> onWaitingForAlbum;
    // The bytes of the inputs done so far of all of them (sizes as they were
    // when the batch began; never past the total). Within a file a report is
    // skipped when another is being made; at each file's end one always
    // comes, before that file's result.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
};

struct RunSummary {
    std::vector<EntryResult> results;  // one per entry of the plan
    std::size_t converted = 0;         // Done, and nothing to say of it
    std::size_t warned = 0;            // Done, with a warning (see ConvResult::convertedWithAWarning)
    std::size_t skipped = 0;           // SkippedExisting
    std::size_t failed = 0;            // refused or failed; not those cancelled or never started, nor copy-protected
    std::size_t copyProtected = 0;     // refused for their encrypted sound: no converter may read them
    bool cancelled = false;            // the cancel flag was set before the batch ended
    bool checked = false;              // each file converted was read back and checked
    // Files of whole albums that got their own loudness values, not their
    // album's, because the system would not let the batch keep them waiting
    // for the album's last file (no file could be opened or made beside them).
    std::size_t ownValuesInstead = 0;
    double seconds = 0;       // how long the run took
    double soundSeconds = 0;  // how long the sound of the files converted lasts
};

// Converts every entry of `plan` but those skipped, making each output's
// folder when needed (and removing there what killed runs left, see
// platform::removeAbandonedTemporaryFiles). An output takes its name only
// where no file is, or where the plan replaces what is there: a file that
// another program wrote at its name meanwhile keeps it, and the output takes
// the first free numbered name beside it that no other entry of the plan
// has. Of two sources that come to one name (Entry::clashesWith), the one
// converted without a warning takes the name. With GainMode::Album, an
// album is the files of one folder (a disc's folder, "Disc 2", "CD2", as its
// parent's) with one album title, whatever their artists, or one folder's
// files without an album title; its files wait for its last one without
// holding a descriptor, then each gets the album's values and only then its
// check. Returns once every worker is done.
RunSummary run(const Plan& plan, const RunOptions& options = {});

}  // namespace sorvane::batch
