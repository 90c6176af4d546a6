// The conversion from OMA(PCM) to WAV: exact output bytes, and every refusal
// leaving the file system as it was.
#include "convert/conv_to_wav.h"

#include <algorithm>
#include <functional>
#include <atomic>
#include <map>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "platform/platform_file.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvOutcome;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

// Fixes the format byte by byte instead of going through expectedWav, so a mistake shared by that
// helper and the converter would still show here.
TEST(Conversion, ExampleFileBecomesTheExpectedFiftyTwoBytes)
{
    TempDir dir;
    writeFile(dir / "in.oma", omaFile({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav").outcome, ConvOutcome::Done);

    // The 44-byte header plus two frames of 4 bytes gives 52. The RIFF size 0x2C is 44, which is
    // 36 + 8, and the data size is 8. The rate is 44100 (44 AC 00 00) and the byte rate 176400, or
    // 44100 * 4. The samples come in high byte first and leave low byte first, so 02 03 becomes 03
    // 02.
    const Bytes expected = {0x52, 0x49, 0x46, 0x46, 0x2C, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66,
                            0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC,
                            0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74,
                            0x61, 0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x02, 0x05, 0x04, 0x07, 0x06};
    EXPECT_EQ(readFile(dir / "out.wav"), expected);
}

// Each row runs one payload through one block size and ring depth and must give the same bytes as
// expectedWav, which knows nothing of either. How the work is split into blocks must therefore
// never show in the output.
TEST(Conversion, OutputHoldsTheSwappedWholeFramesWhateverTheBlockSizeWithProgress)
{
    struct Case {
        const char* name;
        std::size_t payloadSize;
        std::size_t blockSize;
        // Rows that stop after the block size get this depth. The later ones set it to try a ring
        // that is very shallow or deeper than needed.
        std::size_t ringDepth = 4;
    };
    // Only whole 4-byte frames are kept: 5 and 7 bytes both give 4 bytes of data, 3 bytes give
    // none, and 100003 give 100000. In blocks of 4096 those 100000 bytes are 24 full blocks and
    // one of 1696. The row of 40 bytes in blocks of 16 has just three blocks for a ring of 64.
    const Case cases[] = {
        {"no payload: header alone", 0, 1 << 20},
        {"one trailing byte dropped", 5, 1 << 20},
        {"odd payload, 7 bytes", 7, 1 << 20},
        {"less than one frame", 3, 1 << 20},
        {"many blocks of one frame", 1001, 4},
        {"block not a multiple of a frame", 4099, 6},
        {"uneven last block", 100003, 4096},
        {"several blocks of 1 MiB", (3 << 20) + 6, 1 << 20},
        {"a ring of one block: read and write take turns", 100003, 4096, 1},
        {"a ring of two, blocks that do not divide the payload", 100003, 1002, 2},
        {"a deep ring of tiny blocks", 4099, 8, 16},
        {"a ring deeper than the blocks there are", 40, 16, 64},
        {"the default blocks and ring", (3 << 20) + 6, sorvane::ConvOptions{}.blockSize,
         sorvane::ConvOptions{}.ringDepth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes payload = countingPayload(c.payloadSize);
        writeFile(dir / "in.oma", omaFile(payload));

        // Filled by the callback during the conversion and read only after it has returned. Sorted
        // order lets the same value come twice in a row.
        std::vector<std::uint64_t> progress;
        const sorvane::ConvOptions options{
            .blockSize = c.blockSize,
            .ringDepth = c.ringDepth,
            .onProgress = [&](std::uint64_t done, std::uint64_t total) {
                // The total counts the whole frames that will be written, not the payload bytes:
                // for 7 bytes it must be 4.
                EXPECT_EQ(total, c.payloadSize / 4 * 4);
                progress.push_back(done);
            }};

        ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav", options).outcome, ConvOutcome::Done);
        EXPECT_EQ(readFile(dir / "out.wav"), expectedWav(payload));
        // Progress only grows and ends at the whole data size.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // With less than one frame there is no data to report on, so whether progress is called at
        // all is left open. From one frame up it must be called, and the last call must reach the
        // total.
        if (c.payloadSize >= 4) {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), c.payloadSize / 4 * 4);
        }
    }
}

// Both outputs are compared with the expected file rather than with each other, so two conversions
// that went wrong in the same way would not pass.
TEST(Conversion, BytesOutsideSignaturesAndPayloadHaveNoInfluence)
{
    TempDir dir;
    const Bytes payload = countingPayload(64);
    writeFile(dir / "zeros.oma", omaFile(payload, 0x00));
    writeFile(dir / "ones.oma", omaFile(payload, 0xFF));

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "zeros.oma", dir / "a.wav").outcome, ConvOutcome::Done);
    ASSERT_EQ(sorvane::convertOmaToWav(dir / "ones.oma", dir / "b.wav").outcome, ConvOutcome::Done);
    EXPECT_EQ(readFile(dir / "a.wav"), expectedWav(payload));
    EXPECT_EQ(readFile(dir / "b.wav"), expectedWav(payload));
}

// The expected mode is 0666 with the umask bits taken away: 022 gives 0644, 077 gives 0600 and 002
// gives 0664.
TEST(Conversion, OutputsGetThePermissionsTheUmaskGivesNewFiles)
{
    struct Case {
        mode_t umask;
        bool replacing;  // an earlier file, readable by its owner only, is at the output path
        fs::perms expected;
    };
    using P = fs::perms;
    // In the last two rows the file being replaced has mode 0600, yet the result must be 0644 or
    // 0664: the new file takes its mode from the umask, not from the one it replaces.
    const Case cases[] = {
        {022, false, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {077, false, P::owner_read | P::owner_write},
        {002, false, P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
        {022, true, P::owner_read | P::owner_write | P::group_read | P::others_read},
        {002, true, P::owner_read | P::owner_write | P::group_read | P::group_write | P::others_read},
    };
    for (const Case& c : cases) {
        // Writes the umask as three octal digits: 022 is 18 in decimal, 18 / 8 % 8 is 2 and 18 % 8
        // is 2, so the trace reads 022.
        SCOPED_TRACE("umask 0" + std::to_string(c.umask / 8 % 8) + std::to_string(c.umask % 8) +
                     (c.replacing ? ", replacing" : ", new name"));
        TempDir dir;
        const Bytes payload = countingPayload(16);
        writeFile(dir / "in.oma", omaFile(payload));
        if (c.replacing) {
            // At 5000 bytes the earlier file is far longer than the new one of 60 bytes (44 + 16),
            // so writing over it in place without cutting it would leave a tail that the
            // comparison finds.
            writeFile(dir / "out.wav", Bytes(5000, 0x11));
            fs::permissions(dir / "out.wav", P::owner_read | P::owner_write);
        }

        // The umask belongs to the whole process. It is set around this one call and put back
        // before the first ASSERT, which leaves the test on failure and would otherwise hand the
        // changed mask to the tests that follow.
        const mode_t oldMask = ::umask(c.umask);
        const ConvOutcome outcome = sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav").outcome;
        ::umask(oldMask);

        ASSERT_EQ(outcome, ConvOutcome::Done);
        EXPECT_EQ(readFile(dir / "out.wav"), expectedWav(payload));
        EXPECT_EQ(fs::status(dir / "out.wav").permissions(), c.expected);
        // Also shows that no temporary file stays behind, whether the name was new or already
        // taken.
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.oma", "out.wav"}));
    }
}

TEST(Conversion, NothingIsAtTheOutputPathOrBesideItUntilTheFileIsComplete)
{
    TempDir dir;
    // 64 KiB of samples in blocks of 4096 bytes makes 16 blocks, and so the 16 progress calls
    // counted below.
    writeFile(dir / "in.oma", omaFile(countingPayload(64 * 1024)));
    std::vector<std::vector<std::string>> seen;
    sorvane::ConvOptions options = withBlockSize(4096);
    // Lists the folder from inside the conversion, at every progress call, which is the only
    // moment a half-written file could be seen.
    options.onProgress = [&](std::uint64_t, std::uint64_t) { seen.push_back(dir.entries()); };

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav", options).outcome, ConvOutcome::Done);

    // On Linux the file being written has no name at all: a killed process or
    // a power cut can leave nothing behind.
    ASSERT_EQ(seen.size(), 16u);
    // This holds for the last listing too, taken when all the samples have been reported: the
    // output gets its name only after the final progress call.
    for (const auto& entries : seen)
        EXPECT_EQ(entries, std::vector<std::string>{"in.oma"});
}

namespace {

// The folder and paths of one case. dir must stay the first member, because the two paths are
// built from it and members are initialised in the order they are declared. An arrange step may
// point output somewhere else, so the act steps read the paths from here.
struct Scene {
    TempDir dir;
    fs::path input = dir / "in.oma";
    fs::path output = dir / "out.wav";
};

const Bytes kEarlierOutput = {'o', 'l', 'd', ' ', 'w', 'a', 'v'};

// A person presses Cancel (on another thread, as the window does) once the
// conversion is under way.
ConvOutcome convertAndCancelAtFirstProgress(Scene& s)
{
    // Atomic because one thread sets it while the conversion reads it. It lives on this stack
    // frame, which is fine as the conversion returns before the function does.
    std::atomic<bool> cancel = false;
    sorvane::ConvOptions options = withBlockSize(4096);
    options.cancel = &cancel;
    options.onProgress = [&](std::uint64_t, std::uint64_t) {
        // Joining the thread inside the callback means the flag is already set when the conversion
        // goes on, so the result does not depend on timing. The check keeps later progress calls
        // from starting another thread.
        if (!cancel)
            std::thread([&] { cancel = true; }).join();
    };
    return sorvane::convertOmaToWav(s.input, s.output, options).outcome;
}

// A file-size limit makes writes past 64 KiB fail as on a full disk.
ConvOutcome convertOnAFullDiskTo(Scene& s, OutputFormat format)
{
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored first, since by default it kills the process when a write passes the
    // limit. Ignored, the write fails with an error that the converter has to report.
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limited = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary user can
    // raise the soft one again afterwards.
    limited.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    sorvane::ConvOptions options = withBlockSize(4096);
    options.format = format;
    const ConvOutcome outcome = sorvane::convertOma(s.input, s.output, options).outcome;
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);
    // The limit and the signal's handling apply to the whole process, so both are put back before
    // returning; otherwise later cases that write larger inputs would fail.
    return outcome;
}
// Takes a Scene alone, so that it can stand in the table below as an act step.
ConvOutcome convertOnAFullDisk(Scene& s) { return convertOnAFullDiskTo(s, OutputFormat::Wav); }

// An OMA file around an MP3 stream of some 320 KiB, to be taken out into an
// MP3 file where an earlier one is.
void arrangeMp3Copy(Scene& s)
{
    const Bytes tone = readFile(fixturePath("tone-440-660.mp3"));
    Bytes stream;
    for (int i = 0; i < 10; ++i)
        stream.insert(stream.end(), tone.begin(), tone.end());
    // The stream must be well over 64 KiB, because both cases that use it, the full disk and the
    // shortened input, break off at about that point.
    writeFile(s.input, omaAroundMp3Stream(stream));
    s.output = s.dir / "out.mp3";
    writeFile(s.output, kEarlierOutput);
}

}  // namespace

// Every refusal and failure: the outcome names it, and the input, any file
// that was at the output path and the folders are left exactly as they were.
TEST(Conversion, RefusalsAndFailuresLeaveEveryFileAsItWas)
{
    // One row of the table. arrange sets up the files before the snapshot is taken, and act runs
    // the conversion between the two snapshots, so whatever act itself changes in the folder it
    // must put back.
    struct Case {
        const char* name;
        ConvOutcome expected;
        std::function<void(Scene&)> arrange;
        // Rows without an act of their own run a plain conversion with default options.
        std::function<ConvOutcome(Scene&)> act = [](Scene& s) {
            return sorvane::convertOmaToWav(s.input, s.output).outcome;
        };
    };
    const Case cases[] = {
        {"missing input", ConvOutcome::InputNotFound, [](Scene&) {}},
        {"input is a folder", ConvOutcome::InputNotFound,
         [](Scene& s) { fs::create_directory(s.input); }},
        {"empty input", ConvOutcome::NotConvertible,
         [](Scene& s) {
             writeFile(s.input, {});
             writeFile(s.output, kEarlierOutput);
         }},
        {"1059 bytes: third signature cut short", ConvOutcome::NotConvertible,
         [](Scene& s) {
             Bytes file = omaFile({});
             // The third signature takes up offsets 1056 to 1059, so a file of 1059 bytes ends one
             // byte before it is complete.
             file.resize(1059);
             writeFile(s.input, file);
         }},
        {"a wrong byte at 1058", ConvOutcome::NotConvertible,
         [](Scene& s) {
             Bytes file = omaFile(countingPayload(8));
             file[1058] = 0x2A;
             writeFile(s.input, file);
             writeFile(s.output, kEarlierOutput);
         }},
        {"a wrong byte in the first signature", ConvOutcome::NotConvertible,
         [](Scene& s) {
             Bytes file = omaFile(countingPayload(8));
             file[3] = 0x04;
             writeFile(s.input, file);
         }},
        {"signatures but no payload offset (1100 bytes)", ConvOutcome::NotConvertible,
         [](Scene& s) {
             Bytes file = omaFile({});
             // All the signatures are there, the last ending at 1059, but the file stops before
             // 1120, where the samples would start.
             file.resize(1100);
             writeFile(s.input, file);
             writeFile(s.output, kEarlierOutput);
         }},
        {"a FIFO as the input: refused at once, never waited on", ConvOutcome::NotConvertible,
         [](Scene& s) {
             // Opening a FIFO for reading normally waits until somebody opens it for writing.
             // Nobody does here, so a converter that opened it that way would hang the test.
             ASSERT_EQ(::mkfifo(s.input.c_str(), 0644), 0);
             writeFile(s.output, kEarlierOutput);
         }},
        {"a FIFO at the output path", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             ASSERT_EQ(::mkfifo(s.output.c_str(), 0644), 0);
         }},
        {"a socket at the output path", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // Binding is what creates the socket's name in the folder. It stays there after the
             // descriptor is closed, until something removes it.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", s.output.c_str());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"a device at the output path (as /dev/null is)", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // Root may make one anywhere; another user is refused, and the folder keeps a FIFO instead.
             if (::mknod(s.output.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                 ASSERT_EQ(::mkfifo(s.output.c_str(), 0644), 0);
             }
         }},
        {"output folder missing", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             s.output = s.dir / "no-such-folder" / "out.wav";
         }},
        {"a folder at the output path", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             fs::create_directory(s.output);
             // The file inside makes the snapshot notice if the folder were emptied, removed or
             // replaced by the output.
             writeFile(s.output / "keep.txt", kEarlierOutput);
         }},
        {"same path", ConvOutcome::SameFile,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             s.output = s.input;
         }},
        {"same file, spelt another way", ConvOutcome::SameFile,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // The folder has to exist, or the path through it and back by \"..\" would not lead
             // to the input at all.
             fs::create_directory(s.dir / "sub");
             s.output = s.dir / "sub" / ".." / "." / "in.oma";
         }},
        {"output is a hard link to the input", ConvOutcome::SameFile,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // Two names for one file: no comparison of the paths, even fully resolved, can tell
             // that they are the same.
             fs::create_hard_link(s.input, s.output);
         }},
        {"output is a symbolic link to the input", ConvOutcome::SameFile,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // The link's target is relative, so it is looked up from the folder the link is in,
             // where the input lies.
             fs::create_symlink("in.oma", s.output);
         }},
        // The RIFF size, 36 + data, must fit 32 bits: data of 4,294,967,256 bytes (whole frames) at most.
        {"a payload of 4,294,967,260 bytes: too many samples", ConvOutcome::TooLarge,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // One frame too many: 36 + 4,294,967,260 is 4,294,967,296, exactly 2 to the power 32,
             // which no longer fits the 32-bit size field.
             fs::resize_file(s.input, 1120 + 4'294'967'260ull);  // sparse
             writeFile(s.output, kEarlierOutput);
         }},
        {"a payload of 4,294,967,259 bytes passes the size check (and then meets a full disk)",
         ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(8)));
             // The three odd bytes at the end are dropped, which leaves 4,294,967,256 bytes of
             // data and a RIFF size of 4,294,967,292, still within 32 bits. The file-size limit
             // then stops the writing early, so the test never fills the disk with 4 GiB.
             fs::resize_file(s.input, 1120 + 4'294'967'259ull);
             writeFile(s.output, kEarlierOutput);
         },
         convertOnAFullDisk},
        {"disk full while writing", ConvOutcome::WriteFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(256 * 1024)));
             writeFile(s.output, kEarlierOutput);
         },
         convertOnAFullDisk},
        {"input cut short while its samples are read, in the middle of the pipeline", ConvOutcome::ReadFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(256 * 1024)));
             writeFile(s.output, kEarlierOutput);
         },
         [](Scene& s) {
             // Once the first block is written the input loses most of its samples, with more
             // blocks already read ahead and more still to read.
             sorvane::ConvOptions options = withBlockSize(4096);
             bool cut = false;
             options.onProgress = [&](std::uint64_t, std::uint64_t) {
                 // exchange returns the old value and sets the flag, so only the first progress
                 // call cuts the file. 64 KiB of the 256 KiB of samples remain, and the reads
                 // beyond them must be reported as a failure to read, not as a shorter sound.
                 if (!std::exchange(cut, true))
                     fs::resize_file(s.input, 1120 + 64 * 1024);
             };
             const ConvOutcome outcome = sorvane::convertOmaToWav(s.input, s.output, options).outcome;
             writeFile(s.input, omaFile(countingPayload(256 * 1024)));  // as it was, for the comparison
             return outcome;
         }},
        // The frames are copied by the system: what it cannot copy is still told apart.
        {"disk full while an MP3 stream is copied", ConvOutcome::WriteFailed, arrangeMp3Copy,
         [](Scene& s) { return convertOnAFullDiskTo(s, OutputFormat::Mp3); }},
        {"input cut short while its MP3 stream is copied", ConvOutcome::ReadFailed, arrangeMp3Copy,
         [](Scene& s) {
             // Its frames found, the input loses most of them before the first is copied.
             const Bytes whole = readFile(s.input);
             sorvane::ConvOptions options;
             options.format = OutputFormat::Mp3;
             bool cut = false;
             options.onProgress = [&](std::uint64_t, std::uint64_t) {
                 if (!std::exchange(cut, true))
                     fs::resize_file(s.input, 96 + 64 * 1024);
             };
             const ConvOutcome outcome = sorvane::convertOma(s.input, s.output, options).outcome;
             writeFile(s.input, whole);  // as it was, for the comparison
             return outcome;
         }},
        {"cancelled in the middle of linear PCM", ConvOutcome::Cancelled,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(256 * 1024)));
             writeFile(s.output, kEarlierOutput);
         },
         [](Scene& s) { return convertAndCancelAtFirstProgress(s); }},
        {"cancelled in the middle of ATRAC3", ConvOutcome::Cancelled,
         [](Scene& s) {
             writeFile(s.input, readFile(fixturePath("atrac3-tagged.oma")));
             writeFile(s.output, kEarlierOutput);
         },
         [](Scene& s) { return convertAndCancelAtFirstProgress(s); }},
        {"input fails while its samples are read", ConvOutcome::ReadFailed,
         [](Scene& s) {
             writeFile(s.input, omaFile(countingPayload(64)));
             writeFile(s.output, kEarlierOutput);
         },
         [](Scene& s) {
             // A descriptor open for writing only: every read of it fails.
             sorvane::platform::InputFile writeOnly(::open(s.input.c_str(), O_WRONLY));
             // Calls writeWav directly, because convertOmaToWav takes a path and would open the
             // input itself. The arguments are where the samples start and their 64 bytes, to be
             // read in blocks of 16.
             return sorvane::detail::writeWav(writeOnly, sorvane::oma::kPayloadOffset, 64, s.output, withBlockSize(16)).outcome;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so nothing one case leaves behind can reach the next.
        Scene scene;
        c.arrange(scene);
        // Taken after arrange and before act, so that it holds the earlier output and any special
        // files the case has set up.
        const auto before = snapshot(scene.dir.path());

        EXPECT_EQ(c.act(scene), c.expected);
        EXPECT_EQ(snapshot(scene.dir.path()), before);
    }
}

// Only the outcomes listed here are checked, and the loop cannot notice one that is absent: a new
// outcome needs its own row.
TEST(Conversion, EveryOutcomeHasItsOwnText)
{
    const std::map<ConvOutcome, std::string_view> texts = {
        {ConvOutcome::Done, "処理が完了しました"},
        {ConvOutcome::InputNotFound, "ファイルが見つかりません"},
        {ConvOutcome::NotConvertible, "変換できないファイルです"},
        {ConvOutcome::TooLarge, "ファイルが大きすぎて変換できません"},
        {ConvOutcome::SameFile, "変換元と保存先が同じファイルです"},
        {ConvOutcome::ReadFailed, "ファイルを読み込めませんでした"},
        {ConvOutcome::WriteFailed, "ファイルを保存できませんでした"},
        {ConvOutcome::Cancelled, "変換を中止しました"},
    };
    for (const auto& [outcome, text] : texts)
        EXPECT_EQ(sorvane::resultText(outcome), text);
}

TEST(Conversion, TagsFollowTheDataWhichStaysWhereItWas)
{
    TempDir dir;
    const Bytes payload = countingPayload(64);
    OmaLayout layout;
    // The first byte of each frame body names the text encoding; 0 is Latin-1.
    Bytes tagBody = frame("TIT2", Bytes{0} + bytesOf("Title")) + frame("TPE1", Bytes{0} + bytesOf("Artist"));
    // Zeros pad the body so that, with the tag's 10-byte header, it fills 2048 bytes.
    tagBody.resize(2048 - 10, 0);
    writeFile(dir / "in.oma", ea3Tag(3, tagBody) + omaFile(layout, payload));

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "tagged.wav").outcome, ConvOutcome::Done);
    sorvane::ConvOptions bare;
    bare.writeTags = false;
    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "bare.wav", bare).outcome, ConvOutcome::Done);

    // Without tags: the header and samples alone, as ever.
    EXPECT_EQ(readFile(dir / "bare.wav"), expectedWav(payload));
    // With them: the same bytes but for the RIFF size, then the chunks.
    const Bytes tagged = readFile(dir / "tagged.wav");
    // The comparison below starts at byte 8, after \"RIFF\" and its size. The size grows with the
    // added chunks and is checked separately, as everything in the file after those first 8 bytes.
    Bytes expectedStart = expectedWav(payload);
    ASSERT_GT(tagged.size(), expectedStart.size());
    EXPECT_EQ(le32At(tagged, 4), tagged.size() - 8);
    EXPECT_TRUE(std::equal(expectedStart.begin() + 8, expectedStart.end(), tagged.begin() + 8));
    const WavFile wav = parseWav(tagged);
    // The order counts as well: LIST first, then \"id3 \", whose trailing space fills the four
    // characters of a chunk name.
    ASSERT_EQ(wav.otherChunks.size(), 2u);
    EXPECT_EQ(wav.otherChunks[0].first, "LIST");
    EXPECT_EQ(wav.otherChunks[1].first, "id3 ");
}

TEST(Conversion, TagChunksCountInTheSizeLimit)
{
    TempDir dir;
    writeFile(dir / "in.oma", omaFile(countingPayload(8)));
    // The fixed layout's tag with a title; sparse samples: exactly the most a WAV without tags can hold.
    Bytes head = ea3Tag(3, frame("TIT2", Bytes{0} + bytesOf("a title")));
    // Padded to exactly 1024 bytes, the tag covers all that comes before the header and nothing of
    // it, so copying it over the file leaves the signatures from 1024 on in place.
    head.resize(1024, 0);
    Bytes file = readFile(dir / "in.oma");
    std::copy(head.begin(), head.end(), file.begin());
    writeFile(dir / "in.oma", file);
    // With this much data the RIFF size is already 4,294,967,292, just 3 below the largest 32-bit
    // value. A chunk needs 8 bytes for its name and size alone, so any tag goes over the limit.
    // Without the title this same length would be accepted.
    fs::resize_file(dir / "in.oma", sorvane::oma::kPayloadOffset + 4'294'967'256u);
    writeFile(dir / "out.wav", {'o', 'l', 'd'});

    EXPECT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav").outcome, ConvOutcome::TooLarge);
    EXPECT_EQ(readFile(dir / "out.wav"), (Bytes{'o', 'l', 'd'}));
}

TEST(Conversion, TheOriginalLayoutsTagEndsWhereItsHeaderBegins)
{
    TempDir dir;
    // 4000 bytes of samples make the file 5120 bytes long, so a picture of 3000 bytes starting in
    // the tag would still end inside the file. Only the limit at the header, not the end of the
    // file, can rule it out.
    Bytes file = omaFile(countingPayload(4000));
    // A tag size far past the header, and a picture frame that would take in the header and the samples.
    const Bytes head = ea3Tag(3,
                              frame("TIT2", Bytes{0} + bytesOf("kept")) + bytesOf("APIC") + be32Bytes(3000) +
                                  Bytes{0, 0, 0} + bytesOf("image/png") + Bytes{0, 3, 0},
                              0, 8000);
    std::copy(head.begin(), head.end(), file.begin());
    writeFile(dir / "in.oma", file);

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav").outcome, ConvOutcome::Done);
    const WavFile wav = parseWav(readFile(dir / "out.wav"));
    ASSERT_EQ(wav.otherChunks.size(), 2u);
    EXPECT_EQ(wav.otherChunks[1].first, "id3 ");
    // The title takes a few dozen bytes, while a picture read at its declared size would add about
    // 3000, so 100 separates the two clearly.
    EXPECT_LT(wav.otherChunks[1].second.size(), 100u) << "a title alone, no picture of the header and the samples";
}

// A conversion says how long its sound lasts (what a run's pace is measured
// against): the samples written, at their rate, whatever the way they came:
// linear PCM copied, a decoded stream, an MP3 stream copied as it is.
TEST(Conversion, SaysHowLongItsSoundLasts)
{
    TempDir dir;
    // Three seconds of silence: 44100 frames a second, each of 4 bytes.
    writeFile(dir / "pcm.oma", omaFile(Bytes(3 * 44100 * 4, 0)));
    const sorvane::ConvResult pcm = sorvane::convertOmaToWav(dir / "pcm.oma", dir / "pcm.wav");
    ASSERT_EQ(pcm.outcome, ConvOutcome::Done);
    EXPECT_DOUBLE_EQ(pcm.soundSeconds, 3.0);

    fs::copy_file(fixturePath("atrac3-untagged.oma"), dir / "atrac3.oma");
    const sorvane::ConvResult atrac3 = sorvane::convertOmaToWav(dir / "atrac3.oma", dir / "atrac3.wav");
    ASSERT_EQ(atrac3.outcome, ConvOutcome::Done);
    // Works the length out from the output itself: the bytes after the 44-byte header, in frames
    // of 4, at 44100 a second. This needs a file with no chunks after the samples, hence the
    // untagged fixture.
    EXPECT_DOUBLE_EQ(atrac3.soundSeconds, double((fs::file_size(dir / "atrac3.wav") - 44) / 4) / 44100);

    // The MP3 stream decoded, and copied: the same length, to a frame's padding.
    writeFile(dir / "mp3.oma", omaAroundMp3Stream(readFile(fixturePath("tone-440-660.mp3"))));
    const sorvane::ConvResult decoded = sorvane::convertOmaToWav(dir / "mp3.oma", dir / "mp3.wav");
    sorvane::ConvOptions copying;
    // Copying goes through convertOma, which heeds the format asked for; the decoded run above
    // uses the WAV call on the same input.
    copying.format = sorvane::OutputFormat::Mp3;
    const sorvane::ConvResult copied = sorvane::convertOma(dir / "mp3.oma", dir / "mp3.mp3", copying);
    ASSERT_EQ(decoded.outcome, ConvOutcome::Done);
    ASSERT_EQ(copied.outcome, ConvOutcome::Done);
    // Without this, two lengths of zero would pass the comparison that follows.
    EXPECT_GT(decoded.soundSeconds, 1.0);
    // An MP3 frame holds 1152 samples, so the two lengths may differ by two frames, about 0.052
    // seconds.
    EXPECT_NEAR(copied.soundSeconds, decoded.soundSeconds, 2 * 1152.0 / 44100);
}
