// Planning a batch: output names, clashes refused before anything is
// written (by the case rules of the destination), outputs already there.
#include "batch_plan.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform_file.h"

using namespace testsupport;
namespace fs = std::filesystem;
using sorvane::batch::Options;

TEST(BatchPlan, NamesClashesAndExistingOutputs)
{
    TempDir dir;
    const fs::path out = dir / "out";
    fs::create_directory(out);
    writeFile(out / "there.wav", {1});

    struct Case {
        const char* name;
        std::vector<fs::path> inputs;
        Options options;
        std::vector<fs::path> outputs;  // empty: refused with a clash
        std::vector<bool> skipped = {};
    };
    const Case cases[] = {
        {"the last extension becomes .wav", {"a/track.01.OMA", "b/plain", "c/x.oma"}, {},
         {out / "track.01.wav", out / "plain.wav", out / "x.wav"}, {false, false, false}},
        {"one name from two folders", {"a/x.OMA", "b/x.oma"}, {}, {}},
        {"names apart only by case, where case tells them apart", {"a/T.OMA", "b/t.OMA"}, {false, false},
         {out / "T.wav", out / "t.wav"}, {false, false}},
        {"names apart only by case, where it does not (Windows, FAT)", {"a/T.OMA", "b/t.OMA"},
         {false, true}, {}},
        {"an output already there is skipped", {"a/there.OMA", "a/new.OMA"}, {}, {out / "there.wav", out / "new.wav"},
         {true, false}},
        {"... unless replacing was asked for", {"a/there.OMA"}, {true, std::nullopt}, {out / "there.wav"}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sorvane::batch::Plan plan = sorvane::batch::plan(c.inputs, out, c.options);
        if (c.outputs.empty()) {
            ASSERT_TRUE(plan.clash);
            EXPECT_EQ(plan.clash->first, c.inputs[0]);
            EXPECT_EQ(plan.clash->second, c.inputs[1]);
            EXPECT_TRUE(plan.entries.empty()) << "nothing may be converted";
            continue;
        }
        ASSERT_FALSE(plan.clash);
        ASSERT_EQ(plan.entries.size(), c.outputs.size());
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            EXPECT_EQ(plan.entries[i].input, c.inputs[i]);
            EXPECT_EQ(plan.entries[i].output, c.outputs[i]);
            EXPECT_EQ(plan.entries[i].skipExisting, c.skipped[i]);
        }
    }
}

TEST(BatchPlan, AnExt4FolderTellsCaseApart)
{
    TempDir dir;
    EXPECT_FALSE(sorvane::platform::foldsCase(dir.path()));
    EXPECT_FALSE(sorvane::platform::foldsCase(dir / "not" / "made" / "yet"));
}
