// A finished output takes its name only where that name is free, or where
// its caller said what there may be replaced: a file another program writes
// at the name while the conversion runs keeps it, and the output takes the
// first free numbered name beside it, on file systems with unnamed files and
// on those without (FUSE's: no unnamed files, no hard links, no rename that
// refuses to replace), for one file and in a batch, an album's included.
#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "convert/conv_to_wav.h"

#include <functional>

#include <gtest/gtest.h>

#include "corrupting_folder.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvOutcome;
using sorvane::output::ExistingFile;
namespace fs = std::filesystem;

namespace {

const Bytes kTheirs = bytesOf("another program's file");
const Bytes kEarlier = bytesOf("the file that was there");

// A plain folder (unnamed files, renames that refuse to replace) and one of FUSE without either.
struct Places {
    TempDir plain;
    CorruptingFolder fuse{CorruptingFolder::kNowhere};
};

}  // namespace

TEST(TakenNames, OneFileNeverReplacesWhatCameMeanwhile)
{
    Places places;
    ASSERT_TRUE(places.fuse.mounted);
    struct Case {
        const char* name;
        ExistingFile existing;
        bool thereAtStart;                // kEarlier at the output's name when the conversion begins
        std::function<void(const fs::path& output)> meanwhile;  // what another program does as it runs
        const char* savedAs;              // where the output goes; empty: its own name
        Bytes leftAtName;                 // what the name holds after, when the output went elsewhere
    };
    const auto writeTheirs = [](const fs::path& output) { writeFile(output, kTheirs); };
    const Case cases[] = {
        {"a file comes at the name", ExistingFile::ReplaceWhatWasThere, false, writeTheirs, "out (2).wav", kTheirs},
        {"the numbered name too", ExistingFile::ReplaceWhatWasThere, false,
         [&](const fs::path& output) {
             writeFile(output, kTheirs);
             writeFile(output.parent_path() / "out (2).wav", kTheirs);
         },
         "out (3).wav", kTheirs},
        {"the file there at the start, replaced as asked", ExistingFile::ReplaceWhatWasThere, true, nullptr, "", {}},
        {"the file there at the start gives way to another", ExistingFile::ReplaceWhatWasThere, true,
         [](const fs::path& output) {
             fs::remove(output);
             writeFile(output, kTheirs);
         },
         "out (2).wav", kTheirs},
        {"nothing to be replaced", ExistingFile::Keep, true, nullptr, "out (2).wav", kEarlier},
        {"whatever is there, replaced as asked", ExistingFile::Replace, false, writeTheirs, "", {}},
        {"an empty file, incomplete", ExistingFile::ReplaceIfIncomplete, false,
         [](const fs::path& output) { writeFile(output, {}); }, "", {}},
        {"a whole file of another's", ExistingFile::ReplaceIfIncomplete, false, writeTheirs, "out (2).wav", kTheirs},
    };
    for (const fs::path& folder : {places.plain.path(), places.fuse.path()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(folder.string() + ": " + c.name);
            const fs::path input = folder / "in.oma", output = folder / "out.wav";
            writeFile(input, omaFile(countingPayload(1 << 20)));
            if (c.thereAtStart)
                writeFile(output, kEarlier);
            sorvane::ConvOptions options;
            options.blockSize = 256 << 10;
            options.naming.existing = c.existing;
            bool done = false;
            options.onProgress = [&](std::uint64_t, std::uint64_t) {
                if (c.meanwhile && !std::exchange(done, true))
                    c.meanwhile(output);
            };
            const sorvane::ConvResult result = sorvane::convertOma(input, output, options);

            ASSERT_EQ(result.outcome, ConvOutcome::Done);
            const fs::path written = *c.savedAs ? folder / c.savedAs : output;
            EXPECT_EQ(result.savedAs, *c.savedAs ? written : fs::path());
            EXPECT_EQ(readFile(written), expectedWav(countingPayload(1 << 20)));
            if (*c.savedAs) {
                EXPECT_EQ(readFile(output), c.leftAtName);
            }
            // Nothing else beside them: no temporary file, no lock of a run.
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(folder))
                files += entry.is_regular_file();
            EXPECT_EQ(files, *c.savedAs ? (std::string(c.savedAs) == "out (3).wav" ? 4u : 3u) : 2u);
            for (const auto& entry : fs::directory_iterator(folder))
                fs::remove(entry.path());
        }
    }
}

// In a batch the numbered name is the first that neither a file nor another
// entry of the plan has; an album's files, which wait unnamed until its last
// is done, keep to that too.
TEST(TakenNames, ABatchsFilesTakeNoNameAnotherProgramWroteMeanwhile)
{
    Places places;
    ASSERT_TRUE(places.fuse.mounted);
    for (const fs::path& folder : {places.plain.path(), places.fuse.path()}) {
        for (const sorvane::GainMode gains : {sorvane::GainMode::Off, sorvane::GainMode::Album}) {
            SCOPED_TRACE(folder.string() + (gains == sorvane::GainMode::Album ? ", an album" : ", no values"));
            const fs::path in = folder / "in", out = folder / "out";
            fs::create_directories(in / "x");
            fs::create_directories(in / "y");
            for (const char* name : {"x/twin.oma", "y/twin.oma", "a.oma", "b.oma"})
                writeFile(in / name, omaTone(-20, "Album"));
            sorvane::batch::Options planOptions;
            planOptions.format = sorvane::OutputFormat::Flac;
            const sorvane::batch::Plan plan =
                sorvane::batch::plan({in / "x/twin.oma", in / "y/twin.oma", in / "a.oma", in / "b.oma"}, out, planOptions);
            ASSERT_EQ(plan.entries[1].output, out / "twin (2).flac");

            sorvane::batch::RunOptions options;
            options.jobs = 1;
            options.format = sorvane::OutputFormat::Flac;
            options.gains = gains;
            options.verify = true;
            // Once the batch is under way, another program writes two of its names.
            options.onStart = [&](std::size_t entry) {
                if (entry == 1) {
                    writeFile(out / "twin.flac", kTheirs);
                    writeFile(out / "a.flac", kTheirs);
                }
            };
            const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);

            ASSERT_EQ(summary.converted, 4u);
            // The first twin's name is taken, and its next is the other twin's: the third.
            const fs::path expected[] = {out / "twin (3).flac", out / "twin (2).flac", out / "a (2).flac", out / "b.flac"};
            for (std::size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(summary.results[i].output, expected[i]);
                EXPECT_EQ(summary.results[i].result.savedAs, i == 0 || i == 2 ? expected[i] : fs::path());
                EXPECT_TRUE(fs::is_regular_file(expected[i]));
            }
            EXPECT_EQ(summary.results[1].clashesWith, in / "x/twin.oma");
            EXPECT_EQ(readFile(out / "twin.flac"), kTheirs);
            EXPECT_EQ(readFile(out / "a.flac"), kTheirs);
            std::size_t files = 0;
            for (const auto& entry : fs::directory_iterator(out))
                files += entry.is_regular_file();
            EXPECT_EQ(files, 6u) << "theirs, ours, and nothing left beside them";
            fs::remove_all(in);
            fs::remove_all(out);
        }
    }
}
