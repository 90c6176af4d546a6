// Running a batch on several workers: the same outcomes and bytes as one file
// at a time, results in the plan's order, progress over the whole batch, and
// a cancellation that leaves only whole files.
#include "batch/batch_run.h"
#include "batch/batch_texts.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <mutex>

#include <gtest/gtest.h>

#include "corrupting_folder.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "tag_builder.h"

using namespace testsupport;
namespace fs = std::filesystem;
using sorvane::ConvOutcome;
using sorvane::batch::EntryResult;

namespace {

// Every file under `folder` by its name below it, with its bytes.
std::map<std::string, Bytes> filesUnder(const fs::path& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return files;
}

struct Recorded {
    sorvane::batch::RunSummary summary;
    std::vector<std::size_t> reportedOrder;
    std::vector<std::size_t> doneOrder;  // as each entry ended
    bool doneBeforeItsResult = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::uint64_t doneAtLastResult = 0;  // the progress shown when the last result came
};

Recorded runRecorded(const sorvane::batch::Plan& plan, unsigned jobs)
{
    Recorded recorded;
    sorvane::batch::RunOptions options;
    options.jobs = jobs;
    // The engine promises one callback at a time: the test's vectors need no lock of their own.
    options.onDone = [&](std::size_t entry, const EntryResult&) { recorded.doneOrder.push_back(entry); };
    options.onResult = [&](std::size_t entry, const EntryResult&) {
        recorded.doneBeforeItsResult = recorded.doneBeforeItsResult &&
                                       std::find(recorded.doneOrder.begin(), recorded.doneOrder.end(), entry) !=
                                           recorded.doneOrder.end();
        recorded.reportedOrder.push_back(entry);
        recorded.doneAtLastResult = recorded.progress.empty() ? 0 : recorded.progress.back().first;
    };
    options.onProgress = [&](std::uint64_t done, std::uint64_t total) { recorded.progress.emplace_back(done, total); };
    recorded.summary = sorvane::batch::run(plan, options);
    return recorded;
}

}  // namespace

TEST(BatchRun, AnyNumberOfWorkersGivesTheSameResultsAndBytesAsOneFileAtATime)
{
    TempDir dir;
    std::vector<sorvane::batch::Source> sources;
    auto add = [&](const std::string& name, const Bytes& bytes, const std::string& subfolder = {}) {
        writeFile(dir / name, bytes);
        sources.push_back({dir / name, subfolder});
    };
    add("large.OMA", omaFile(countingPayload(3 << 20)));  // several blocks: read and written on two threads
    add("small.OMA", omaFile(countingPayload(1000)));
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "atrac3.oma");
    sources.push_back({dir / "atrac3.oma", "disc 2"});
    add("noise.OMA", Bytes(5000, 0x55));
    sources.push_back({dir / "missing.OMA", {}});
    add("kept.OMA", omaFile(countingPayload(64)));
    for (int i = 0; i < 12; ++i)
        add("many" + std::to_string(i) + ".OMA", omaFile(countingPayload(4000 + 4 * static_cast<std::size_t>(i))));
    Bytes locked = omaFile(countingPayload(2000));
    locked[kFixedEncryptionAt] = 0x00;  // an encrypted payload: counted apart from the failures
    locked[kFixedEncryptionAt + 1] = 0x01;
    add("locked.OMA", locked);
    add("last.OMA", Bytes(3000, 0x55));  // refused at once: its bytes are done without a report of its own
    // Two files that would meet in one output: the second is numbered.
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    add("x/twin.OMA", omaFile(countingPayload(64)));
    add("y/twin.OMA", omaFile(countingPayload(64)));

    // What each file comes to converted alone, and the bytes it leaves.
    const fs::path alone = dir / "alone";
    fs::create_directories(alone / "disc 2");
    std::vector<EntryResult> expected;
    for (const auto& source : sources) {
        EntryResult result{EntryResult::Kind::Converted};
        if (source.file.filename() == "twin.OMA") {
            const char* name = source.file.parent_path().filename() == "x" ? "twin.wav" : "twin (2).wav";
            result.result = sorvane::convertOmaToWav(source.file, alone / name);
        } else if (source.file.filename() == "kept.OMA") {
            writeFile(alone / "kept.wav", {'o', 'l', 'd'});
            result.kind = EntryResult::Kind::SkippedExisting;
        } else {
            result.result = sorvane::convertOmaToWav(
                source.file, sorvane::batch::outputName(source.file, alone / source.subfolder));
        }
        expected.push_back(result);
    }
    ASSERT_EQ(expected[2].result, sorvane::ConvResult{ConvOutcome::Done}) << "the ATRAC3 sample converts";
    ASSERT_EQ(expected[3].result.outcome, ConvOutcome::NotConvertible);
    ASSERT_EQ(expected[4].result.outcome, ConvOutcome::InputNotFound);
    const std::map<std::string, Bytes> expectedFiles = filesUnder(alone);

    for (unsigned jobs : {1u, 2u, 4u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const fs::path out = dir / ("out" + std::to_string(jobs));
        fs::create_directories(out);
        writeFile(out / "kept.wav", {'o', 'l', 'd'});
        const sorvane::batch::Plan plan = sorvane::batch::plan(sources, out);

        const Recorded recorded = runRecorded(plan, jobs);

        // Each where the plan put it, the twin's note naming the other.
        std::vector<EntryResult> expectedHere = expected;
        for (std::size_t i = 0; i < expectedHere.size(); ++i) {
            expectedHere[i].output = plan.entries[i].output;
            expectedHere[i].clashesWith = plan.entries[i].clashesWith;
        }
        EXPECT_EQ(recorded.summary.results, expectedHere);
        EXPECT_EQ(recorded.summary.converted, sources.size() - 5);
        EXPECT_EQ(recorded.summary.skipped, 1u);
        EXPECT_EQ(recorded.summary.failed, 3u) << "noise, missing and last";
        EXPECT_EQ(recorded.summary.copyProtected, 1u);
        EXPECT_FALSE(recorded.summary.cancelled);
        std::vector<std::size_t> inOrder(sources.size());
        for (std::size_t i = 0; i < inOrder.size(); ++i)
            inOrder[i] = i;
        EXPECT_EQ(recorded.reportedOrder, inOrder) << "each result once, in the plan's order";
        std::vector<std::size_t> done = recorded.doneOrder;
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, inOrder) << "each entry once as it ends";
        EXPECT_TRUE(recorded.doneBeforeItsResult);
        EXPECT_EQ(filesUnder(out), expectedFiles) << "the same files, byte for byte, and nothing else";

        ASSERT_FALSE(recorded.progress.empty());
        std::uint64_t total = 0;
        for (const auto& source : sources)
            total += fs::exists(source.file) ? fs::file_size(source.file) : 0;
        for (std::size_t i = 0; i < recorded.progress.size(); ++i) {
            EXPECT_EQ(recorded.progress[i].second, total);
            EXPECT_LE(recorded.progress[i].first, total);
            if (i > 0) {
                EXPECT_GE(recorded.progress[i].first, recorded.progress[i - 1].first) << "never backwards";
            }
        }
        EXPECT_EQ(recorded.progress.back().first, total) << "the batch ends full";
        EXPECT_EQ(recorded.doneAtLastResult, total) << "a result never comes before its file's bytes";
    }
}

// Stopped after the first file: the files being converted end without a
// trace, not even the folder they shared, none is begun after, and those
// done are whole.
TEST(BatchRun, ACancelledBatchLeavesOnlyWholeFiles)
{
    // The first result comes once its file is named, after a flush of its
    // file system: in memory, that does not wait for a busy disk while the
    // other workers begin every file.
    TempDir dir(TempDir::inMemory());
    std::vector<fs::path> inputs;
    // Many files for the workers: however the system schedules them, the
    // others cannot begin all of them while the first is converted.
    const Bytes payload = countingPayload(4 << 20);
    const Bytes expected = expectedWav(payload);
    for (int i = 0; i < 16; ++i) {
        inputs.push_back(dir / ("in" + std::to_string(i) + ".OMA"));
        writeFile(inputs.back(), omaFile(payload));
    }
    const fs::path out = dir / "out";
    // The first file in a folder of its own, the others together in another, both made by the batch.
    sorvane::batch::Plan plan = sorvane::batch::plan(inputs, out);
    for (std::size_t i = 0; i < plan.entries.size(); ++i)
        plan.entries[i].output = out / (i == 0 ? "First" : "Rest") / plan.entries[i].output.filename();

    for (unsigned jobs : {1u, 2u, 4u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        fs::remove_all(out);
        fs::create_directories(out);
        std::atomic<bool> cancel = false;
        std::vector<std::size_t> reported;
        sorvane::batch::RunOptions options;
        options.jobs = jobs;
        options.cancel = &cancel;
        options.onResult = [&](std::size_t entry, const EntryResult&) {
            reported.push_back(entry);
            cancel = true;
        };
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);

        EXPECT_TRUE(summary.cancelled);
        ASSERT_EQ(summary.results.size(), inputs.size());
        EXPECT_EQ(summary.results[0], (EntryResult{EntryResult::Kind::Converted, {ConvOutcome::Done}, plan.entries[0].output}));
        std::size_t notStarted = 0, stopped = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const EntryResult& result = summary.results[i];
            const fs::path output = plan.entries[i].output;
            if (result.kind == EntryResult::Kind::NotStarted) {
                ++notStarted;
            } else {
                EXPECT_EQ(notStarted, 0u) << "entry " << i << " begun after one that never was";
                EXPECT_NE(std::find(reported.begin(), reported.end(), i), reported.end()) << "entry " << i;
                stopped += result.result.outcome == ConvOutcome::Cancelled;
            }
            if (result.result.outcome == ConvOutcome::Done) {
                EXPECT_TRUE(readFile(output) == expected) << "entry " << i;
            } else {
                EXPECT_FALSE(fs::exists(output)) << "entry " << i;
            }
        }
        EXPECT_LE(stopped, jobs) << "at most one file in hand per worker";
        EXPECT_GT(notStarted, 0u) << "the batch stopped early";
        if (jobs == 1) {
            EXPECT_EQ(notStarted, inputs.size() - 1) << "one at a time, nothing after the first";
        }
        EXPECT_EQ(summary.converted + stopped + notStarted, inputs.size());
        // Only the outputs of the files done: no temporary file of a stopped one, no empty folder.
        EXPECT_EQ(filesUnder(out).size(), summary.converted);
        for (const auto& entry : fs::recursive_directory_iterator(out))
            EXPECT_FALSE(entry.is_directory() && fs::is_empty(entry.path())) << entry.path();
    }
}

namespace {

// The loudness values of a FLAC file, as its Vorbis comments hold them.
struct Values {
    std::string trackGain, trackPeak, albumGain, albumPeak;
};

Values valuesOf(const fs::path& flac)
{
    const Bytes bytes = readFile(flac);
    const std::string text(bytes.begin(), bytes.end());
    const auto value = [&](const std::string& name) {
        const std::size_t at = text.find(name + "=");
        return at == std::string::npos ? "(none)" : text.substr(at + name.size() + 1, name.ends_with("GAIN") ? 9 : 8);
    };
    return {value("REPLAYGAIN_TRACK_GAIN"), value("REPLAYGAIN_TRACK_PEAK"), value("REPLAYGAIN_ALBUM_GAIN"),
            value("REPLAYGAIN_ALBUM_PEAK")};
}

sorvane::batch::Plan planAsFlac(const std::vector<fs::path>& inputs, const fs::path& folder)
{
    sorvane::batch::Options options;
    options.format = sorvane::OutputFormat::Flac;
    return sorvane::batch::plan(inputs, folder, options);
}

sorvane::batch::RunOptions albumValuesAsFlac(unsigned jobs)
{
    sorvane::batch::RunOptions options;
    options.jobs = jobs;
    options.format = sorvane::OutputFormat::Flac;
    options.gains = sorvane::GainMode::Album;
    return options;
}

}  // namespace

// The files of one album (by their album title and artist, wherever they
// are; without one, by their folder) get the album's values, measured over
// them together; an album of one file gets that file's own.
// An album is what players and per-folder scanners take for one: the files
// of one folder with one album title, whatever their artists (a
// compilation), a disc's folder counting as its parent; the same title in
// another folder is another album; a folder's untitled files are one.
TEST(BatchRun, AnAlbumsFilesGetTheValuesOfAllOfThemTogether)
{
    TempDir dir;
    const std::vector<std::pair<fs::path, Bytes>> inputs = {
        {dir / "a" / "a1.oma", omaTone(-30, "Album")}, {dir / "a" / "a2.oma", omaTone(-20, "Album")},
        {dir / "b" / "b1.oma", omaTone(-20, "Another")}, {dir / "b" / "a3.oma", omaTone(-14, "Album")},
        {dir / "b" / "x1.oma", omaTone(-20, "Album", "Someone else")},
        {dir / "c" / "Disc 1" / "d1.oma", omaTone(-14, "Set")}, {dir / "c" / "CD2" / "d2.oma", omaTone(-20, "Set")},
        {dir / "c" / "ディスク 3" / "d3.oma", omaTone(-20, "Set", "Guest")}, {dir / "c" / "Discography" / "e1.oma", omaTone(-26, "Set")},
        {dir / "f" / "n1.oma", omaTone(-20)}, {dir / "f" / "n2.oma", omaTone(-26)}, {dir / "g" / "n3.oma", omaTone(-14)}};
    std::vector<fs::path> paths;
    for (const auto& [path, bytes] : inputs) {
        fs::create_directories(path.parent_path());
        writeFile(path, bytes);
        paths.push_back(path);
    }
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        const fs::path out = dir / ("out" + std::to_string(jobs));
        const sorvane::batch::Plan plan = planAsFlac(paths, out);
        sorvane::batch::RunOptions options = albumValuesAsFlac(jobs);
        options.verify = true;  // every file checked once its album's values are in
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
        ASSERT_EQ(summary.converted, inputs.size());
        std::map<std::string, Values> values;
        for (const sorvane::batch::Entry& entry : plan.entries)
            values[entry.output.stem().string()] = valuesOf(entry.output);

        const auto expectAlbum = [&](std::initializer_list<const char*> names, double gain, const char* loudest) {
            for (const char* name : names) {
                SCOPED_TRACE(name);
                EXPECT_NEAR(std::stod(values[name].albumGain), gain, 0.02);
                EXPECT_EQ(values[name].albumPeak, values[loudest].trackPeak);
            }
        };
        // -30 and -20 LUFS together: -22.60 LUFS (the quieter within 10 LU
        // of the whole, so not gated out), 4.60 dB below ReplayGain's -18.
        expectAlbum({"a1", "a2"}, 4.60, "a2");
        EXPECT_NE(values["a1"].trackGain, values["a1"].albumGain);
        // The same title in another folder, with another artist beside it:
        // -14 and -20 LUFS are -16.04 together.
        expectAlbum({"a3", "x1"}, -1.96, "a3");
        // Three discs' folders of one album, and beside them a folder that is no disc's.
        expectAlbum({"d1", "d2", "d3"}, -1.00, "d1");
        // Without tags, a folder's files: -20 and -26 LUFS together are -22.04.
        expectAlbum({"n1", "n2"}, 4.04, "n1");
        // Albums of one file: another title, a folder that only sounds like a disc's, a folder alone.
        for (const char* name : {"b1", "e1", "n3"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(values[name].albumGain, values[name].trackGain);
            EXPECT_EQ(values[name].albumPeak, values[name].trackPeak);
        }
        EXPECT_NEAR(std::stod(values["n3"].trackGain), -4.0, 0.02);
    }
}

// An album not converted whole (stopped midway, or a file of it left as it
// was) has no album's values to give: its files keep their own in those
// fields, and are there.
TEST(BatchRun, AnAlbumNotConvertedWholeLeavesEachFileItsOwnValues)
{
    TempDir dir;
    std::vector<fs::path> inputs;
    for (const double level : {-30.0, -20.0, -14.0}) {
        inputs.push_back(dir / ("t" + std::to_string(static_cast<int>(-level)) + ".oma"));
        writeFile(inputs.back(), omaTone(level, "Album"));
    }
    const auto expectOwnValues = [](const fs::path& output) {
        const Values values = valuesOf(output);
        EXPECT_NE(values.trackGain, "(none)") << output;
        EXPECT_EQ(values.albumGain, values.trackGain) << output;
        EXPECT_EQ(values.albumPeak, values.trackPeak) << output;
    };

    {
        SCOPED_TRACE("stopped as the second file begins");
        const fs::path out = dir / "stopped";
        const sorvane::batch::Plan plan = planAsFlac(inputs, out);
        std::atomic<bool> cancel = false;
        sorvane::batch::RunOptions options = albumValuesAsFlac(1);
        options.cancel = &cancel;
        options.onStart = [&](std::size_t entry) { cancel = entry == 1; };
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
        EXPECT_TRUE(summary.cancelled);
        ASSERT_EQ(summary.results[0], (EntryResult{EntryResult::Kind::Converted, {ConvOutcome::Done}, plan.entries[0].output}));
        EXPECT_EQ(summary.results[2].kind, EntryResult::Kind::NotStarted);
        expectOwnValues(plan.entries[0].output);
        if (summary.results[1].result.outcome == ConvOutcome::Done)
            expectOwnValues(plan.entries[1].output);
    }
    {
        SCOPED_TRACE("one output there already");
        const fs::path out = dir / "kept";
        fs::create_directories(out);
        sorvane::batch::Plan plan = planAsFlac(inputs, out);
        writeFile(plan.entries[1].output, bytesOf("someone's own"));
        plan.entries[1].skipExisting = true;
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, albumValuesAsFlac(2));
        EXPECT_EQ(summary.converted, 2u);
        expectOwnValues(plan.entries[0].output);
        expectOwnValues(plan.entries[2].output);
        EXPECT_EQ(readFile(plan.entries[1].output), bytesOf("someone's own"));
    }
}

// Every byte of a file is written before its check: an album's values too,
// and what they change (an Ogg page's checksum, an MP4 atom, an ID3 frame).
// On a disk that stores a file as written until it is first flushed and
// every later write of it wrong, every format's album comes out byte for
// byte as on a good disk, each file checked.
TEST(BatchRun, AnAlbumsValuesAreWrittenBeforeTheProofInEveryFormat)
{
    TempDir dir;
    CorruptingFolder laterWritesGoAstray{CorruptingFolder::AfterFlush{}};
    ASSERT_TRUE(laterWritesGoAstray.mounted);
    std::vector<fs::path> inputs;
    for (const double level : {-24.0, -18.0, -14.0}) {
        inputs.push_back(dir / ("t" + std::to_string(static_cast<int>(-level)) + ".oma"));
        writeFile(inputs.back(), omaTone(level, "Album"));
    }
    for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
        SCOPED_TRACE(std::string(format.name));
        sorvane::batch::Options planOptions;
        planOptions.format = format.format;
        sorvane::batch::RunOptions options = albumValuesAsFlac(2);
        options.format = format.format;
        options.verify = true;
        std::map<std::string, Bytes> outputs[2];
        for (int disk = 0; disk < 2; ++disk) {
            const fs::path out = (disk == 0 ? dir.path() : laterWritesGoAstray.path()) / std::string(format.name);
            const sorvane::batch::Plan plan = sorvane::batch::plan(inputs, out, planOptions);
            const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
            EXPECT_EQ(summary.converted, inputs.size());
            EXPECT_TRUE(summary.checked);
            outputs[disk] = filesUnder(out);
        }
        EXPECT_EQ(outputs[0].size(), inputs.size());
        EXPECT_EQ(outputs[1], outputs[0]);
    }
}

// Where two sources come to one name, the one converted without a warning
// takes it, whichever came first: a damaged duplicate never takes the name
// from a whole copy. A source that is not converted keeps its own.
TEST(BatchRun, OfTwoSourcesOfOneNameTheOneWithoutAWarningTakesIt)
{
    TempDir dir;
    const Bytes whole = readFile(fixturePath("atrac3-tagged.oma"));
    const Bytes cut(whole.begin(), whole.end() - 100);  // ends inside a frame: converted with a warning
    const Bytes noFrame(whole.begin(), whole.begin() + 1024 + 96 + 100);  // its tags, and no whole frame: not converted
    struct Case {
        const char* name;
        Bytes first, second;
        bool swapped;  // the second takes the plan's first name
    };
    const Case cases[] = {
        {"a cut copy first", cut, whole, true},
        {"the whole one first", whole, cut, false},
        {"both whole", whole, whole, false},
        {"the first not converted", noFrame, whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / "in", out = dir / "out";
        const fs::path inputs[] = {in / "a" / "t.oma", in / "b" / "t.oma"};
        fs::create_directories(in / "a");
        fs::create_directories(in / "b");
        writeFile(inputs[0], c.first);
        writeFile(inputs[1], c.second);
        sorvane::batch::Options planOptions;
        planOptions.format = sorvane::OutputFormat::Flac;
        planOptions.namePattern = "{album}/{title}";
        const sorvane::batch::Plan plan = sorvane::batch::plan({inputs[0], inputs[1]}, out, planOptions);
        sorvane::batch::RunOptions options;
        options.format = sorvane::OutputFormat::Flac;
        options.verify = true;
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);

        const fs::path name = plan.entries[0].output, numbered = plan.entries[1].output;
        ASSERT_EQ(numbered.filename(), fs::path(name.stem().string() + " (2).flac"));
        const fs::path outputs[] = {c.swapped ? numbered : name, c.swapped ? name : numbered};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const EntryResult& result = summary.results[i];
            EXPECT_EQ(result.output, outputs[i]);
            EXPECT_EQ(result.clashesWith, outputs[i] == name ? std::nullopt : std::optional<fs::path>(inputs[1 - i]));
            // Each output holds its own source's sound, as converted alone.
            if (result.result.outcome == ConvOutcome::Done) {
                sorvane::ConvOptions alone;
                alone.format = sorvane::OutputFormat::Flac;
                ASSERT_EQ(sorvane::convertOma(inputs[i], dir / "alone.flac", alone).outcome, ConvOutcome::Done);
                EXPECT_EQ(readFile(outputs[i]), readFile(dir / "alone.flac"));
            } else {
                EXPECT_FALSE(fs::exists(outputs[i]));
            }
        }
        fs::remove_all(in);
        fs::remove_all(out);
    }
}

// Folders are made for each file's output; those made for a file that then
// fails go again, while a folder another file of the batch is in stays.
TEST(BatchRun, FoldersMadeForAFileThatFailsAreRemoved)
{
    TempDir dir;
    writeFile(dir / "good.OMA", omaFile(countingPayload(4000)));
    writeFile(dir / "noise.OMA", Bytes(5000, 0x55));
    writeFile(dir / "noise2.OMA", Bytes(5000, 0x55));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    sorvane::batch::Plan plan;
    auto entry = [](const fs::path& input, const fs::path& output) {
        sorvane::batch::Entry planned;
        planned.input = input;
        planned.output = output;
        return planned;
    };
    plan.entries.push_back(entry(dir / "noise.OMA", out / "Artist" / "Album" / "noise.wav"));
    plan.entries.push_back(entry(dir / "good.OMA", out / "Kept" / "Album" / "good.wav"));
    plan.entries.push_back(entry(dir / "noise2.OMA", out / "Kept" / "Other" / "noise2.wav"));
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(out / "Artist");
        fs::remove_all(out / "Kept");
        sorvane::batch::RunOptions options;
        options.jobs = jobs;
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
        EXPECT_EQ(summary.converted, 1u);
        EXPECT_EQ(summary.failed, 2u);
        EXPECT_FALSE(fs::exists(out / "Artist"));
        EXPECT_FALSE(fs::exists(out / "Kept" / "Other"));
        EXPECT_TRUE(fs::exists(out / "Kept" / "Album" / "good.wav"));
        EXPECT_TRUE(fs::exists(out));  // there before the batch
    }
}

// Names that a clash's number, a device name's "_" or a longer extension
// would take past the 255 bytes a disk takes are shortened to fit after
// every addition, and every file is written: titles of 300 bytes given twice,
// a device name with a long title after its dot, "COM²", and an input
// named with 251 bytes before ".oma" written as ".flac".
TEST(BatchRun, LongAndReservedNamesFitAfterEveryAddition)
{
    TempDir dir;
    const auto tagged = [&](const std::string& name, const std::string& title) {
        writeFile(dir / name, ea3Tag(4, frame("TIT2", utf8Text(title), 4)) + omaFile(OmaLayout{}, countingPayload(4000)));
        return dir / name;
    };
    const std::string longTitle(300, 't');
    const std::vector<fs::path> byTag = {tagged("a.oma", longTitle), tagged("b.oma", longTitle),
                                         tagged("c.oma", "CON." + longTitle), tagged("d.oma", "COM\xC2\xB2")};
    sorvane::batch::Options byTitle;
    byTitle.namePattern = "{title}";
    byTitle.format = sorvane::OutputFormat::Flac;
    const sorvane::batch::Plan named = sorvane::batch::plan(byTag, dir / "out", byTitle);
    const fs::path longInput = dir / (std::string(251, 'n') + ".oma");
    writeFile(longInput, omaFile(countingPayload(4000)));
    sorvane::batch::Options asFlac;
    asFlac.format = sorvane::OutputFormat::Flac;
    const sorvane::batch::Plan renamed = sorvane::batch::plan(std::vector<fs::path>{longInput}, dir / "out", asFlac);

    std::vector<std::string> names;
    for (const sorvane::batch::Plan* plan : {&named, &renamed}) {
        sorvane::batch::RunOptions options;
        options.format = sorvane::OutputFormat::Flac;
        const sorvane::batch::RunSummary summary = sorvane::batch::run(*plan, options);
        EXPECT_EQ(summary.converted, plan->entries.size());
        for (const sorvane::batch::Entry& entry : plan->entries) {
            EXPECT_TRUE(fs::exists(entry.output)) << entry.output;
            const std::u8string name = entry.output.filename().u8string();
            names.emplace_back(name.begin(), name.end());
            EXPECT_LE(names.back().size(), 255u);
        }
    }
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], std::string(250, 't') + ".flac");
    EXPECT_EQ(names[1], std::string(246, 't') + " (2).flac");
    EXPECT_EQ(names[2], "CON_." + std::string(245, 't') + ".flac");
    EXPECT_EQ(names[3], "COM\xC2\xB2_.flac");
    EXPECT_EQ(names[4], std::string(250, 'n') + ".flac");
}

TEST(BatchTexts, TheSummaryCountsEachKindApartAndOnlyWhatThereIs)
{
    struct Case {
        sorvane::batch::RunSummary summary;
        const char* text;
    };
    auto summary = [](std::size_t converted, std::size_t skipped, std::size_t failed, std::size_t copyProtected,
                      bool cancelled) {
        sorvane::batch::RunSummary s;
        s.converted = converted;
        s.skipped = skipped;
        s.failed = failed;
        s.copyProtected = copyProtected;
        s.cancelled = cancelled;
        return s;
    };
    auto checkedWithWarnings = [](sorvane::batch::RunSummary s, std::size_t warned) {
        s.checked = true;
        s.warned = warned;
        return s;
    };
    const Case cases[] = {
        {summary(0, 0, 0, 0, false), "変換 0 件"},
        {summary(12, 0, 0, 2, false), "変換 12 件、著作権保護 2 件（変換できません）"},
        {summary(3, 1, 2, 1, true), "変換 3 件、省略 1 件（保存先にあります）、失敗 2 件、著作権保護 1 件（変換できません）（中止しました）"},
        {checkedWithWarnings(summary(1998, 0, 0, 2, false), 0), "変換・確認 1998 件、著作権保護 2 件（変換できません）"},
        {checkedWithWarnings(summary(5, 1, 1, 1, false), 2),
         "変換・確認 5 件、警告つきで変換 2 件、省略 1 件（保存先にあります）、失敗 1 件、著作権保護 1 件（変換できません）"},
        {[&] {
             sorvane::batch::RunSummary s = summary(40, 0, 0, 0, false);
             s.ownValuesInstead = 7;
             return s;
         }(),
         "変換 40 件、アルバムの値の代わりに曲ごとの値 7 件（同時に開けるファイルの数の上限のため）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorvane::batch::summaryText(c.summary), c.text);

    // A timed run ends with how long it took and its pace against real time, as a person says them.
    const struct {
        double seconds, soundSeconds;
        const char* text;
    } timed[] = {
        {125.0, 4750.0, "変換 40 件、2 分 5 秒、実時間の 38 倍"},
        {0.42, 29.0, "変換 40 件、0.4 秒、実時間の 69 倍"},
        {9.96, 30.0, "変換 40 件、10 秒、実時間の 3.0 倍"},
        {59.6, 30.0, "変換 40 件、1 分 0 秒、実時間の 0.5 倍"},
        {3725.0, 36000.0, "変換 40 件、1 時間 2 分、実時間の 9.7 倍"},
        {2.0, 0.0, "変換 40 件、2.0 秒"},     // no sound converted: no pace
        {0.02, 0.5, "変換 40 件、0.0 秒"},    // nor for under a second of it
    };
    for (const auto& t : timed) {
        sorvane::batch::RunSummary s = summary(40, 0, 0, 0, false);
        s.seconds = t.seconds;
        s.soundSeconds = t.soundSeconds;
        EXPECT_EQ(sorvane::batch::summaryText(s), t.text);
    }
}

// The estimate as the batch window shows it, reported every half second of a
// run whose progress `doneAt` gives; checked against the time truly left.
TEST(BatchTexts, TimeLeftFollowsThePaceWithoutJumping)
{
    {
        sorvane::batch::TimeLeftEstimate estimate;
        EXPECT_FALSE(estimate.update(2.0, 500, 1000)) << "too soon";
        EXPECT_FALSE(estimate.update(30.0, 5, 1000)) << "too little done";
    }
    struct Run {
        const char* what;
        std::function<double(double)> doneAt;  // of 1000, after so many seconds
        double end;
        double settled;  // from when the pace has held long enough to go by
    };
    const std::vector<Run> runs = {
        {"a steady pace", [](double t) { return t * 10.0; }, 100.0, 5.0},
        // The trial's run: the first seconds slow (files opened, the disk woken), then four times the pace.
        {"a slow start", [](double t) { return t < 8.0 ? t * 5.0 : 40.0 + (t - 8.0) * 20.0; }, 56.0, 32.0},
        // Progress in bursts (files of one size, each counted as it ends), at a steady pace on average.
        {"bursts", [](double t) { return std::floor(t / 4.0) * 40.0; }, 100.0, 28.0},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        sorvane::batch::TimeLeftEstimate estimate;
        std::optional<double> previous;
        for (double t = 0.5; t < run.end; t += 0.5) {
            const double done = run.doneAt(t);
            const std::optional<double> shown = estimate.update(t, std::uint64_t(done), 1000);
            if (!shown)
                continue;
            // Forward in time, back from what was said before: a step that moves by a little, never a leap.
            if (previous) {
                EXPECT_LE(std::abs(*shown - (*previous - 0.5)), 0.1 * *previous + 1.0) << "at " << t << " s";
            }
            previous = shown;
            // Once the pace has held for a while, near the time it takes.
            const double truth = run.end - t;
            if (t >= run.settled) {
                EXPECT_NEAR(*shown, truth, 0.15 * truth + 4.0) << "at " << t << " s";
            }
        }
        EXPECT_TRUE(previous) << "an estimate was shown";
    }
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "残り 10 秒"}, Case{31, "残り 40 秒"}, Case{59, "残り 60 秒"}, Case{60, "残り 約 1 分"},
                          Case{200, "残り 約 3 分"}, Case{7200, "残り 約 120 分"}})
        EXPECT_EQ(sorvane::batch::timeLeftText(c.seconds), c.text) << c.seconds;
}
