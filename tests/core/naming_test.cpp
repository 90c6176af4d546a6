// Names from the tags: patterns and tags as a table, the fields made safe in
// a name, missing tags, and the tagged sample through a batch plan.
#include "batch/naming.h"

#include <gtest/gtest.h>

#include "batch/batch_plan.h"
#include "fixtures.h"

using namespace testsupport;
namespace fs = std::filesystem;
using sorvane::Tags;

namespace {

Tags tagged()
{
    Tags tags;
    tags.title = "テスト曲 440/660";
    tags.artist = "ソルヴァン";
    tags.album = "試験アルバム";
    tags.track = "3/12";
    tags.year = "2005-04-01";
    tags.genre = "Jazz";
    return tags;
}

fs::path utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

TEST(Naming, PatternsAndTagsGiveSafeNames)
{
    Tags unsafe = tagged();
    unsafe.title = "a\\b:c*d?e\"f<g>h|i\tj. ";
    unsafe.album = "..";
    Tags bare;
    Tags albumArtistOnly;
    albumArtistOnly.albumArtist = "Various";
    Tags longTrack = tagged();
    longTrack.track = "112";
    Tags oddTrack = tagged();
    oddTrack.track = "A1";

    struct Case {
        const char* name;
        std::string pattern;
        Tags tags;
        std::string expected;  // below the destination, without .wav
    };
    const Case cases[] = {
        {"the example", "{artist}/{album}/{track} {title}", tagged(), "ソルヴァン/試験アルバム/03 テスト曲 440_660"},
        {"year and genre", "{genre}/{year} - {album}", tagged(), "Jazz/2005 - 試験アルバム"},
        {"the input's name", "{name}", tagged(), "01 intro.take2"},
        {"characters no system takes in a name, and trailing dots", "{title}", unsafe, "a_b_c_d_e_f_g_h_i_j"},
        {"a field that would climb out of the destination", "{album}/{title}", unsafe, "_/a_b_c_d_e_f_g_h_i_j"},
        {"no tag: the name, unknown artist and album, no track", "{artist}/{album}/{track} - {title}", bare,
         "不明なアーティスト/不明なアルバム/01 intro.take2"},
        {"the album artist for a missing artist", "{artist}", albumArtistOnly, "Various"},
        {"no year and no genre", "{genre} {year}", bare, "不明なジャンル"},
        {"a track of three digits", "{track}", longTrack, "112"},
        {"a track that is no number", "{track}", oddTrack, "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorvane::batch::nameFromTags(c.pattern, c.tags, "/music/01 intro.take2.oma"), utf8Path(c.expected));
    }
}

TEST(Naming, OnlyKnownFieldsArePatterns)
{
    EXPECT_EQ(sorvane::batch::unknownNameField("{artist}/{album}/{track} {title}"), std::nullopt);
    EXPECT_EQ(sorvane::batch::unknownNameField("{artist}/{composer}"), "{composer}");
    EXPECT_EQ(sorvane::batch::unknownNameField("{title"), "{title");
    EXPECT_EQ(sorvane::batch::unknownNameField(""), "{}");
}

// The tagged sample, planned by its tag: the name the pattern gives, and
// two files whose tags give one name clash as other names do.
TEST(Naming, APlanNamesFromTheTag)
{
    TempDir dir;
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "x.oma");
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "y.oma");
    writeFile(dir / "noise.oma", Bytes(100, 0x55));
    sorvane::batch::Options options;
    options.namePattern = "{artist}/{album}/{track} {title}";
    const sorvane::batch::Plan plan =
        sorvane::batch::plan(std::vector<fs::path>{dir / "x.oma", dir / "noise.oma", dir / "y.oma"}, dir / "out", options);
    ASSERT_EQ(plan.entries.size(), 3u);
    EXPECT_EQ(plan.entries[0].output, dir / "out" / utf8Path("ソルヴァン/試験アルバム/03 テスト曲 440_660.wav"));
    EXPECT_EQ(plan.entries[0].clashesWith, dir / "y.oma");
    EXPECT_EQ(plan.entries[1].output, dir / "out" / utf8Path("不明なアーティスト/不明なアルバム/noise.wav"));
    EXPECT_FALSE(plan.entries[1].clashesWith);
}
