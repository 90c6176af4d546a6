// Planning a batch: output names, each file once, clashes numbered before
// anything is written (by the case rules of the destination) while the rest
// is planned, outputs already there.
#include "batch/batch_plan.h"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "as_another_user.h"
#include "fixtures.h"
#include "platform/platform_file.h"

using namespace testsupport;
namespace fs = std::filesystem;
using sorvane::batch::Options;

TEST(BatchPlan, NamesClashesAndExistingOutputs)
{
    TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // Sits in the output folder for every row, so any input named there.* planned into out is
    // skipped unless replacing is on. The row beside the sources plans dir / "there.wav" instead,
    // which does not exist, and so expects no skip.
    writeFile(out / "there.wav", {1});
    // Real inputs, for the rows about one file given twice.
    writeFile(dir / "real.OMA", {1});
    fs::create_symlink(dir / "real.OMA", dir / "link.OMA");

    // Rows with {} fold case by default, so false has to be set for T.wav and t.wav to stay two
    // names.
    auto foldingCase = [](bool fold) {
        Options options;
        options.foldCase = fold;
        return options;
    };
    auto replacing = [] {
        Options options;
        options.replaceExisting = true;
        return options;
    };
    // Folding keeps its default here, which is why a/x.OMA and a/X.oma meet in folder a and the
    // second becomes "X (2).wav", while b/x.oma keeps its plain name.
    auto beside = [] {
        Options options;
        options.besideSources = true;
        return options;
    };
    struct Case {
        const char* name;
        std::vector<fs::path> inputs;
        Options options;
        // Shorter than inputs only where a file is given twice. The three lists below run parallel
        // to this one, not to inputs.
        std::vector<fs::path> planned;  // the inputs planned, in order
        std::vector<fs::path> outputs;
        std::vector<bool> skipped;
        // Names the input that took the name first, not the output they clash over.
        std::vector<fs::path> clashesWith;  // empty: none
    };
    // Most inputs are never created, so planning has to work from the paths alone. In the row with
    // five inputs, b/01 cannot become "01 (2)" because c has that name of its own, so it takes (3)
    // and d takes (4); e repeats c's name and becomes "01 (2) (2)".
    const Case cases[] = {
        {"the last extension becomes .wav", {"a/track.01.OMA", "b/plain", "c/x.oma"}, {},
         {"a/track.01.OMA", "b/plain", "c/x.oma"}, {out / "track.01.wav", out / "plain.wav", out / "x.wav"},
         {false, false, false}, {"", "", ""}},
        {"one name from two folders: the second numbered, naming the first", {"a/x.OMA", "b/x.oma", "c/y.OMA"}, {},
         {"a/x.OMA", "b/x.oma", "c/y.OMA"}, {out / "x.wav", out / "x (2).wav", out / "y.wav"}, {false, false, false},
         {"", "a/x.OMA", ""}},
        {"a number no input has of its own, and the same one in a run again",
         {"a/01.OMA", "b/01.OMA", "c/01 (2).OMA", "d/01.oma", "e/01 (2).oma"}, {},
         {"a/01.OMA", "b/01.OMA", "c/01 (2).OMA", "d/01.oma", "e/01 (2).oma"},
         {out / "01.wav", out / "01 (3).wav", out / "01 (2).wav", out / "01 (4).wav", out / "01 (2) (2).wav"},
         {false, false, false, false, false}, {"", "a/01.OMA", "", "a/01.OMA", "c/01 (2).OMA"}},
        {"names apart only by case, where case tells them apart", {"a/T.OMA", "b/t.OMA"}, foldingCase(false),
         {"a/T.OMA", "b/t.OMA"}, {out / "T.wav", out / "t.wav"}, {false, false}, {"", ""}},
        {"names apart only by case, where it does not (Windows, FAT)", {"a/T.OMA", "b/t.OMA"}, foldingCase(true),
         {"a/T.OMA", "b/t.OMA"}, {out / "T.wav", out / "t (2).wav"}, {false, false}, {"", "a/T.OMA"}},
        {"by default names apart by case or an accent's spelling are one, as on NTFS, exFAT and APFS",
         {"a/\xC3\x89t\xC3\xA9.OMA", "b/e\xCC\x81t\xC3\xA9.oma"}, {},
         {"a/\xC3\x89t\xC3\xA9.OMA", "b/e\xCC\x81t\xC3\xA9.oma"},
         {out / "\xC3\x89t\xC3\xA9.wav", out / "e\xCC\x81t\xC3\xA9 (2).wav"}, {false, false},
         {"", "a/\xC3\x89t\xC3\xA9.OMA"}},
        {"an output already there is skipped", {"a/there.OMA", "a/new.OMA"}, {}, {"a/there.OMA", "a/new.OMA"},
         {out / "there.wav", out / "new.wav"}, {true, false}, {"", ""}},
        {"... unless replacing was asked for", {"a/there.OMA"}, replacing(), {"a/there.OMA"},
         {out / "there.wav"}, {false}, {""}},
        {"beside the sources: each in its own folder, numbered only where two meet in one",
         {"a/x.OMA", "b/x.oma", "a/X.oma", dir / "there.OMA"}, beside(), {"a/x.OMA", "b/x.oma", "a/X.oma", dir / "there.OMA"},
         {"a/x.wav", "b/x.wav", "a/X (2).wav", dir / "there.wav"}, {false, false, false, false}, {"", "", "a/x.OMA", ""}},
        {"one file given twice, and through a link: planned once",
         {dir / "real.OMA", dir / "link.OMA", dir / "." / "real.OMA", "a/gone.OMA", "a/../a/gone.OMA"}, {},
         {dir / "real.OMA", "a/gone.OMA"}, {out / "real.wav", out / "gone.wav"}, {false, false}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sorvane::batch::Plan plan = sorvane::batch::plan(c.inputs, out, c.options);
        // An assertion that ends the test, since the loop below indexes entries by the expected
        // count and would read past a shorter plan.
        ASSERT_EQ(plan.entries.size(), c.planned.size());
        for (std::size_t i = 0; i < c.planned.size(); ++i) {
            EXPECT_EQ(plan.entries[i].input, c.planned[i]);
            EXPECT_EQ(plan.entries[i].output, c.outputs[i]);
            EXPECT_EQ(plan.entries[i].skipExisting, c.skipped[i]);
            // No clash turns into an empty path here, to match the "" in the table.
            EXPECT_EQ(plan.entries[i].clashesWith.value_or(""), c.clashesWith[i]);
        }
    }
}

TEST(BatchPlan, AnExt4FolderTellsCaseApart)
{
    TempDir dir;
    // Holds only where the file system under the temporary folder tells case apart.
    EXPECT_FALSE(sorvane::platform::foldsCase(dir.path()));
    // None of these three levels exists, yet the question must still get the answer of the folder
    // above them.
    EXPECT_FALSE(sorvane::platform::foldsCase(dir / "not" / "made" / "yet"));
}

TEST(BatchPlan, AFolderWalkPassesOverWhatItCannotReadAndSaysSo)
{
    TempDir dir;
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    // Another user needs search permission on the top folder too, or the walk would fail there
    // before it reached the locked one.
    fs::permissions(dir.path(), readable);
    const fs::path album = dir / "album";
    std::vector<fs::path> everyFile = {album / "top.OMA"};
    fs::create_directories(album);
    writeFile(everyFile[0], {1});
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        fs::create_directories(album / name / "deeper");
        writeFile(album / name / "t.oma", {1});
        writeFile(album / name / "deeper" / "u.Oma", {1});
        writeFile(album / name / "notes.txt", {1});
        everyFile.push_back(album / name / "t.oma");
        everyFile.push_back(album / name / "deeper" / "u.Oma");
    }
    // The walk's result is compared unsorted, so its order is tested as well. Paths compare part
    // by part: a/deeper/u.Oma comes before a/t.oma, and top.OMA is last.
    std::sort(everyFile.begin(), everyFile.end());

    // Locking b or e hides two files, its own and the one in deeper, leaving 9 of 11; locking
    // c/deeper hides one and c/t.oma must still be found.
    for (const char* locked : {"b", "e", "c/deeper"}) {
        SCOPED_TRACE(locked);
        fs::permissions(album / locked, fs::perms::none);
        sorvane::batch::FolderContents contents;
        {
            // Root can read a folder whatever its mode, so the lock would mean nothing to a test
            // run as root. The braces end this object before the permissions are put back, which
            // takes the owner or root.
            FilesAsNobody nobody;
            contents = sorvane::batch::omaFilesUnder(album);
        }
        // Without this the next round would find two locked folders and the count of one skipped
        // would fail.
        fs::permissions(album / locked, readable);

        std::vector<fs::path> expected;
        std::copy_if(everyFile.begin(), everyFile.end(), std::back_inserter(expected), [&](const fs::path& file) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the file lies under the locked folder. The added slash keeps b from also
            // matching a sibling whose name merely begins with b.
            return file.native().rfind((album / locked).native() + "/", 0) != 0;
        });
        std::vector<fs::path> files;
        for (const auto& source : contents.files)
            files.push_back(source.file);
        EXPECT_EQ(files, expected);
        // One entry even for b, whose subfolder deeper cannot be seen and so is not reported
        // separately. It also guards the two reads of skipped[0].
        ASSERT_EQ(contents.skipped.size(), 1u);
        EXPECT_EQ(contents.skipped[0].folder, album / locked);
        EXPECT_EQ(contents.skipped[0].error, std::errc::permission_denied);
    }
}

// A folder brings its OMA files by any of the names they go by: .oma, and
// .aa3 and .omg as older software named them, in any case; nothing else.
TEST(BatchPlan, AFolderBringsOmaFilesByEveryNameTheyGoBy)
{
    TempDir dir;
    // The last three must be left out: aa3x only begins like a known extension, and the file
    // called aa3 has no extension at all.
    for (const char* name : {"a.oma", "b.AA3", "c.omg", "d.Omg", "e.aa3x", "f.wav", "aa3"})
        writeFile(dir / name, {1});
    std::vector<std::string> found;
    for (const auto& source : sorvane::batch::omaFilesUnder(dir.path()).files)
        found.push_back(source.file.filename().string());
    // Compared as a whole list, so the files must also come in order of name.
    EXPECT_EQ(found, (std::vector<std::string>{"a.oma", "b.AA3", "c.omg", "d.Omg"}));
}

