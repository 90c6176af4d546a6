// Names from the tags: patterns and tags as a table, the fields made safe in
// a name, missing tags, and the tagged sample through a batch plan.
#include "batch/naming.h"

#include <gtest/gtest.h>

#include "batch/batch_plan.h"
#include "batch/name_key.h"
#include "fixtures.h"

using namespace testsupport;
namespace fs = std::filesystem;
using sorvane::Tags;

namespace {

// The base that the tables change one field at a time. Its values already need work: in the
// expected names "3/12" becomes 03, "2005-04-01" becomes 2005, and the slash in the title becomes
// an underscore, since it would otherwise start a new folder.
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

// Going through std::u8string marks the bytes as UTF-8. A path built straight from a std::string
// takes them in the platform's narrow encoding, which on Windows need not be UTF-8.
fs::path utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

TEST(Naming, PatternsAndTagsGiveSafeNames)
{
    Tags unsafe = tagged();
    // Nine characters, from the backslash to the tab, turn into one underscore apiece, and the dot
    // and space at the end are dropped, which leaves a_b_c_d_e_f_g_h_i_j.
    unsafe.title = "a\\b:c*d?e\"f<g>h|i\tj. ";
    unsafe.album = "..";
    Tags bare;
    Tags albumArtistOnly;
    albumArtistOnly.albumArtist = "Various";
    Tags longTrack = tagged();
    longTrack.track = "112";
    Tags oddTrack = tagged();
    oddTrack.track = "A1";
    // The dot counts only where it starts a file or folder name: ".config" becomes "_config", but
    // in "{track} {title}" the title follows "03 " and keeps its dot.
    Tags hidden = tagged();
    hidden.artist = ".config";
    hidden.title = ".hidden";
    // The underscore goes right behind the device name and before any extension, so "LPT1.x"
    // becomes "LPT1_.x". "AUX " first loses its trailing space and is then a device name too.
    Tags devices = tagged();
    devices.artist = "con";
    devices.album = "LPT1.x";
    devices.title = "AUX ";
    Tags notDevices = tagged();
    notDevices.artist = "CONSOLE";
    notDevices.album = "COM";
    notDevices.title = "NULL";

    struct Case {
        const char* name;
        std::string pattern;
        Tags tags;
        std::string expected;  // below the destination, without .wav
    };
    // A slash in the pattern separates folders, while one inside a tag never does. A field with no
    // value takes its separator with it: without a track, "{track} - {title}" starts straight with
    // the title, and without a year "{genre} {year}" ends in no space.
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
        {"a leading dot would hide the file or folder", "{artist}/{title}/{track} {title}", hidden,
         "_config/_hidden/03 .hidden"},
        {"names Windows keeps for devices, with any extension", "{artist}/{album}/{title}", devices, "con_/LPT1_.x/AUX_"},
        {"names that only begin like them", "{artist}/{album}/{title}", notDevices, "CONSOLE/COM/NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tags are passed in, and the path supplies the input's name for {name} and for a
        // missing title. Just the last extension is cut off it, so ".take2" stays.
        EXPECT_EQ(sorvane::batch::nameFromTags(c.pattern, c.tags, "/music/01 intro.take2.oma"), utf8Path(c.expected));
    }
}

// 255 bytes is the most a name may have on Linux, and the extension counts.
TEST(Naming, LongTagsAreShortenedOnACharacterBoundaryKeepingTheTrackAndTheExtension)
{
    Tags tags = tagged();
    std::string longTitle;
    for (int i = 0; i < 100; ++i)
        longTitle += "長";  // 300 bytes
    tags.title = longTitle;
    tags.album = std::string(300, 'a');
    // A cut at 255 bytes keeps the 250 b's and five of the six spaces; those five are then
    // trimmed, so the folder name ends up shorter than the limit.
    tags.artist = std::string(250, 'b') + std::string(6, ' ') + std::string(50, 'c');

    // The extension is handed over because it takes its share of the last name's 255 bytes; the
    // folder names above it have the full length to themselves.
    const fs::path name = sorvane::batch::nameFromTags("{album}/{artist}/{title} - {track}", tags,
                                                       "/music/x.oma", sorvane::texts::untranslated, ".flac");
    std::vector<std::string> parts;
    for (const fs::path& part : name) {
        // Lengths are compared in UTF-8 bytes, the unit the limit is counted in, and not in
        // characters.
        const std::u8string bytes = part.u8string();
        parts.emplace_back(bytes.begin(), bytes.end());
    }
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], std::string(255, 'a'));
    EXPECT_EQ(parts[1], std::string(250, 'b'));  // cut among spaces, which may not end a name, and go
    // 100 characters of three bytes, then " - 03" and ".flac": 81 characters fit.
    std::string expected;
    // The ending " - 03" and ".flac" take five bytes each, leaving 245. 81 characters fill 243 of
    // them, for 253 in total; one more would make 256.
    for (int i = 0; i < 81; ++i)
        expected += "長";
    EXPECT_EQ(parts[2], expected + " - 03.flac");
    EXPECT_LE(parts[2].size(), 255u);
}

// Names as NTFS, exFAT and APFS file them: case and the spelling of an accent do not tell them apart.
TEST(Naming, NameKeysFoldCaseAndCanonicalSpellings)
{
    using sorvane::batch::nameKey;
    struct Case {
        const char* name;
        std::string a, b;
        bool same;
    };
    // The escapes pin down the exact bytes of each spelling, which an editor that normalises text
    // could otherwise change. The rows marked false matter as much as the others: a key that
    // folded too much would treat files with different names as clashing.
    const Case cases[] = {
        {"ASCII case", "Track.WAV", "track.wav", true},
        {"accented capitals", "\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // Été, éTÉ
        {"a composed and a decomposed accent", "caf\xC3\xA9", "cafe\xCC\x81", true},
        {"marks in either order", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81", true},
        {"Greek and Cyrillic", "\xCE\xA3\xD0\x96", "\xCF\x83\xD0\xB6", true},
        {"full-width Latin letters", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},
        {"Hangul composed and as jamo", "\xED\x95\x9C", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", true},
        {"different letters", "Track1", "Track2", false},
        {"kana are not folded into each other", "\xE3\x81\x82", "\xE3\x82\xA2", false},
        {"an accent is not its absence", "caf\xC3\xA9", "cafe", false},
        {"bytes that are no UTF-8 stay apart", "\xFF", "\xFE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the equality of two keys is checked, not what a key looks like, so its form may
        // change as long as the same names still match.
        EXPECT_EQ(nameKey(c.a) == nameKey(c.b), c.same);
    }
}

TEST(Naming, OnlyKnownFieldsArePatterns)
{
    EXPECT_EQ(sorvane::batch::unknownNameField("{artist}/{album}/{track} {title}"), std::nullopt);
    // The answer is the offending field with its braces, ready to be shown to the user; nullopt
    // means the pattern can be used.
    EXPECT_EQ(sorvane::batch::unknownNameField("{artist}/{composer}"), "{composer}");
    // An unclosed brace is reported as it stands, from the brace to the end of the pattern.
    EXPECT_EQ(sorvane::batch::unknownNameField("{title"), "{title");
    EXPECT_EQ(sorvane::batch::unknownNameField(""), "{}");
}

// The tagged sample, planned by its tag: the name the pattern gives, and
// two files whose tags give one name numbered as other names are.
TEST(Naming, APlanNamesFromTheTag)
{
    TempDir dir;
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "x.oma");
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "y.oma");
    // Carries no tag, so this file falls back to the unknown artist and album and its own name. It
    // sits between the two tagged files, so the clash is found across an unrelated entry.
    writeFile(dir / "noise.oma", Bytes(100, 0x55));
    sorvane::batch::Options options;
    options.namePattern = "{artist}/{album}/{track} {title}";
    const sorvane::batch::Plan plan =
        sorvane::batch::plan(std::vector<fs::path>{dir / "x.oma", dir / "noise.oma", dir / "y.oma"}, dir / "out", options);
    ASSERT_EQ(plan.entries.size(), 3u);
    // Entries keep the order of the inputs, and the first file to claim a name gets it unnumbered.
    EXPECT_EQ(plan.entries[0].output, dir / "out" / utf8Path("ソルヴァン/試験アルバム/03 テスト曲 440_660.wav"));
    EXPECT_FALSE(plan.entries[0].clashesWith);
    EXPECT_EQ(plan.entries[2].output, dir / "out" / utf8Path("ソルヴァン/試験アルバム/03 テスト曲 440_660 (2).wav"));
    // The clash is recorded as the input that took the name first, not as the output path they
    // share.
    EXPECT_EQ(plan.entries[2].clashesWith, dir / "x.oma");
    EXPECT_EQ(plan.entries[1].output, dir / "out" / utf8Path("不明なアーティスト/不明なアルバム/noise.wav"));
    EXPECT_FALSE(plan.entries[1].clashesWith);

    // With the sub-folders kept as well, the pattern's folders go below each file's own.
    const sorvane::batch::Plan kept = sorvane::batch::plan(
        std::vector<sorvane::batch::Source>{{dir / "x.oma", "disc 1"}, {dir / "y.oma", "disc 2"}}, dir / "out", options);
    ASSERT_EQ(kept.entries.size(), 2u);
    // The tags are the same again, but "disc 1" and "disc 2" make the full paths differ, so
    // neither name gets a number.
    EXPECT_EQ(kept.entries[0].output, dir / "out" / utf8Path("disc 1/ソルヴァン/試験アルバム/03 テスト曲 440_660.wav"));
    EXPECT_EQ(kept.entries[1].output, dir / "out" / utf8Path("disc 2/ソルヴァン/試験アルバム/03 テスト曲 440_660.wav"));
    EXPECT_FALSE(kept.entries[0].clashesWith);
}
