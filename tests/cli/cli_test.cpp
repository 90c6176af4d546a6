// The real sorvane-cli executable: one file, batches, naming, existing
// outputs, usage errors and progress.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <regex>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "audio.h"
#include "catalog_languages.h"
#include "corrupting_folder.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "identity.h"
#include "locale_environment.h"
#include "output/formats.h"
#include "process.h"
#include "run_time.h"
#include "tag_builder.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const Bytes kPayload = {0x10, 0x11, 0x12, 0x13};

// The program speaks as its messages are written (Japanese) unless a test
// asks for a language: no language setting of the test's own runner counts.
class NoLanguageSet : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* variable : kLanguageVariables)
            ::unsetenv(variable);
    }
};
[[maybe_unused]] const auto* const kNoLanguageSet = ::testing::AddGlobalTestEnvironment(new NoLanguageSet);

// A batch's summary ends with the time the run took, which no test can know: the tests compare
// what comes before it (RunTimeAndPace compares the time itself).
Finished withoutTheTime(Finished finished)
{
    finished.out = withoutRunTime(finished.out);
    return finished;
}

Finished cli(const std::vector<std::string>& arguments) { return withoutTheTime(run(SORVANE_CLI_EXE, arguments)); }

// The program with the language settings of `variables`.
Finished cliIn(const std::vector<std::pair<std::string, std::string>>& variables, const std::vector<std::string>& arguments)
{
    std::vector<std::string> command;
    for (const auto& [name, value] : variables)
        command.push_back(name + "=" + value);
    command.push_back(SORVANE_CLI_EXE);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return withoutTheTime(run("/usr/bin/env", command));
}

Finished cliInEnglish(const std::vector<std::string>& arguments) { return cliIn({{"LANG", "en_US.UTF-8"}}, arguments); }

std::string lines(std::initializer_list<std::string> each)
{
    std::string text;
    for (const auto& line : each)
        text += line + "\n";
    return text;
}

}  // namespace

TEST(CommandLine, ConvertsOneFileAndKeepsAnExistingOutputUnlessForced)
{
    TempDir dir;
    const fs::path input = dir / "in.OMA", output = dir / "out.wav";
    writeFile(input, omaFile(kPayload));
    writeFile(output, Bytes(100, 0xEE));

    const Finished kept = cli({input.string(), output.string()});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.out, input.string() + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + output.string() + "\n");
    EXPECT_EQ(readFile(output), Bytes(100, 0xEE));

    const Finished done = cli({"--force", input.string(), output.string()});
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.out, input.string() + ": 処理が完了しました → " + output.string() + "\n");
    EXPECT_EQ(done.err, "");
    const Bytes wav = readFile(output);
    ASSERT_EQ(wav.size(), 48u);
    EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), (Bytes{0x11, 0x10, 0x13, 0x12}));

    const Finished refused = cli({(dir / "missing.OMA").string(), (dir / "new.wav").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, (dir / "missing.OMA").string() + ": ファイルが見つかりません\n");
}

TEST(CommandLine, BatchReportsEveryFileAndFailsIfAnyFails)
{
    TempDir dir;
    writeFile(dir / "track.01.OMA", omaFile(kPayload));
    writeFile(dir / "noise.OMA", Bytes(2000, 0x55));
    writeFile(dir / "plain", omaFile(kPayload));
    const fs::path out = dir / "new" / "folder";

    const Finished done = cli({"-o", out.string(), (dir / "track.01.OMA").string(), (dir / "noise.OMA").string(),
                               (dir / "gone.OMA").string(), (dir / "plain").string()});

    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(done.out, lines({(dir / "track.01.OMA").string() + ": 処理が完了しました → " + (out / "track.01.wav").string(),
                               (dir / "noise.OMA").string() + ": 変換できないファイルです（OMA ファイルではありません）",
                               (dir / "gone.OMA").string() + ": ファイルが見つかりません",
                               (dir / "plain").string() + ": 処理が完了しました → " + (out / "plain.wav").string(),
                               "変換・確認 2 件、失敗 2 件"}));
    EXPECT_EQ(done.err, "") << "piped, a batch prints no progress";
    // Named after the input with its last extension replaced; refused inputs leave nothing.
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"plain.wav", "track.01.wav"}));
    EXPECT_EQ(readFile(out / "track.01.wav").size(), 48u);

    const Finished allGood = cli({"--force", "-o", out.string(), (dir / "track.01.OMA").string()});
    EXPECT_EQ(allGood.exitCode, 0);
    EXPECT_EQ(allGood.out, lines({(dir / "track.01.OMA").string() + ": 処理が完了しました → " + (out / "track.01.wav").string(),
                                  "変換・確認 1 件"}));

    // Nothing converted: the folders made for the batch go again, one that was there stays.
    const fs::path unmade = dir / "unmade" / "deeper";
    const Finished nothing = cli({"-o", unmade.string(), (dir / "noise.OMA").string()});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "unmade"));
    fs::create_directories(unmade);
    EXPECT_EQ(cli({"-o", unmade.string(), (dir / "noise.OMA").string()}).exitCode, 1);
    EXPECT_TRUE(fs::is_directory(unmade));
}

// A file converted with a warning (its source cut short) is told apart: its
// line gives the reason in （）, the summary counts it, and the status is 3
// where nothing failed, for a script to tell "look at these" from "all whole".
TEST(CommandLine, FilesConvertedWithAWarningAreToldApart)
{
    TempDir dir;
    const Bytes mp3 = readFile(fixturePath("tone-440-660-info.mp3"));
    writeFile(dir / "cut.oma", omaAroundMp3Stream(Bytes(mp3.begin(), mp3.end() - 100)));
    writeFile(dir / "whole.oma", omaFile(kPayload));
    writeFile(dir / "bad.oma", {1, 2, 3});
    const std::string cutLine = (dir / "cut.oma").string() +
                                ": 処理が完了しました（音声データの終わりが欠けていたため、完全なフレームまでを変換しました） → ";

    const Finished one = cli({(dir / "cut.oma").string(), (dir / "cut.wav").string()});
    EXPECT_EQ(one.exitCode, 3);
    EXPECT_EQ(one.out, lines({cutLine + (dir / "cut.wav").string()}));

    const fs::path out = dir / "out";
    const Finished batch = cli({"-o", out.string(), (dir / "cut.oma").string(), (dir / "whole.oma").string()});
    EXPECT_EQ(batch.exitCode, 3);
    EXPECT_EQ(batch.out, lines({cutLine + (out / "cut.wav").string(),
                                (dir / "whole.oma").string() + ": 処理が完了しました → " + (out / "whole.wav").string(),
                                "変換・確認 1 件、警告つきで変換 1 件"}));
    // A failure outweighs a warning.
    const Finished failed = cli({"--force", "-o", out.string(), (dir / "cut.oma").string(), (dir / "bad.oma").string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.ends_with("変換・確認 0 件、警告つきで変換 1 件、失敗 1 件\n")) << failed.out;
}

TEST(CommandLine, BatchKeepsExistingOutputsUnlessForced)
{
    TempDir dir;
    writeFile(dir / "a.OMA", omaFile(kPayload));
    writeFile(dir / "a.wav", Bytes{'k', 'e', 'e', 'p'});
    const std::string input = (dir / "a.OMA").string();

    const Finished kept = cli({"-o", dir.path().string(), input});
    EXPECT_EQ(kept.exitCode, 0) << "a file skipped is no failure";
    EXPECT_EQ(kept.out, lines({input + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "a.wav").string(),
                               "変換・確認 0 件、省略 1 件（保存先にあります）"}));
    EXPECT_EQ(readFile(dir / "a.wav"), (Bytes{'k', 'e', 'e', 'p'}));

    const Finished forced = cli({"-o", dir.path().string(), "--force", input});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(readFile(dir / "a.wav").size(), 48u);
}

TEST(CommandLine, UsageErrorsWriteNothingAndExitWithTwo)
{
    TempDir dir;
    writeFile(dir / "x.OMA", omaFile(kPayload));
    const std::string x = (dir / "x.OMA").string();
    const std::string out = (dir / "out").string();

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string firstLine;
    };
    // The formats as the table has them: every one's name, and the lossy ones' in a sentence.
    std::string formatNames, lossyNames;
    std::vector<std::string> lossy;
    for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
        formatNames += (formatNames.empty() ? "" : " ") + std::string(format.name);
        if (!format.lossless)
            lossy.emplace_back(format.name);
    }
    for (std::size_t i = 0; i < lossy.size(); ++i)
        lossyNames += (i == 0 ? "" : i + 1 == lossy.size() ? " and " : ", ") + lossy[i];
    const Case cases[] = {
        {"nothing", {}, "sorvane-cli: missing input or output"},
        {"input alone", {x}, "sorvane-cli: missing input or output"},
        {"three paths", {x, x, x}, "sorvane-cli: give one INPUT and one OUTPUT, or -o FOLDER for many inputs"},
        {"unknown option", {"--frobnicate", x, out}, "sorvane-cli: unknown option '--frobnicate'"},
        {"-o without folder", {"-o"}, "sorvane-cli: option '-o' needs an argument"},
        {"an unknown letter in a group", {"-xf", x, out}, "sorvane-cli: unknown option '-x'"},
        {"an unknown letter after a long option with a value", {"--output-dir=" + out, "-xf", x},
         "sorvane-cli: unknown option '-x'"},
        {"--no-tags with a value", {"--no-tags=1", x, out}, "sorvane-cli: option '--no-tags' takes no value"},
        {"--version with a value", {"--version=2"}, "sorvane-cli: option '--version' takes no value"},
        {"--force with a value", {"--force=yes", "-o", out, x}, "sorvane-cli: option '--force' takes no value"},
        {"an abbreviation with a value", {"--forc=yes", "-o", out, x}, "sorvane-cli: option '--forc' takes no value"},
        {"an unknown long option with a value", {"--frobnicate=1", x, out}, "sorvane-cli: unknown option '--frobnicate'"},
        {"-o without folder at the end of a group", {"-fo"}, "sorvane-cli: option '-o' needs an argument"},
        {"--output-dir without folder", {"--output-dir"}, "sorvane-cli: option '--output-dir' needs an argument"},
        {"folder without inputs", {"-o", out}, "sorvane-cli: no input files"},
        {"--keep-folders for one file", {"--keep-folders", x, out}, "sorvane-cli: option '--keep-folders' is for converting into a folder (-o) only"},
        {"-j for one file", {"-j", "2", x, out}, "sorvane-cli: option '-j' is for converting into a folder (-o) only"},
        {"standard output as OUTPUT", {x, "-"}, "sorvane-cli: '-' (standard output) cannot be the OUTPUT: give the WAV file a name"},
        {"--name for one file", {"--name", "{title}", x, out}, "sorvane-cli: option '--name' is for converting into a folder (-o) only"},
        {"a format there is not", {"--format", "ogg", "-o", out, x},
         "sorvane-cli: unknown format 'ogg': give one of " + formatNames},
        {"a quality there is not", {"--quality", "320k", "-o", out, x},
         "sorvane-cli: unknown quality '320k': give one of small high best"},
        {"a quality for a lossless format", {"--format", "flac", "--quality", "best", "-o", out, x},
         "sorvane-cli: --quality is the quality of " + lossyNames + "; flac is lossless and keeps the sound as it is"},
        {"a quality for the WAV a name gives", {"--quality", "small", x, out + ".wav"},
         "sorvane-cli: --quality is the quality of " + lossyNames + "; wav is lossless and keeps the sound as it is"},
        {"--format against the name's extension", {"--format", "flac", x, out + ".mp3"},
         "sorvane-cli: with --format flac, end the OUTPUT's name with .flac"},
        {"loudness values without tags", {"--no-tags", "--replaygain", "album", "-o", out, x},
         "sorvane-cli: loudness values go into the tags: --replaygain cannot be used with --no-tags"},
        {"a file's loudness values without tags", {"--replaygain", "track", "--no-tags", x, out + ".flac"},
         "sorvane-cli: loudness values go into the tags: --replaygain cannot be used with --no-tags"},
        {"a field there is not", {"--name", "{artist}/{composer}", "-o", out, x},
         "sorvane-cli: '{composer}' is not a name field; the fields are {title} {artist} {album} {track} {year} {genre} {name}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished done = cliInEnglish(c.arguments);
        EXPECT_EQ(done.exitCode, 2);
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, c.firstLine + "\nTry 'sorvane-cli --help' for more information.\n");
        EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
    }
}

TEST(CommandLine, HelpAndVersion)
{
    const Finished version = cliInEnglish({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("Sorvane ") + sorvane::kVersion + "\n");

    const Finished help = cliInEnglish({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: sorvane-cli [--no-tags] [--force] [--format FORMAT] [--quality QUALITY] [--replaygain VALUE]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

TEST(CommandLine, BatchShowsProgressOnATerminal)
{
    TempDir dir;
    writeFile(dir / "a.OMA", omaFile(kPayload));
    writeFile(dir / "b.OMA", omaFile(kPayload));
    int terminal = -1, terminalSide = -1;
    ASSERT_EQ(::openpty(&terminal, &terminalSide, nullptr, nullptr, nullptr), 0);

    Child child = start(SORVANE_CLI_EXE, {"-o", (dir / "out").string(), (dir / "a.OMA").string(),
                                          (dir / "b.OMA").string()},
                        terminalSide);
    ::close(terminalSide);
    const std::vector<std::string> printed = drainAll({child.out, terminal});
    const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));

    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(printed[1].find("] 2/2 ファイル"), std::string::npos) << printed[1];
    EXPECT_NE(printed[1].find("[##############################]"), std::string::npos) << printed[1];
    EXPECT_EQ(printed[0].find("ファイル、"), std::string::npos) << "progress stays off standard output";
}

// The titles as other programs show them: ffprobe (libavformat's WAV reader,
// which reads the INFO list and the ID3 chunk) and exiftool (which reads
// the INFO list as Latin-1, and the ID3 chunk right).
TEST(CommandLine, TitlesReachTheWavFileAsOtherReadersShowThem)
{
    for (const char* sample : {"lpcm-tagged.oma", "atrac3-tagged.oma"}) {
        SCOPED_TRACE(sample);
        TempDir dir;
        const fs::path output = dir / "out.wav";
        ASSERT_EQ(cli({fixturePath(sample).string(), output.string()}).exitCode, 0);

        const Finished ffprobe = run("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "format_tags=title,artist,album,track",
                                                           "-of", "default=noprint_wrappers=1", output.string()});
        EXPECT_EQ(ffprobe.out, lines({"TAG:title=テスト曲 440/660", "TAG:artist=ソルヴァン", "TAG:album=試験アルバム",
                                      "TAG:track=3"}));
        const Finished exiftool = run("/usr/bin/exiftool", {"-s", "-s", "-ID3:Title", "-ID3:Artist", "-ID3:Album",
                                                            output.string()});
        EXPECT_EQ(exiftool.out, lines({"Title: テスト曲 440/660", "Artist: ソルヴァン", "Album: 試験アルバム"}));
    }
}

TEST(CommandLine, NoTagsGivesTheBareHeaderAndSamples)
{
    TempDir dir;
    const fs::path tagged = dir / "tagged.wav", bare = dir / "bare.wav";
    ASSERT_EQ(cli({fixturePath("lpcm-tagged.oma").string(), tagged.string()}).exitCode, 0);
    ASSERT_EQ(cli({"--no-tags", fixturePath("lpcm-tagged.oma").string(), bare.string()}).exitCode, 0);

    // The sample's sound is the tone file's.
    const Bytes bareBytes = readFile(bare);
    EXPECT_EQ(bareBytes.size(), 44 + readWav(fixturePath("tone-440-660.wav")).declaredDataSize);
    EXPECT_GT(readFile(tagged).size(), bareBytes.size());
    const fs::path folder = dir / "batch";
    ASSERT_EQ(cli({"--no-tags", "-o", folder.string(), fixturePath("lpcm-tagged.oma").string()}).exitCode, 0);
    EXPECT_EQ(readFile(folder / "lpcm-tagged.wav"), bareBytes);
}

namespace {

// A folder on a FUSE file system (bindfs over a folder of our own), which
// has no unnamed files: the conversion falls back to a hidden temporary name.
class FolderWithoutUnnamedFiles {
public:
    FolderWithoutUnnamedFiles()
    {
        fs::create_directory(backing_);
        fs::create_directory(mounted_);
        mounted = run("/usr/bin/bindfs", {backing_.string(), mounted_.string()}).exitCode == 0;
    }
    ~FolderWithoutUnnamedFiles()
    {
        if (mounted)
            run("/usr/bin/fusermount", {"-u", mounted_.string()});
    }
    const fs::path& path() const { return mounted_; }
    bool mounted = false;

private:
    TempDir dir_;
    fs::path backing_ = dir_ / "backing";
    fs::path mounted_ = dir_ / "mounted";
};

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Stopped in the middle of a large conversion, the real process leaves no
// temporary file behind, and the file that was at the output path is intact.
TEST(CommandLine, ATerminationSignalLeavesNoTemporaryFile)
{
    FolderWithoutUnnamedFiles fuse;
    ASSERT_TRUE(fuse.mounted) << "bindfs could not mount its folder";
    TempDir plain;
    struct Case {
        const char* name;
        fs::path folder;
        int signal;
    };
    const Case cases[] = {
        {"SIGINT, unnamed temporary file", plain.path(), SIGINT},
        {"SIGTERM, unnamed temporary file", plain.path(), SIGTERM},
        {"SIGHUP, unnamed temporary file", plain.path(), SIGHUP},
        {"SIGKILL, unnamed temporary file", plain.path(), SIGKILL},
        {"SIGINT, hidden temporary name", fuse.path(), SIGINT},
        {"SIGTERM, hidden temporary name", fuse.path(), SIGTERM},
        {"SIGHUP, hidden temporary name", fuse.path(), SIGHUP},
    };
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = c.folder / "in.oma", output = c.folder / "out.wav";
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 1u << 30);  // sparse: quick to make, long to convert
        writeFile(output, earlier);

        Child child = start(SORVANE_CLI_EXE, {"--force", input.string(), output.string()});
        // Mid-conversion: a hidden name (and its run's lock) shows where there is one; an unnamed file shows nothing.
        const bool named = c.folder == fuse.path();
        for (int i = 0; i < 250 && namesIn(c.folder).size() < (named ? 4u : 2u); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (named)
            EXPECT_EQ(namesIn(c.folder).size(), 4u) << "the temporary name and its lock were never seen";
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(child.pid, c.signal);
        drainAll({child.out, child.err});
        const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));

        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "ended by the signal, not finished";
        EXPECT_EQ(namesIn(c.folder), (std::vector<std::string>{"in.oma", "out.wav"}));
        EXPECT_EQ(readFile(output), earlier);
        fs::remove(input);
        fs::remove(output);
    }
}

// On a file system without unnamed files, a run killed outright leaves the
// hidden files of its album behind, and its lock beside them. A run into that
// folder while it is still running leaves them be; once it has ended, a run
// into the folder removes them, and nothing else: neither a file of the
// person's that merely looks like them nor one whose lock is not a run's.
TEST(CommandLine, AKilledRunsFilesAreRemovedByTheNextAndNothingElse)
{
    FolderWithoutUnnamedFiles fuse;
    ASSERT_TRUE(fuse.mounted) << "bindfs could not mount its folder";
    TempDir inputs;
    const fs::path out = fuse.path() / "out";
    fs::create_directories(out);
    std::vector<std::string> album = {"-j", "1", "--format", "flac", "--replaygain", "album", "-o", out.string()};
    for (int i = 0; i < 12; ++i) {
        const fs::path input = inputs / "album" / ("in" + std::to_string(i) + ".oma");
        fs::create_directories(input.parent_path());
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 16u << 20);  // sparse: quick to make, a while to convert
        album.push_back(input.string());
    }
    writeFile(inputs / "other.oma", omaFile(kPayload));
    const auto hiddenIn = [&] {
        std::vector<std::string> hidden;
        for (const std::string& name : namesIn(out))
            if (name.starts_with(".sorvane-"))
                hidden.push_back(name);
        return hidden;
    };

    Child killed = start(SORVANE_CLI_EXE, album);
    // Three files of the album waiting for the rest, and the run's lock.
    for (int i = 0; i < 500 && hiddenIn().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> left = hiddenIn();
    ASSERT_GE(left.size(), 4u) << "the album's files never waited under hidden names";
    const Finished meanwhile = cli({"-o", out.string(), (inputs / "other.oma").string()});
    EXPECT_EQ(meanwhile.exitCode, 0);
    for (const std::string& name : left)
        EXPECT_TRUE(fs::exists(out / name)) << name << ": a running run's file was removed";
    ::kill(killed.pid, SIGKILL);
    drainAll({killed.out, killed.err});
    ASSERT_TRUE(waitForExit(killed.pid, std::chrono::seconds(60)));
    ASSERT_FALSE(hiddenIn().empty());

    // Beside them, files that only look like a run's.
    const std::vector<std::string> notOurs = {".sorvane-AAAAAAAAAAAA-bbbbbb", ".sorvane-AAAAAAAAAAAA.lock", ".sorvane-mine"};
    for (const std::string& name : notOurs)
        writeFile(out / name, bytesOf("the person's own"));
    const Finished next = cli({(inputs / "other.oma").string(), (out / "again.wav").string()});
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(hiddenIn(), notOurs);
    EXPECT_TRUE(fs::exists(out / "other.wav"));
    EXPECT_TRUE(fs::exists(out / "again.wav"));
}

// A name with a "%s" of its own is shown as it is in every line it is put in.
TEST(CommandLine, ANameWithAPercentSIsShownAsItIs)
{
    TempDir dir;
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    const fs::path first = dir / "x" / "100%s.OMA", second = dir / "y" / "100%s.OMA";
    writeFile(first, omaFile(kPayload));
    writeFile(second, omaFile(kPayload));
    const Finished done = cli({"-o", (dir / "out").string(), first.string(), second.string()});
    EXPECT_EQ(done.exitCode, 0);
    EXPECT_EQ(done.out, lines({first.string() + ": 処理が完了しました → " + (dir / "out" / "100%s.wav").string(),
                               second.string() + ": 処理が完了しました（" + first.string() +
                                   " と同じ名前のため、名前を 100%s (2).wav にしました） → " + (dir / "out" / "100%s (2).wav").string(),
                               "変換・確認 2 件"}));
}

TEST(CommandLine, LostResultLinesAreAFailure)
{
    TempDir dir;
    writeFile(dir / "in.OMA", omaFile(kPayload));
    // Standard output on a device that is always full.
    const Finished full = run("/bin/sh", {"-c", "LANG=en_US.UTF-8 exec \"$0\" \"$@\" >/dev/full", SORVANE_CLI_EXE,
                                          (dir / "in.OMA").string(), (dir / "out.wav").string()});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "sorvane-cli: cannot write the results: there is not enough space left on the disk\n");
    EXPECT_TRUE(fs::exists(dir / "out.wav")) << "the conversion itself went through";
}

TEST(CommandLine, AFolderThatCannotBeSearchedIsNotTakenForAnExistingFile)
{
    // Root reads any folder whatever its mode: the program runs as "nobody".
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::others_all);
    writeFile(dir / "in.OMA", omaFile(kPayload));
    fs::permissions(dir / "in.OMA", fs::perms::owner_all | fs::perms::others_read);
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_write);

    const Finished done = withoutTheTime(run("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", SORVANE_CLI_EXE,
                                                   "-o", (dir / "locked").string(), (dir / "in.OMA").string()}));
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_EQ(done.out, lines({(dir / "in.OMA").string() + ": ファイルを保存できませんでした（保存先 " +
                                   (dir / "locked" / "in.wav").string() + ": 権限がありません）",
                               "変換・確認 0 件、失敗 1 件"}))
        << done.err;
}

TEST(CommandLine, ConvertsOnOneThreadWhenNoOtherCanBeStarted)
{
    // A limit of one process for its user leaves no room for a second thread.
    // Root is exempt from the limit: the program runs as "nobody".
    const std::vector<std::string> asNobodyWithOneProcess = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                             "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
                                                             "/usr/bin/prlimit", "--nproc=1"};
    auto limited = [&](std::vector<std::string> command) {
        command.insert(command.begin(), asNobodyWithOneProcess.begin(), asNobodyWithOneProcess.end());
        return withoutTheTime(run("/usr/bin/setpriv", command));
    };
    ASSERT_NE(limited({"/bin/sh", "-c", "/bin/true; /bin/true"}).exitCode, 0) << "the limit does not hold here";

    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const Bytes payload = countingPayload(3 << 20);  // several blocks
    writeFile(dir / "in.OMA", omaFile(payload));
    fs::permissions(dir / "in.OMA", fs::perms::owner_all | fs::perms::others_read);

    const Finished done = limited({SORVANE_CLI_EXE, (dir / "in.OMA").string(), (dir / "out.wav").string()});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, (dir / "in.OMA").string() + ": 処理が完了しました → " + (dir / "out.wav").string() + "\n");
    EXPECT_EQ(readFile(dir / "out.wav"), expectedWav(payload));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.OMA", "out.wav"}));

    // A batch asked to run on four workers gets none beside the first, which converts them all.
    fs::create_directory(dir / "batch");
    fs::permissions(dir / "batch", fs::perms::all);
    const Finished twoFiles = limited({SORVANE_CLI_EXE, "-j", "4", "-o", (dir / "batch").string(),
                                       (dir / "in.OMA").string(), (dir / "out.wav").string()});
    EXPECT_EQ(twoFiles.out, lines({(dir / "in.OMA").string() + ": 処理が完了しました → " + (dir / "batch" / "in.wav").string(),
                                   (dir / "out.wav").string() + ": 変換できないファイルです（OMA ファイルではありません）",
                                   "変換・確認 1 件、失敗 1 件"}))
        << twoFiles.err;
    EXPECT_EQ(readFile(dir / "batch" / "in.wav"), expectedWav(payload));

    // Ctrl-C still stops such a batch cleanly: the one thread there is takes the signal.
    fs::create_directory(dir / "stopped");
    fs::permissions(dir / "stopped", fs::perms::all);
    std::vector<std::string> command = asNobodyWithOneProcess;
    command.insert(command.end(), {SORVANE_CLI_EXE, "-o", (dir / "stopped").string()});
    for (int i = 0; i < 6; ++i) {
        const fs::path input = dir / ("big" + std::to_string(i) + ".OMA");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 64u << 20);  // sparse: quick to make, a while to convert
        fs::permissions(input, fs::perms::owner_all | fs::perms::others_read);
        command.push_back(input.string());
    }
    Child child = start("/usr/bin/setpriv", command);
    std::string out;
    for (char c = 0; c != '\n' && ::read(child.out, &c, 1) == 1;)
        out += c;
    ASSERT_EQ(out, (dir / "big0.OMA").string() + ": 処理が完了しました → " + (dir / "stopped" / "big0.wav").string() + "\n");
    ::kill(child.pid, SIGINT);
    out += drainAll({child.out, child.err})[0];
    const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << "ended as by the signal: " << *status << out;
    EXPECT_NE(withoutRunTime(out).find("（中止しました）\n"), std::string::npos) << out;
    EXPECT_LT(namesIn(dir / "stopped").size(), 6u);
}

// Every text in the user's language: as written (Japanese) on a Japanese
// desktop and without a locale, English elsewhere, a German desktop included.
TEST(CommandLine, SpeaksTheUsersLanguage)
{
    TempDir dir;
    writeFile(dir / "good.OMA", omaFile(kPayload));
    writeFile(dir / "bad.OMA", {1, 2, 3});
    const std::string good = (dir / "good.OMA").string(), bad = (dir / "bad.OMA").string();
    for (const LocaleRow& row : localeRows()) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "out");
        const Finished batch = cliIn(row.variables, {"-o", (dir / "out").string(), good, bad});
        const Finished usage = cliIn(row.variables, {good});
        const Finished help = cliIn(row.variables, {"--help"});
        EXPECT_EQ(batch.exitCode, 1);
        EXPECT_EQ(usage.exitCode, 2);
        if (row.japanese) {
            EXPECT_EQ(batch.out, lines({good + ": 処理が完了しました → " + (dir / "out" / "good.wav").string(),
                                        bad + ": 変換できないファイルです（OMA ファイルではありません）",
                                        "変換・確認 1 件、失敗 1 件"}));
            EXPECT_EQ(usage.err, lines({"sorvane-cli: 変換元か保存先がありません",
                                        "詳しくは 'sorvane-cli --help' で説明を表示してください。"}));
            EXPECT_EQ(help.out.rfind("使い方: sorvane-cli [--no-tags] [--force] [--format 形式] [--quality 音質] [--replaygain 値]\n", 0), 0u) << help.out;
        } else {
            EXPECT_EQ(batch.out, lines({good + ": Conversion complete → " + (dir / "out" / "good.wav").string(),
                                        bad + ": This file cannot be converted (not an OMA file)",
                                        "1 file converted and checked, 1 failed"}));
            EXPECT_EQ(usage.err, lines({"sorvane-cli: missing input or output", "Try 'sorvane-cli --help' for more information."}));
            EXPECT_EQ(help.out.rfind("Usage: sorvane-cli [--no-tags] [--force] [--format FORMAT] [--quality QUALITY] [--replaygain VALUE]\n", 0), 0u) << help.out;
        }
    }
}

// Each catalog's language, installed beside the program: the help, a result and the summary in it.
TEST(CommandLine, SpeaksEachCatalogsLanguage)
{
    TempDir dir;
    writeFile(dir / "bad.OMA", {1, 2, 3});
    const std::string bad = (dir / "bad.OMA").string();
    struct Case {
        const char* language;
        const char* help;     // how the help begins
        const char* refused;  // the line of a file that is not an OMA file
        const char* summary;
    };
    const Case cases[] = {
        {"en", "Usage: sorvane-cli", ": This file cannot be converted (not an OMA file)", "0 files converted and checked, 1 failed"},
        {"de", "Aufruf: sorvane-cli", ": Diese Datei kann nicht umgewandelt werden (keine OMA-Datei)", "0 Dateien umgewandelt und geprüft, 1 fehlgeschlagen"},
        {"es", "Uso: sorvane-cli", ": Este archivo no se puede convertir (no es un archivo OMA)", "0 archivos convertidos y comprobados, 1 fallido"},
        // French counts 0 as one.
        {"fr", "Usage\u00a0: sorvane-cli", ": Ce fichier ne peut pas être converti (pas un fichier OMA)", "0 fichier converti et vérifié, 1 en échec"},
        {"ko", "사용법: sorvane-cli", ": 변환할 수 없는 파일입니다(OMA 파일이 아닙니다)", "변환·확인 0개, 실패 1개"},
        {"zh_CN", "用法：sorvane-cli", ": 无法转换此文件（不是 OMA 文件）", "已转换并检查 0 个，失败 1 个"},
        {"zh_TW", "用法：sorvane-cli", ": 無法轉換此檔案（不是 OMA 檔案）", "已轉換並驗證 0 個，失敗 1 個"},
    };
    for (const std::string& language : catalogLanguages()) {
        SCOPED_TRACE(language);
        const auto found = std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.language == language; });
        ASSERT_NE(found, std::end(cases)) << "a catalog this test has no case for";
        const Case& c = *found;
        const std::vector<std::pair<std::string, std::string>> variables = {{"LANGUAGE", c.language}, {"LANG", "C.UTF-8"}};
        EXPECT_EQ(cliIn(variables, {"--help"}).out.rfind(c.help, 0), 0u);
        fs::remove_all(dir / "out");
        const Finished batch = cliIn(variables, {"-o", (dir / "out").string(), bad});
        EXPECT_EQ(batch.out, lines({bad + c.refused, c.summary}));
    }
}

// A batch's summary ends with how long it took and its pace against real
// time (ten seconds of sound here, converted far faster), in the user's language.
TEST(CommandLine, ABatchEndsWithItsTimeAndPace)
{
    TempDir dir;
    writeFile(dir / "ten seconds.OMA", omaFile(Bytes(10 * 44100 * 4, 0)));
    writeFile(dir / "bad.OMA", {1, 2, 3});
    const struct {
        const char* language;
        const char* pattern;
    } cases[] = {
        {"ja", "^変換・確認 1 件、失敗 1 件、[0-9]+\\.[0-9] 秒、実時間の [0-9]+ 倍$"},
        {"en", "^1 file converted and checked, 1 failed, [0-9]+\\.[0-9] s, [0-9]+× real time$"},
        {"de", "^1 Datei umgewandelt und geprüft, 1 fehlgeschlagen, [0-9]+,[0-9] s, [0-9]+-fache Echtzeit$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        fs::remove_all(dir / "out");
        const Finished done = run("/usr/bin/env", {"LANGUAGE=" + std::string(c.language), "LANG=C.UTF-8", SORVANE_CLI_EXE,
                                                   "-o", (dir / "out").string(), (dir / "ten seconds.OMA").string(),
                                                   (dir / "bad.OMA").string()});
        const std::string summary = done.out.substr(done.out.rfind('\n', done.out.size() - 2) + 1);
        EXPECT_TRUE(std::regex_search(summary.substr(0, summary.size() - 1), std::regex(c.pattern))) << summary;
    }
}

// --beside: each output next to its source, a batch as -o's otherwise (the
// folder's files, the check, a file there already kept, names numbered where
// two meet); it goes with neither -o nor --keep-folders.
TEST(CommandLine, BesideTheSourcesEachOutputGoesNextToItsFile)
{
    TempDir dir;
    fs::create_directories(dir / "album" / "disc 2");
    writeFile(dir / "album" / "a.OMA", omaFile(kPayload));
    writeFile(dir / "album" / "A.oma", omaFile(kPayload));
    writeFile(dir / "album" / "disc 2" / "b.oma", omaFile(kPayload));
    writeFile(dir / "album" / "disc 2" / "b.flac", {'m', 'i', 'n', 'e'});
    const std::string a = (dir / "album" / "a.OMA").string(), upper = (dir / "album" / "A.oma").string(),
                      b = (dir / "album" / "disc 2" / "b.oma").string();
    const Finished done = cli({"--beside", "--format", "flac", (dir / "album").string()});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, lines({upper + ": 処理が完了しました → " + (dir / "album" / "A.flac").string(),
                               a + ": 処理が完了しました（" + upper + " と同じ名前のため、名前を a (2).flac にしました） → " +
                                   (dir / "album" / "a (2).flac").string(),
                               b + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "album" / "disc 2" / "b.flac").string(),
                               "変換・確認 2 件、省略 1 件（保存先にあります）"}));
    EXPECT_EQ(readFile(dir / "album" / "disc 2" / "b.flac"), (Bytes{'m', 'i', 'n', 'e'}));
    for (const auto& [arguments, said] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--beside", "-o", (dir / "out").string(), a}, "-o と --beside は一緒に使えません。保存先はどちらか一方です"},
             {{"--beside", "--keep-folders", a}, "--beside では各ファイルを変換元のフォルダーに書き出すため、--keep-folders は使えません"},
             {{"--beside"}, "変換元のファイルがありません"}}) {
        const Finished refused = cli(arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), "sorvane-cli: " + said);
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A folder as an input brings its OMA files and those of its sub-folders, in
// any case; one it cannot read is said on its own line and the rest converted.
TEST(CommandLine, FoldersBringTheirOmaFilesAndSayWhatTheyCannotRead)
{
    // Root reads any folder whatever its mode: the program runs as "nobody".
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const fs::path album = dir / "album";
    fs::create_directories(album / "disc 2");
    fs::create_directories(album / "locked");
    writeFile(album / "a.OMA", omaFile(kPayload));
    writeFile(album / "disc 2" / "b.oma", omaFile(kPayload));
    writeFile(album / "notes.txt", {'x'});
    writeFile(album / "locked" / "c.oma", omaFile(kPayload));
    for (const auto& entry : fs::recursive_directory_iterator(album))
        fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(album, fs::perms::all);
    fs::permissions(album / "locked", fs::perms::none);
    auto asNobody = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", SORVANE_CLI_EXE});
        return withoutTheTime(run("/usr/bin/setpriv", arguments));
    };

    const Finished flat = asNobody({"-o", (dir / "flat").string(), album.string()});
    EXPECT_EQ(flat.exitCode, 1) << "a folder was passed over";
    EXPECT_EQ(flat.out, lines({(album / "locked").string() + ": フォルダーを開けませんでした（読み取る権限がありません）",
                               (album / "a.OMA").string() + ": 処理が完了しました → " + (dir / "flat" / "a.wav").string(),
                               (album / "disc 2" / "b.oma").string() + ": 処理が完了しました → " + (dir / "flat" / "b.wav").string(),
                               "変換・確認 2 件"}))
        << flat.err;
    EXPECT_EQ(readFile(dir / "flat" / "b.wav").size(), 44u + kPayload.size());

    const Finished kept = asNobody({"--keep-folders", "-o", (dir / "kept").string(), album.string()});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(fs::exists(dir / "kept" / "a.wav"));
    EXPECT_EQ(readFile(dir / "kept" / "disc 2" / "b.wav").size(), 44u + kPayload.size());
    EXPECT_FALSE(fs::exists(dir / "kept" / "b.wav"));

    fs::permissions(album / "locked", fs::perms::all);
    writeFile(album / "disc 2" / "a.oma", omaFile(kPayload));  // the same name as the top folder's a.OMA
    const Finished clash = cli({"-o", (dir / "clash").string(), album.string()});
    EXPECT_EQ(clash.exitCode, 0) << "flat, two files would meet in a.wav: the second is numbered";
    const fs::path clashed = dir / "clash";
    EXPECT_EQ(clash.out, lines({(album / "a.OMA").string() + ": 処理が完了しました → " + (clashed / "a.wav").string(),
                                (album / "disc 2" / "a.oma").string() + ": 処理が完了しました（" + (album / "a.OMA").string() +
                                    " と同じ名前のため、名前を a (2).wav にしました） → " + (clashed / "a (2).wav").string(),
                                (album / "disc 2" / "b.oma").string() + ": 処理が完了しました → " + (clashed / "b.wav").string(),
                                (album / "locked" / "c.oma").string() + ": 処理が完了しました → " + (clashed / "c.wav").string(),
                                "変換・確認 4 件"}));
    EXPECT_TRUE(fs::exists(dir / "clash" / "a.wav"));
    EXPECT_TRUE(fs::exists(dir / "clash" / "a (2).wav"));
    const Finished keptApart = cli({"--keep-folders", "-o", (dir / "apart").string(), album.string()});
    EXPECT_EQ(keptApart.exitCode, 0) << keptApart.out;
    EXPECT_EQ(keptApart.out.substr(keptApart.out.rfind('\n', keptApart.out.size() - 2) + 1), "変換・確認 4 件\n");
}

// --keep-folders and --name together: the pattern's folders below the kept
// one, as the batch window makes them.
TEST(CommandLine, KeptFoldersHoldTheFoldersOfNamesFromTags)
{
    TempDir dir;
    fs::create_directories(dir / "library" / "disc 2");
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "library" / "disc 2" / "tagged.oma");
    const Finished done = cli({"--keep-folders", "--name", "{artist}/{album}/{track} {title}", "-o", (dir / "kept").string(),
                               (dir / "library").string()});
    EXPECT_EQ(done.exitCode, 0) << done.out << done.err;
    EXPECT_TRUE(fs::exists(dir / "kept" / fs::path(u8"disc 2/ソルヴァン/試験アルバム/03 テスト曲 440_660.wav")));
}

// The number of files converted at a time changes nothing a person sees but
// the time: the same lines in the same order, the same files, the same status.
TEST(CommandLine, AnyNumberOfJobsGivesTheSameLinesFilesAndStatus)
{
    TempDir dir;
    writeFile(dir / "large.OMA", omaFile(countingPayload(3 << 20)));
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "atrac3.oma");
    writeFile(dir / "noise.OMA", Bytes(2000, 0x55));
    writeFile(dir / "kept.OMA", omaFile(kPayload));
    for (int i = 0; i < 8; ++i)
        writeFile(dir / ("small" + std::to_string(i) + ".OMA"), omaFile(countingPayload(4096 + 4 * std::size_t(i))));
    std::vector<std::string> inputs;
    for (const char* name : {"large.OMA", "atrac3.oma", "noise.OMA", "missing.OMA", "kept.OMA"})
        inputs.push_back((dir / name).string());
    for (int i = 0; i < 8; ++i)
        inputs.push_back((dir / ("small" + std::to_string(i) + ".OMA")).string());
    auto outputsOf = [](const fs::path& folder) {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    };

    std::optional<Finished> first;
    fs::path firstFolder;
    std::map<std::string, Bytes> firstFiles;
    // The lines with the output folder's path (each run has one of its own) as "OUT".
    const auto inFolder = [](std::string text, const fs::path& folder) {
        for (std::size_t at = text.find(folder.string()); at != std::string::npos; at = text.find(folder.string(), at))
            text.replace(at, folder.string().size(), "OUT");
        return text;
    };
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{"-j", "1"}, {"-j", "2"}, {"--jobs=4"}, {}}) {
        const std::string name = jobs.empty() ? "default" : jobs.back();
        SCOPED_TRACE("jobs " + name);
        const fs::path out = dir / ("out-" + name);
        fs::create_directories(out);
        writeFile(out / "kept.wav", {'o', 'l', 'd'});
        std::vector<std::string> arguments = jobs;
        arguments.insert(arguments.end(), {"-o", out.string()});
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const Finished done = cli(arguments);
        if (!first) {
            EXPECT_EQ(done.exitCode, 1);
            EXPECT_EQ(done.out.substr(0, inputs[0].size() + 2), inputs[0] + ": ") << done.out;
            EXPECT_NE(done.out.find("\n変換・確認 10 件、省略 1 件（保存先にあります）、失敗 2 件\n"), std::string::npos) << done.out;
            first = done;
            firstFolder = out;
            firstFiles = outputsOf(out);
            EXPECT_EQ(firstFiles.size(), 11u) << "ten converted and the one kept";
            continue;
        }
        EXPECT_EQ(done.exitCode, first->exitCode);
        EXPECT_EQ(inFolder(done.out, out), inFolder(first->out, firstFolder)) << "the same lines, the output folder aside";
        EXPECT_EQ(done.err, first->err);
        EXPECT_TRUE(outputsOf(out) == firstFiles) << "the same files, byte for byte";
    }

    // Two inputs that would meet in one file: the second numbered, whatever the number of jobs.
    fs::create_directory(dir / "other");
    writeFile(dir / "other" / "large.OMA", omaFile(kPayload));
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("clash, jobs ") + jobs);
        const fs::path clashFolder = dir / ("clash" + std::string(jobs));
        const std::string other = (dir / "other" / "large.OMA").string();
        const Finished clash = cliInEnglish({"-j", jobs, "-o", clashFolder.string(), inputs[0], other, inputs[5]});
        EXPECT_EQ(clash.exitCode, 0);
        EXPECT_EQ(clash.out, lines({inputs[0] + ": Conversion complete → " + (clashFolder / "large.wav").string(),
                                    other + ": Conversion complete (same name as " + inputs[0] + ": named large (2).wav) → " +
                                        (clashFolder / "large (2).wav").string(),
                                    inputs[5] + ": Conversion complete → " + (clashFolder / "small0.wav").string(),
                                    "3 files converted and checked"}));
        EXPECT_EQ(readFile(clashFolder / "large (2).wav").size(), 44u + kPayload.size());
        EXPECT_EQ(outputsOf(clashFolder).size(), 3u);
    }

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"-j", "0"}, {"-j", "x"}, {"--jobs=257"}, {"-j", "-1"}, {"-j"}}) {
        SCOPED_TRACE(wrong.front() + (wrong.size() > 1 ? " " + wrong.back() : ""));
        std::vector<std::string> arguments = wrong;
        if (wrong.size() > 1 || wrong.front() != "-j")
            arguments.insert(arguments.end(), {"-o", (dir / "never").string(), inputs[0]});
        const Finished refused = cli(arguments);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(fs::exists(dir / "never"));
    }
    EXPECT_EQ(cliInEnglish({"-j", "0", "-o", (dir / "never").string(), inputs[0]}).err,
              lines({"sorvane-cli: -j (--jobs) takes a number from 1 to 256",
                     "Try 'sorvane-cli --help' for more information."}));
}

// Ctrl+C in the middle of a batch: the files being converted are stopped and
// leave nothing, those done stay whole, the summary says so, and the shell
// sees the program ended by the signal. A second one ends it at once.
TEST(CommandLine, AnInterruptedBatchStopsCleanlyAndSaysSo)
{
    FolderWithoutUnnamedFiles fuse;
    ASSERT_TRUE(fuse.mounted) << "bindfs could not mount its folder";
    TempDir dir;
    std::vector<std::string> arguments = {"-j", "2", "-o", fuse.path().string()};
    for (int i = 0; i < 8; ++i) {
        const fs::path input = dir / ("in" + std::to_string(i) + ".oma");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 64u << 20);  // sparse: quick to make, a while to convert
        arguments.push_back(input.string());
    }

    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        for (const auto& entry : fs::directory_iterator(fuse.path()))
            fs::remove(entry.path());
        Child child = start(SORVANE_CLI_EXE, arguments);
        // Once the first file's line is there, at least one more is under way.
        std::string out;
        for (char c = 0; c != '\n' && ::read(child.out, &c, 1) == 1;)
            out += c;
        ASSERT_EQ(out, (dir / "in0.oma").string() + ": 処理が完了しました → " + (fuse.path() / "in0.wav").string() + "\n");
        ::kill(child.pid, signal);
        const std::vector<std::string> rest = drainAll({child.out, child.err});
        out += rest[0];
        const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));

        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "ended as by the signal: " << *status;
        std::size_t converted = 0;
        for (std::size_t at = out.find("処理が完了しました"); at != std::string::npos; at = out.find("処理が完了しました", at + 1))
            ++converted;
        EXPECT_LT(converted, 8u) << out;
        EXPECT_NE(withoutRunTime(out).find("\n変換・確認 " + std::to_string(converted) + " 件（中止しました）\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find(": 変換を中止しました\n"), std::string::npos) << "a file was stopped midway: " << out;
        // The files done, whole; nothing of those stopped, not even a hidden name.
        EXPECT_EQ(namesIn(fuse.path()).size(), converted);
        for (const std::string& name : namesIn(fuse.path()))
            EXPECT_EQ(fs::file_size(fuse.path() / name), 44u + (64u << 20) - 1120u) << name;
    }
}

namespace {

// A small file system mounted for one test: full, read-only, ...
class Mounted {
public:
    explicit Mounted(const std::string& options)
    {
        mounted = run("/bin/mount", {"-t", "tmpfs", "-o", options, "tmpfs", dir_.path().string()}).exitCode == 0;
    }
    ~Mounted()
    {
        if (mounted)
            run("/bin/umount", {dir_.path().string()});
    }
    const fs::path& path() const { return dir_.path(); }
    bool mounted = false;

private:
    TempDir dir_;
};

bool anyHiddenTemporaryName(const fs::path& folder)
{
    const std::vector<std::string> names = namesIn(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.starts_with(".sorvane-"); });
}

}  // namespace

// When the system refuses, the second part of the line says why, in the
// user's language, naming the output when the output is at fault.
TEST(CommandLine, ResultsCarryTheSystemsReason)
{
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::others_all);
    const fs::path input = dir / "in.OMA";
    writeFile(input, omaFile(Bytes(1u << 20, 0x11)));
    fs::permissions(input, fs::perms::owner_all | fs::perms::others_read);
    const fs::path unreadable = dir / "locked.OMA";
    writeFile(unreadable, omaFile(kPayload));
    fs::permissions(unreadable, fs::perms::none);
    Mounted full("size=64k");
    Mounted readOnly("ro,size=64k");
    ASSERT_TRUE(full.mounted && readOnly.mounted) << "tmpfs could not be mounted";

    struct Case {
        const char* name;
        std::vector<std::string> command;  // run through env, so a row can add a language or a limit
        std::string line;
    };
    const Case cases[] = {
        {"an input that may not be read",
         {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", SORVANE_CLI_EXE, unreadable.string(),
          (dir / "out.wav").string()},
         unreadable.string() + ": ファイルを読み込めませんでした（読み取る権限がありません）"},
        {"an input that may not be read, in English",
         {"LANG=en_US.UTF-8", "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", SORVANE_CLI_EXE,
          unreadable.string(), (dir / "out.wav").string()},
         unreadable.string() + ": The file could not be read (no permission to read it)"},
        {"a folder as the input",
         {SORVANE_CLI_EXE, dir.path().string(), (dir / "out.wav").string()},
         dir.path().string() +
             ": ファイルが見つかりません（フォルダーです。フォルダーの中のファイルを変換するには -o 保存先フォルダー "
             "を使います）"},
        {"an output folder that is not there",
         {SORVANE_CLI_EXE, input.string(), (dir / "none" / "out.wav").string()},
         input.string() + ": ファイルを保存できませんでした（保存先 " + (dir / "none" / "out.wav").string() +
             ": 見つかりません）"},
        {"a full disk",
         {SORVANE_CLI_EXE, input.string(), (full.path() / "out.wav").string()},
         input.string() + ": ファイルを保存できませんでした（保存先 " + (full.path() / "out.wav").string() +
             ": ディスクの空き容量が足りません）"},
        {"a read-only disk",
         {SORVANE_CLI_EXE, input.string(), (readOnly.path() / "out.wav").string()},
         input.string() + ": ファイルを保存できませんでした（保存先 " + (readOnly.path() / "out.wav").string() +
             ": 読み取り専用の場所です）"},
        {"past the file-size limit (ulimit -f)",
         {"/usr/bin/prlimit", "--fsize=100000", SORVANE_CLI_EXE, input.string(), (dir / "big.wav").string()},
         input.string() + ": ファイルを保存できませんでした（保存先 " + (dir / "big.wav").string() +
             ": ファイルの大きさがシステムの上限を超えました）"},
        {"a full disk, in English",
         {"LANG=en_US.UTF-8", SORVANE_CLI_EXE, input.string(), (full.path() / "out.wav").string()},
         input.string() + ": The file could not be saved (destination " + (full.path() / "out.wav").string() +
             ": there is not enough space left on the disk)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished done = run("/usr/bin/env", c.command);
        EXPECT_EQ(done.exitCode, 1);
        EXPECT_EQ(done.out, c.line + "\n") << done.err;
        for (const fs::path& folder : {dir.path(), full.path(), readOnly.path()})
            EXPECT_FALSE(anyHiddenTemporaryName(folder));
        EXPECT_FALSE(fs::exists(dir / "big.wav"));
    }
}

// A folder given as the output takes the file under the input's name, as cp
// puts it there; what is already there is kept as for any output.
TEST(CommandLine, AFolderAsTheOutputTakesTheFileUnderTheInputsName)
{
    TempDir dir;
    writeFile(dir / "track.01.OMA", omaFile(kPayload));
    fs::create_directory(dir / "into");
    const std::string input = (dir / "track.01.OMA").string();
    for (const std::string& folder : {(dir / "into").string(), (dir / "into").string() + "/"}) {
        fs::remove(dir / "into" / "track.01.wav");
        const Finished done = cli({input, folder});
        EXPECT_EQ(done.exitCode, 0) << done.err;
        EXPECT_EQ(done.out, input + ": 処理が完了しました → " + (dir / "into" / "track.01.wav").string() + "\n");
        EXPECT_EQ(readFile(dir / "into" / "track.01.wav"), expectedWav(kPayload));
    }
    const Finished again = cli({input, (dir / "into").string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, input + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "into" / "track.01.wav").string() + "\n");
}

// An output a crash or a power cut left incomplete is converted again on the
// next run, and its line says so. Whole outputs are still skipped, and so is
// every file another program wrote, however unfinished it looks: a FLAC file
// written to a pipe has no sample count, a WAV file written to one sizes of
// 0xFFFFFFFF.
TEST(CommandLine, AnIncompleteOutputIsConvertedAgainAndAnyoneElsesFileIsKept)
{
    TempDir dir;
    const std::string a = (dir / "a.OMA").string(), b = (dir / "b.OMA").string(), c = (dir / "c.OMA").string();
    for (const std::string& input : {a, b, c})
        writeFile(input, omaFile(countingPayload(44100 * 4)));
    const std::string out = (dir / "out").string();
    ASSERT_EQ(cli({"--format", "flac", "-o", out, a, b, c}).exitCode, 0);
    fs::resize_file(dir / "out" / "a.flac", fs::file_size(dir / "out" / "a.flac") / 2);  // Sorvane's, cut short
    writeFile(dir / "theirs.wav", expectedWav(countingPayload(44100 * 4)));
    const auto throughAPipe = [&](const std::string& format, const fs::path& output) {
        const Finished done = run("/bin/sh", {"-c", "/usr/bin/ffmpeg -nostdin -v error -i '" + (dir / "theirs.wav").string() +
                                                        "' -f " + format + " pipe:1 | cat > '" + output.string() + "'"});
        ASSERT_EQ(done.exitCode, 0) << done.err;
    };
    throughAPipe("flac", dir / "out" / "b.flac");
    const Bytes theirs = readFile(dir / "out" / "b.flac");

    const Finished again = cli({"--format", "flac", "-o", out, a, b, c});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, lines({a + ": 処理が完了しました（保存先にあった不完全なファイルを置き換えました） → " + (dir / "out" / "a.flac").string(),
                                b + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "out" / "b.flac").string(),
                                c + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "out" / "c.flac").string(),
                                "変換・確認 1 件、省略 2 件（保存先にあります）"}));
    EXPECT_EQ(readFile(dir / "out" / "b.flac"), theirs);
    EXPECT_EQ(readFile(dir / "out" / "a.flac"), readFile(dir / "out" / "c.flac")) << "the same input, converted whole again";

    writeFile(dir / "out" / "a.wav", {});
    const Finished one = cli({a, (dir / "out" / "a.wav").string()});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.out, a + ": 処理が完了しました（保存先にあった不完全なファイルを置き換えました） → " + (dir / "out" / "a.wav").string() + "\n");
    EXPECT_EQ(readFile(dir / "out" / "a.wav"), expectedWav(countingPayload(44100 * 4)));

    throughAPipe("wav", dir / "out" / "b.wav");
    const Bytes theirWav = readFile(dir / "out" / "b.wav");
    ASSERT_EQ(le32At(theirWav, 4), 0xFFFFFFFFu);
    const Finished kept = cli({b, (dir / "out" / "b.wav").string()});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.out, b + ": 保存先に同じ名前のファイルがあります（--force で置き換えます） → " + (dir / "out" / "b.wav").string() + "\n");
    EXPECT_EQ(readFile(dir / "out" / "b.wav"), theirWav);
}

// An output is on the disk, its data and then its name, before the output is
// said to be done: one file is flushed before it is given its name, then its
// folder; a batch flushes the data of the small files done so far at once,
// names them, flushes their folder, and only then prints their lines.
TEST(CommandLine, OutputsAreOnTheDiskBeforeTheyAreDone)
{
    TempDir dir;
    const std::string a = (dir / "a.OMA").string(), b = (dir / "b.OMA").string();
    writeFile(a, omaFile(kPayload));
    writeFile(b, omaFile(kPayload));
    // The calls that matter, in the order the system saw them.
    auto traced = [&](std::vector<std::string> arguments) {
        const fs::path log = dir / "trace";
        arguments.insert(arguments.begin(), {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq", "-o",
                                             log.string(), "-e", "trace=fdatasync,fsync,syncfs,linkat,renameat2,rename,write",
                                             SORVANE_CLI_EXE});
        const Finished done = run("/usr/bin/env", arguments);
        EXPECT_EQ(done.exitCode, 0) << done.err;
        std::vector<std::string> calls;
        const Bytes text = readFile(log);
        std::istringstream lines(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(lines, line);) {
            for (const char* call : {"fdatasync(", "fsync(", "syncfs(", "linkat(", "rename", "write(1,"})
                if (line.find(call) != std::string::npos && line.find("= -1") == std::string::npos)
                    calls.push_back(std::string(call).substr(0, std::string(call).find_first_of("(,")));
        }
        return calls;
    };
    EXPECT_EQ(traced({a, (dir / "one.wav").string()}), (std::vector<std::string>{"fdatasync", "linkat", "fsync", "write"}));
    // Small files share one flush: each waits without a descriptor under a hidden name (linkat), the
    // file system is flushed once, then each takes its name, their folder is flushed, and only then
    // are their lines printed.
    const std::vector<std::string> batch = traced({"--no-verify", "-j", "1", "-o", (dir / "out").string(), a, b});
    EXPECT_EQ(batch, (std::vector<std::string>{"linkat", "linkat", "syncfs", "rename", "rename", "fsync", "write", "write", "write"}));
    // Checked, the same: each read back past the cache after the flush, before it takes its name.
    const std::vector<std::string> checked = traced({"-j", "1", "-o", (dir / "checked").string(), a, b});
    EXPECT_EQ(checked, (std::vector<std::string>{"linkat", "linkat", "syncfs", "rename", "rename", "fsync", "write", "write", "write"}));
}

// A flush that the disk fails is the failure of every file it covers: each
// one's line says so, none of them is left under its name, and the status
// says something failed. The data's flush (the file system's at once, or
// each file's), the folder's, and one file's.
TEST(CommandLine, AFlushTheDiskFailsIsTheFailureOfTheFilesItCovers)
{
    TempDir dir;
    const std::string a = (dir / "a.OMA").string(), b = (dir / "b.OMA").string();
    writeFile(a, omaFile(kPayload));
    writeFile(b, omaFile(kPayload));
    auto failing = [&](const std::string& flush, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"LD_PRELOAD=" SORVANE_FAILING_FLUSH, "SORVANE_FAIL_FLUSH=" + flush,
                                             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0", SORVANE_CLI_EXE});
        return withoutTheTime(run("/usr/bin/env", arguments));
    };
    const fs::path out = dir / "out";
    // The data's flush (the file system's at once, checked or not), and the folder's.
    for (const auto& [flush, check] : {std::pair{"syncfs", "--no-verify"}, {"syncfs", "--verify"}, {"fsync", "--verify"}}) {
        SCOPED_TRACE(flush);
        const Finished batch = failing(flush, {check, "-j", "1", "-o", out.string(), a, b});
        EXPECT_EQ(batch.exitCode, 1);
        EXPECT_EQ(batch.out, lines({a + ": ファイルを保存できませんでした（保存先 " + (out / "a.wav").string() + ": 入出力エラーです）",
                                    b + ": ファイルを保存できませんでした（保存先 " + (out / "b.wav").string() + ": 入出力エラーです）",
                                    std::string(check) == "--verify" ? "変換・確認 0 件、失敗 2 件" : "変換 0 件、失敗 2 件"}));
        EXPECT_FALSE(fs::exists(out)) << "nothing left, not even the folder made for them";
    }
    const Finished one = failing("fsync", {a, (dir / "one.wav").string()});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(one.out, a + ": ファイルを保存できませんでした（保存先 " + (dir / "one.wav").string() + ": 入出力エラーです）\n");
    EXPECT_FALSE(fs::exists(dir / "one.wav"));
}

// A batch checks every file it writes by default: a disk that stores a byte
// wrong while saying it wrote it leaves no file of the batch under its name,
// and every line says so and why; asked not to check, the batch writes the
// damaged files and calls them done. One file is checked when asked.
TEST(CommandLine, ABatchChecksItsFilesAndKeepsNoneTheDiskGotWrong)
{
    TempDir dir;
    const std::string a = (dir / "a.OMA").string(), b = (dir / "b.OMA").string();
    writeFile(a, omaFile(countingPayload(44100 * 4)));
    writeFile(b, omaFile(countingPayload(44100 * 4)));
    CorruptingFolder disk;
    ASSERT_TRUE(disk.mounted) << "the corrupting file system could not be mounted";
    const std::string why = "保存したファイルを確かめたところ、正しく保存されていませんでした（読み直した内容が書いた内容と違います。"
                            "ディスクが故障しかけているおそれがあります）";
    const Finished checked = cli({"--format", "flac", "-o", disk.path().string(), a, b});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.out, lines({a + ": " + why, b + ": " + why, "変換・確認 0 件、失敗 2 件"}));
    EXPECT_TRUE(fs::is_empty(disk.path()));

    const Finished unchecked = cli({"--no-verify", "--format", "flac", "-o", disk.path().string(), a, b});
    EXPECT_EQ(unchecked.exitCode, 0);
    EXPECT_EQ(unchecked.out, lines({a + ": 処理が完了しました → " + (disk / "a.flac").string(),
                                    b + ": 処理が完了しました → " + (disk / "b.flac").string(), "変換 2 件"}));
    fs::remove(disk / "a.flac");
    fs::remove(disk / "b.flac");

    EXPECT_EQ(cli({"--verify", a, (disk / "one.wav").string()}).out, a + ": " + why + "\n");
    EXPECT_FALSE(fs::exists(disk / "one.wav"));
}

// A limit on open files (ulimit -n) lower than the jobs asked for makes for
// fewer workers, not files that fail.
TEST(CommandLine, FewerWorkersWhenFilesWouldRunOut)
{
    TempDir dir;
    // On a busy disk, whose flushes of a folder take their time: the files
    // that wait to be named meanwhile hold their descriptors too.
    std::vector<std::string> command = {"LD_PRELOAD=" SORVANE_FAILING_FLUSH, "SORVANE_SLOW_FLUSH=fsync",
                                        "SORVANE_SLOW_FLUSH_MS=200", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                        "/usr/bin/prlimit", "--nofile=64", SORVANE_CLI_EXE, "-j", "256", "-o", (dir / "out").string()};
    for (int i = 0; i < 100; ++i) {
        const fs::path input = dir / ("in" + std::to_string(i) + ".oma");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 1u << 20);  // more than a block: converted on a worker, its files held open a while
        command.push_back(input.string());
    }
    const Finished done = run("/usr/bin/env", command);
    EXPECT_EQ(done.exitCode, 0) << done.out.substr(0, 2000);
    EXPECT_NE(withoutRunTime(done.out).find("\n変換・確認 100 件\n"), std::string::npos);
    EXPECT_EQ(done.err, "");
}

// An album's files wait for its last without holding descriptors: under a
// limit of 40 open files, an album of 60 (one folder's, untagged) gets one
// album value, every file of it.
TEST(CommandLine, AnAlbumOfAnySizeGetsOneValueUnderAnyLimitOfOpenFiles)
{
    TempDir dir;
    std::vector<std::string> command = {"--nofile=40", SORVANE_CLI_EXE, "--format", "flac", "--replaygain", "album",
                                        "-o", (dir / "out").string()};
    for (int i = 0; i < 60; ++i) {
        const fs::path input = dir / "album" / ("in" + std::to_string(i) + ".oma");
        fs::create_directories(input.parent_path());
        writeFile(input, omaFile(OmaLayout{}, cdTone(-30 + i % 12, 1)));
        command.push_back(input.string());
    }
    const Finished done = run("/usr/bin/prlimit", command);
    EXPECT_EQ(done.exitCode, 0) << done.out.substr(0, 2000);
    EXPECT_NE(withoutRunTime(done.out).find("\n変換・確認 60 件\n"), std::string::npos) << done.out.substr(done.out.size() - std::min<std::size_t>(done.out.size(), 500));
    std::set<std::string> albumGains, trackGains;
    for (int i = 0; i < 60; ++i) {
        const Bytes flac = readFile(dir / "out" / ("in" + std::to_string(i) + ".flac"));
        const std::string text(flac.begin(), flac.end());
        const auto value = [&](const std::string& name) {
            const std::size_t at = text.find(name + "=");
            return at == std::string::npos ? std::string("(none)") : text.substr(at + name.size() + 1, 9);
        };
        albumGains.insert(value("REPLAYGAIN_ALBUM_GAIN"));
        trackGains.insert(value("REPLAYGAIN_TRACK_GAIN"));
    }
    EXPECT_EQ(albumGains.size(), 1u);
    EXPECT_EQ(trackGains.size(), 12u);
    EXPECT_FALSE(albumGains.count("(none)"));
}

// Signals that no handler covers come back as errors: a reader that goes away
// (`| head -1`, SIGPIPE) ends the batch quietly, the file being written
// removed and those done kept whole; on a file system with unnamed temporary
// files and on one without.
TEST(CommandLine, AReaderThatGoesAwayEndsTheBatchQuietly)
{
    FolderWithoutUnnamedFiles fuse;
    ASSERT_TRUE(fuse.mounted) << "bindfs could not mount its folder";
    TempDir plain, inputs;
    std::vector<std::string> arguments;
    for (int i = 0; i < 6; ++i) {
        const fs::path input = inputs / ("in" + std::to_string(i) + ".oma");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 24u << 20);  // sparse: quick to make, a while to convert
        arguments.push_back(input.string());
    }
    for (const fs::path& folder : {plain.path(), fuse.path()}) {
        for (int run_ = 0; run_ < 3; ++run_) {
            SCOPED_TRACE(folder.string() + ", run " + std::to_string(run_));
            std::vector<std::string> command = {"-c", "\"$0\" -j 2 --force -o \"$1\" \"${@:2}\" | head -1; echo ${PIPESTATUS[0]} >&2",
                                                SORVANE_CLI_EXE, folder.string()};
            command.insert(command.end(), arguments.begin(), arguments.end());
            const Finished done = run("/bin/bash", command);
            EXPECT_EQ(done.out, (inputs / "in0.oma").string() + ": 処理が完了しました → " + (folder / "in0.wav").string() + "\n");
            EXPECT_EQ(done.err, std::to_string(128 + SIGPIPE) + "\n") << "quietly, as by SIGPIPE";
            EXPECT_FALSE(anyHiddenTemporaryName(folder));
            for (const std::string& name : namesIn(folder))
                EXPECT_EQ(fs::file_size(folder / name), 44u + (24u << 20) - 1120u) << name;
        }
    }
}

// A Ctrl+C while the results wait for a slow reader (`| less`) cuts no line:
// every file converted has its line, and the summary comes after them.
TEST(CommandLine, ASignalCutsNoResultLine)
{
    TempDir dir;
    const std::string longName(100, 'n');
    std::vector<std::string> inputs;
    for (int i = 0; i < 400; ++i) {
        writeFile(dir / (longName + std::to_string(i) + ".oma"), omaFile(kPayload));
        inputs.push_back((dir / (longName + std::to_string(i) + ".oma")).string());
    }
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(dir / "out");
        std::vector<std::string> arguments = {"-j", jobs, "-o", (dir / "out").string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        Child child = start(SORVANE_CLI_EXE, arguments);
        ASSERT_GE(::fcntl(child.out, F_SETPIPE_SZ, 4096), 0);
        // Wait until the pipe is full and the program blocked writing to it (a line is some 320 bytes).
        int queued = 0;
        for (int i = 0; i < 500 && queued < 4096 - 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::ioctl(child.out, FIONREAD, &queued);
        }
        ASSERT_GE(queued, 4096 - 400) << "the pipe never filled";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child.pid, SIGINT);
        const std::vector<std::string> texts = drainAll({child.out, child.err});
        const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));

        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT) << *status;
        EXPECT_EQ(texts[1], "") << "nothing went wrong writing the results";
        const std::size_t converted = namesIn(dir / "out").size();
        std::size_t lines = 0;
        for (std::size_t at = texts[0].find(": 処理が完了しました → "); at != std::string::npos;
             at = texts[0].find(": 処理が完了しました → ", at + 1))
            ++lines;
        EXPECT_EQ(lines, converted) << "a converted file without its line";
        EXPECT_TRUE(withoutRunTime(texts[0]).ends_with("変換・確認 " + std::to_string(converted) + " 件（中止しました）\n"));
    }
}

// Many files being written at once (-j 40) on a file system without unnamed
// temporary files: a SIGHUP, then a SIGTERM that ends the program at once,
// leave no hidden name, however many there were.
TEST(CommandLine, ASecondSignalRemovesEveryTemporaryNameHoweverMany)
{
    FolderWithoutUnnamedFiles fuse;
    ASSERT_TRUE(fuse.mounted) << "bindfs could not mount its folder";
    TempDir dir;
    std::vector<std::string> arguments = {"-j", "40", "-o", fuse.path().string()};
    for (int i = 0; i < 40; ++i) {
        const fs::path input = dir / ("in" + std::to_string(i) + ".oma");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 64u << 20);
        arguments.push_back(input.string());
    }
    Child child = start(SORVANE_CLI_EXE, arguments);
    std::size_t hidden = 0;
    for (int i = 0; i < 500 && hidden < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<std::string> names = namesIn(fuse.path());
        hidden = static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
            return name.starts_with(".sorvane-");
        }));
    }
    EXPECT_GE(hidden, 20u) << "fewer files under way than the test needs";
    ::kill(child.pid, SIGHUP);
    ::kill(child.pid, SIGTERM);
    drainAll({child.out, child.err});
    const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));

    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_FALSE(anyHiddenTemporaryName(fuse.path()));
    for (const std::string& name : namesIn(fuse.path()))
        EXPECT_EQ(fs::file_size(fuse.path() / name), 44u + (64u << 20) - 1120u) << name;
}

namespace {

// A copy of the program in a tree of its own, with the catalogs a row gives it.
class ProgramCopy {
public:
    ProgramCopy()
    {
        fs::create_directories(dir_ / "bin");
        fs::copy_file(SORVANE_CLI_EXE, program());
    }
    fs::path program() const { return dir_ / "bin" / "sorvane-cli"; }
    void giveCatalog(const std::string& language, const Bytes& bytes) const
    {
        fs::create_directories(dir_ / "share" / "locale" / language / "LC_MESSAGES");
        writeFile(dir_ / "share" / "locale" / language / "LC_MESSAGES" / "sorvane.mo", bytes);
    }

private:
    TempDir dir_;
};

// The English catalog as built, for rows that damage it.
Bytes englishCatalog()
{
    return readFile(fs::path(SORVANE_CLI_EXE).parent_path().parent_path() / "share" / "locale" / "en" / "LC_MESSAGES" /
                    "sorvane.mo");
}

// A catalog of one message, translated to `translation`.
Bytes catalogTranslating(const std::string& message, const std::string& translation)
{
    TempDir dir;
    writeFile(dir / "x.po", Bytes{});
    const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid \"" + message +
                           "\"\nmsgstr \"" + translation + "\"\n";
    writeFile(dir / "x.po", Bytes(po.begin(), po.end()));
    EXPECT_EQ(run("/usr/bin/msgfmt", {"-o", (dir / "x.mo").string(), (dir / "x.po").string()}).exitCode, 0);
    return readFile(dir / "x.mo");
}

}  // namespace

// A damaged catalog is ignored, never a crash and never a word on the
// terminal; English needs no file; Japanese is "ja" alone; a catalog is
// never read from the current folder; a terminal in EUC-JP gets EUC-JP.
TEST(CommandLine, LanguagesHoldWhateverTheCatalogsAre)
{
    TempDir dir;
    const fs::path missing = dir / "missing.oma";
    const Bytes english = englishCatalog();
    ASSERT_GT(english.size(), 100u);
    Bytes halved(english.begin(), english.begin() + static_cast<std::ptrdiff_t>(english.size() / 2));
    Bytes badOffset = english;
    badOffset[16] = badOffset[17] = 0xFF;  // the translations' table, far past the end
    Bytes badMagic = english;
    badMagic[0] ^= 0xFF;
    Bytes unknownCharset = english;
    const std::string charset = "charset=UTF-8";
    const auto named = std::search(unknownCharset.begin(), unknownCharset.end(), charset.begin(), charset.end());
    ASSERT_NE(named, unknownCharset.end());
    const std::string unknown = "charset=ZZ-99";  // as long: the file stays sound
    std::copy(unknown.begin(), unknown.end(), named);

    struct Case {
        const char* name;
        std::string language;  // of the damaged catalog; none when empty
        Bytes catalog;
        std::vector<std::string> variables;
        std::string line;
    };
    const std::string inEnglish = missing.string() + ": File not found\n";
    const std::string asWritten = missing.string() + ": ファイルが見つかりません\n";
    const Case cases[] = {
        {"English cut to half", "en", halved, {"LANG=en_US.UTF-8"}, inEnglish},
        {"English with a bad string-table offset", "en", badOffset, {"LANG=en_US.UTF-8"}, inEnglish},
        {"English, an empty file", "en", {}, {"LANG=en_US.UTF-8"}, inEnglish},
        {"English with a bad magic number", "en", badMagic, {"LANG=en_US.UTF-8"}, inEnglish},
        {"English in a character set nobody knows", "en", unknownCharset, {"LANG=en_US.UTF-8"}, inEnglish},
        {"French cut to half: English", "fr", Bytes(english.begin(), english.begin() + 40), {"LANG=fr_FR.UTF-8"},
         inEnglish},
        {"no catalog at all, English", "", {}, {"LANG=en_US.UTF-8"}, inEnglish},
        {"Javanese is not Japanese", "", {}, {"LANGUAGE=jav", "LANG=jv_ID.UTF-8"}, inEnglish},
        {"Japanese", "", {}, {"LANG=ja_JP.UTF-8"}, asWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramCopy copy;
        if (!c.language.empty())
            copy.giveCatalog(c.language, c.catalog);
        std::vector<std::string> command = c.variables;
        command.push_back(copy.program().string());
        command.push_back("--version");
        const Finished version = run("/usr/bin/env", command);
        EXPECT_EQ(version.exitCode, 0);
        EXPECT_EQ(version.out, std::string(sorvane::kAppName) + " " + sorvane::kVersion + "\n");
        EXPECT_EQ(version.err, "") << "nothing said of the catalog";
        command.back() = missing.string();
        command.push_back((dir / "out.wav").string());
        const Finished converted = run("/usr/bin/env", command);
        EXPECT_EQ(converted.exitCode, 1);
        EXPECT_EQ(converted.out, c.line);
        EXPECT_EQ(converted.err, "");
    }

    // Where the program cannot find itself (no /proc), a catalog in the current folder is not read.
    ProgramCopy copy;
    fs::create_directories(dir / "locale" / "en" / "LC_MESSAGES");
    writeFile(dir / "locale" / "en" / "LC_MESSAGES" / "sorvane.mo",
              catalogTranslating("ファイルが見つかりません", "PLANTED"));
    const Finished withoutProc =
        run("/usr/bin/unshare", {"-m", "/bin/sh", "-c",
                                 "mount -t tmpfs none /proc && cd \"$1\" && exec env LANG=en_US.UTF-8 "
                                 "ASAN_OPTIONS=detect_leaks=0 \"$0\" missing.oma out.wav",
                                 copy.program().string(), dir.path().string()});
    EXPECT_EQ(withoutProc.out, "missing.oma: File not found\n") << withoutProc.err;

    // A Japanese terminal in EUC-JP.
    const Finished eucJp = run("/usr/bin/env", {"LANG=ja_JP.eucJP", SORVANE_CLI_EXE, missing.string(), "out.wav"});
    const std::string fileNotFoundInEucJp = "\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA4\xAC\xB8\xAB\xA4\xC4\xA4\xAB\xA4\xEA\xA4\xDE\xA4\xBB\xA4\xF3";
    EXPECT_EQ(eucJp.out, missing.string() + ": " + fileNotFoundInEucJp + "\n");
}

// A library as people convert one: again after it is done, a file named
// twice, a folder with nothing to convert, an existing output beside an input
// that is not there; each its lines and its status.
TEST(CommandLine, ALibraryTableOfInvocations)
{
    TempDir dir;
    const fs::path album = dir / "album", empty = dir / "empty", out = dir / "out";
    fs::create_directories(album);
    fs::create_directories(empty);
    writeFile(empty / "notes.txt", {'x'});
    const std::string a = (album / "a.OMA").string(), b = (album / "b.OMA").string();
    writeFile(a, omaFile(kPayload));
    writeFile(b, omaFile(kPayload));
    writeFile(dir / "there.wav", {'k', 'e', 'e', 'p'});
    const fs::path tagged = dir / "tagged.oma";
    fs::copy_file(fixturePath("atrac3-tagged.oma"), tagged);
    // A source cut short: converted as far as it goes, with a warning.
    const Bytes atrac3 = readFile(fixturePath("atrac3-untagged.oma"));
    const fs::path cut = dir / "cut.oma";
    writeFile(cut, Bytes(atrac3.begin(), atrac3.end() - 100));
    const auto converted = [](const std::string& input, const fs::path& output) {
        return input + ": Conversion complete → " + output.string();
    };
    const std::string cutShort = ": Conversion complete (the end of the audio data was incomplete; every whole frame was converted) → ";
    // A copy-protected file: never converted, so a script's "&& rm" must not follow.
    Bytes lockedBytes = omaFile(kPayload);
    lockedBytes[kFixedEncryptionAt] = 0x00;
    lockedBytes[kFixedEncryptionAt + 1] = 0x01;
    const fs::path locked = dir / "locked.oma";
    writeFile(locked, lockedBytes);
    // A link at an output's name that leads nowhere: the person's, as for one file.
    const fs::path links = dir / "links";
    fs::create_directories(links);
    fs::create_symlink(dir / "nowhere.wav", links / "a.wav");

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {"a folder", {"-o", out.string(), album.string()}, 0,
         lines({converted(a, out / "a.wav"), converted(b, out / "b.wav"), "2 files converted and checked"})},
        {"the same again: skipped is no failure", {"-o", out.string(), album.string()}, 0,
         lines({a + ": a file of that name is already in the folder (--force replaces it) → " + (out / "a.wav").string(),
                b + ": a file of that name is already in the folder (--force replaces it) → " + (out / "b.wav").string(),
                "0 files converted and checked, 2 skipped (already in the destination)"})},
        {"one file named twice, and through its folder: converted once",
         {"--force", "-o", out.string(), a, a, (album / "." / "a.OMA").string(), album.string()}, 0,
         lines({converted(a, out / "a.wav"), converted(b, out / "b.wav"), "2 files converted and checked"})},
        {"names from the tags: the tagged sample, and a file without a tag",
         {"--name", "{artist}/{album}/{track} {title}", "-o", out.string(), tagged.string(), a}, 0,
         lines({converted(tagged.string(), out / fs::path(u8"ソルヴァン/試験アルバム/03 テスト曲 440_660.wav")),
                converted(a, out / "Unknown Artist" / "Unknown Album" / "a.wav"), "2 files converted and checked"})},
        {"a folder without OMA files", {"-o", out.string(), empty.string()}, 1,
         lines({empty.string() + ": no OMA files in it"})},
        {"FLAC into a folder", {"--format", "flac", "-o", out.string(), album.string()}, 0,
         lines({converted(a, out / "a.flac"), converted(b, out / "b.flac"), "2 files converted and checked"})},
        {"one file to FLAC, by its name", {a, (dir / "one.FLAC").string()}, 0, lines({converted(a, dir / "one.FLAC")})},
        {"an input that is not there, an output that is: the input is what is wrong",
         {(dir / "gone.OMA").string(), (dir / "there.wav").string()}, 1,
         lines({(dir / "gone.OMA").string() + ": File not found"})},
        {"a source cut short beside a file skipped: converted with a warning, counted apart, status 3",
         {"-o", out.string(), cut.string(), a}, 3,
         lines({cut.string() + cutShort + (out / "cut.wav").string(),
                a + ": a file of that name is already in the folder (--force replaces it) → " + (out / "a.wav").string(),
                "0 files converted and checked, 1 converted with a warning, 1 skipped (already in the destination)"})},
        {"one file cut short: status 3", {cut.string(), (dir / "cut-one.wav").string()}, 3,
         lines({cut.string() + cutShort + (dir / "cut-one.wav").string()})},
        {"a copy-protected file beside one converted: status 1", {"--force", "-o", out.string(), locked.string(), a}, 1,
         lines({locked.string() + ": This file cannot be converted (encrypted for copy protection, which Sorvane does not remove: play it with the software it was bought or recorded with, or rip the CD again)",
                converted(a, out / "a.wav"), "1 file converted and checked, 1 copy-protected (cannot be converted)"})},
        {"a dangling link at an output's name: kept in a batch", {"-o", links.string(), a}, 0,
         lines({a + ": a file of that name is already in the folder (--force replaces it) → " + (links / "a.wav").string(),
                "0 files converted and checked, 1 skipped (already in the destination)"})},
        {"a dangling link at an output's name: kept for one file", {a, (links / "a.wav").string()}, 1,
         lines({a + ": a file of that name is already in the folder (--force replaces it) → " + (links / "a.wav").string()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished done = cliInEnglish(c.arguments);
        EXPECT_EQ(done.exitCode, c.exitCode);
        EXPECT_EQ(done.out, c.out);
        EXPECT_EQ(done.err, "");
    }
    EXPECT_EQ(readFile(dir / "there.wav"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(links / "a.wav"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere.wav"))) << "written through the link";
    EXPECT_EQ(std::distance(fs::directory_iterator(links), fs::directory_iterator()), 1);
    // Named from the tag, in English words for what the tag lacks.
    EXPECT_TRUE(fs::exists(out / fs::path(u8"ソルヴァン/試験アルバム/03 テスト曲 440_660.wav")));
    EXPECT_TRUE(fs::exists(out / "Unknown Artist" / "Unknown Album" / "a.wav"));
    // FLAC where it was asked for, by the option or by the name.
    for (const fs::path& flac : {out / "a.flac", out / "b.flac", dir / "one.FLAC"})
        EXPECT_TRUE(isFlacFile(flac)) << flac;
}

namespace {

// The loudness values in a file as mutagen (Python's tag library) reads
// them: "name=value" lines, names in lower case, sorted.
std::string loudnessTagsOf(const fs::path& file)
{
    const char* script = R"(import sys, mutagen
tags = mutagen.File(sys.argv[1]).tags or {}
found = []
for key in tags.keys():
    name = key.split(':')[1] if key.startswith('COMM:') else key.split(':')[-1]
    if name.lower().startswith(('replaygain', 'r128', 'itunnorm')):
        value = tags[key]
        text = value.text[0] if hasattr(value, 'text') else value[0]
        found.append(name.lower() + '=' + (text.decode() if isinstance(text, bytes) else str(text)))
print('\n'.join(sorted(found)))
)";
    return run("/usr/bin/python3", {"-c", script, file.string()}).out;
}

// What loudgain (ReplayGain 2.0 after EBU R 128, libebur128) measures of a
// file: its gain to -18 LUFS (Opus: to -23) and its true peak; or, of
// several, their album's.
std::pair<double, double> loudgainOf(const std::vector<fs::path>& files)
{
    std::vector<std::string> arguments = {"-q"};
    if (files.size() > 1)
        arguments.push_back("-a");
    for (const fs::path& file : files)
        arguments.push_back(file.string());
    const std::string out = run("/usr/bin/loudgain", arguments).out;
    const std::size_t from = files.size() > 1 ? out.find("Album:") : 0;
    const auto after = [&](const char* label) {
        const std::size_t at = from == std::string::npos ? from : out.find(label, from);
        return at == std::string::npos ? std::nan("") : std::stod(out.substr(at + std::strlen(label)));
    };
    return {after("Gain:"), after("Peak:")};
}

double valueOf(const std::string& tags, const std::string& name)
{
    const std::size_t at = tags.find(name + "=");
    return at == std::string::npos ? std::nan("") : std::stod(tags.substr(at + name.size() + 1));
}

}  // namespace

// Tones at -30, -20 and -14 LUFS through every format: the tags each format's
// players read, as another tag library reads them, hold the gain to the
// reference and the peak, and loudgain measuring the written file agrees.
TEST(CommandLine, LoudnessValuesReachEveryFormatAsOtherProgramsReadThem)
{
    TempDir dir;
    for (const double level : {-30.0, -20.0, -14.0}) {
        const fs::path input = dir / ("tone" + std::to_string(static_cast<int>(level)) + ".oma");
        writeFile(input, omaFile(cdTone(level)));
        for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
            const std::string name(format.name);
            SCOPED_TRACE(name + " at " + std::to_string(level));
            const fs::path output = dir / (input.stem().string() + "-" + name + std::string(format.extension));
            ASSERT_EQ(cli({"--replaygain", "track", "--format", name, input.string(), output.string()}).exitCode, 0);
            const std::string tags = loudnessTagsOf(output);
            const auto [measuredGain, measuredPeak] = loudgainOf({output});
            const double tolerance = format.lossless ? 0.1 : 0.3;
            if (format.format == sorvane::OutputFormat::Opus) {
                // Opus: the gain to R 128's -23 LUFS in 1/256 dB, and nothing of ReplayGain's.
                EXPECT_EQ(tags.find("replaygain"), std::string::npos) << tags;
                EXPECT_NEAR(valueOf(tags, "r128_track_gain") / 256, -23 - level, 0.01) << tags;
                EXPECT_NEAR(valueOf(tags, "r128_track_gain") / 256, measuredGain, tolerance) << tags;  // loudgain gives Opus R 128 gains too
                continue;
            }
            EXPECT_NEAR(valueOf(tags, "replaygain_track_gain"), -18 - level, 0.05) << tags;
            EXPECT_NEAR(valueOf(tags, "replaygain_track_gain"), measuredGain, tolerance) << tags;
            if (format.lossless) {
                EXPECT_NEAR(valueOf(tags, "replaygain_track_peak"), measuredPeak, 0.005 * measuredPeak) << tags;
            }
            // Apple's Sound Check, where Apple's apps read tags: MPEG-4 and MP3 files.
            const bool soundCheck = format.format == sorvane::OutputFormat::Alac || format.format == sorvane::OutputFormat::Aac ||
                                    format.format == sorvane::OutputFormat::Mp3;
            EXPECT_EQ(tags.find("itunnorm=") != std::string::npos, soundCheck) << tags;
        }
    }
    // An OMA file's MP3 stream, copied as it is, is decoded only to be measured.
    const fs::path mp3Input = dir / "mp3.oma", mp3Output = dir / "mp3.mp3";
    writeFile(mp3Input, omaAroundMp3Stream(readFile(fixturePath("tone-440-660.mp3"))));
    ASSERT_EQ(cli({"--replaygain", "track", "--format", "mp3", mp3Input.string(), mp3Output.string()}).exitCode, 0);
    const std::string copiedTags = loudnessTagsOf(mp3Output);
    EXPECT_NEAR(valueOf(copiedTags, "replaygain_track_gain"), loudgainOf({mp3Output}).first, 0.1) << copiedTags;
    EXPECT_NE(copiedTags.find("itunnorm="), std::string::npos) << copiedTags;

    // Without the option: each file's values for one file, its album's too in a batch,
    // none in WAV, which stays a copy, nor without tags; and none when asked for none.
    struct Default {
        std::vector<std::string> arguments;
        const char* output;
        std::vector<const char*> values;
    };
    const std::string tone = (dir / "tone-20.oma").string();
    const Default defaults[] = {
        {{tone, (dir / "one.flac").string()}, "one.flac", {"replaygain_track_gain"}},
        {{"-o", (dir / "batch").string(), "--format", "flac", tone}, "batch/tone-20.flac",
         {"replaygain_track_gain", "replaygain_album_gain"}},
        {{"-o", (dir / "batch").string(), "--format", "opus", tone}, "batch/tone-20.opus", {"r128_track_gain", "r128_album_gain"}},
        {{tone, (dir / "one.wav").string()}, "one.wav", {}},
        {{"-o", (dir / "batch").string(), tone}, "batch/tone-20.wav", {}},
        {{"--no-tags", tone, (dir / "bare.flac").string()}, "bare.flac", {}},
        {{"--replaygain", "off", tone, (dir / "off.flac").string()}, "off.flac", {}},
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.output);
        ASSERT_EQ(cli(d.arguments).exitCode, 0);
        const std::string tags = loudnessTagsOf(dir / d.output);
        for (const char* name : {"replaygain_track_gain", "replaygain_album_gain", "r128_track_gain", "r128_album_gain"})
            EXPECT_EQ(tags.find(std::string(name) + "=") != std::string::npos,
                      std::find_if(d.values.begin(), d.values.end(), [&](const char* v) { return std::string(v) == name; }) !=
                          d.values.end())
                << name << "\n" << tags;
    }
}

// An album of three files (-30, -20 and -14 LUFS) and a file of another
// album, through every format: each of the album's files holds the album's
// values as another tag library reads them, and loudgain, measuring the
// three written files as an album, agrees; the other file's album is itself.
TEST(CommandLine, AnAlbumsValuesReachEveryFormatAsLoudgainMeasuresThem)
{
    TempDir dir;
    std::vector<std::string> inputs;
    for (const auto& [name, level, album] : {std::tuple{"a1", -30.0, "Album"}, std::tuple{"a2", -20.0, "Album"},
                                             std::tuple{"a3", -14.0, "Album"}, std::tuple{"b1", -20.0, "Another"}}) {
        inputs.push_back((dir / (std::string(name) + ".oma")).string());
        writeFile(inputs.back(), omaTone(level, album));
    }
    for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
        const std::string name(format.name);
        SCOPED_TRACE(name);
        const fs::path out = dir / name;
        std::vector<std::string> arguments = {"--replaygain", "album", "--format", name, "-o", out.string()};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        ASSERT_EQ(cli(arguments).exitCode, 0);
        const auto output = [&](const char* stem) { return out / (std::string(stem) + std::string(format.extension)); };
        const auto [albumGain, albumPeak] = loudgainOf({output("a1"), output("a2"), output("a3")});
        const bool opus = format.format == sorvane::OutputFormat::Opus;
        const std::string albumName = opus ? "r128_album_gain" : "replaygain_album_gain";
        const double scale = opus ? 256 : 1;  // Opus's gains are in 1/256 dB
        for (const char* stem : {"a1", "a2", "a3"}) {
            const std::string tags = loudnessTagsOf(output(stem));
            EXPECT_NEAR(valueOf(tags, albumName) / scale, albumGain, format.lossless ? 0.1 : 0.3) << stem << "\n" << tags;
            if (format.lossless) {
                EXPECT_NEAR(valueOf(tags, "replaygain_album_peak"), albumPeak, 0.005 * albumPeak) << stem << "\n" << tags;
            }
        }
        const std::string other = loudnessTagsOf(output("b1"));
        EXPECT_EQ(valueOf(other, albumName), valueOf(other, opus ? "r128_track_gain" : "replaygain_track_gain")) << other;
    }
}
