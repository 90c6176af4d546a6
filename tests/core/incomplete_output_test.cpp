// Which file already at an output's path is converted again as one left
// incomplete: only an empty one, one of zeros, or one that carries
// Sorvane's mark and is cut short. Every file another program wrote is its
// owner's, whole or not, complete files that only look unfinished (written
// to a pipe, a recording still going on) first among them.
#include "convert/conv_to_wav.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected_wav.h"
#include "fixtures.h"
#include "output/formats.h"
#include "process.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvOutcome;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

namespace {

Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

// What a shell pipeline leaves: `command` writing to a pipe, `cat` into `output`.
Bytes throughAPipe(const std::string& command, const fs::path& output)
{
    const Finished done = run("/bin/sh", {"-c", command + " | cat > '" + output.string() + "'"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    return readFile(output);
}

// Sorvane's output of `input` in `format`.
Bytes sorvanes(const fs::path& input, OutputFormat format, const fs::path& dir)
{
    const fs::path output = dir / (std::string("own") + sorvane::extensionOf(format));
    sorvane::ConvOptions options;
    options.format = format;
    EXPECT_EQ(sorvane::convertOma(input, output, options).outcome, ConvOutcome::Done);
    const Bytes bytes = readFile(output);
    fs::remove(output);
    return bytes;
}

// The Ogg file cut where its last page begins: a recording still being made,
// whose pages so far are whole and none ends the stream.
Bytes withoutLastPage(const Bytes& ogg)
{
    const Bytes magic = {'O', 'g', 'g', 'S'};
    const auto last = std::find_end(ogg.begin(), ogg.end(), magic.begin(), magic.end());
    return Bytes(ogg.begin(), last);
}

// The 8 bytes in which Sorvane's MP3 front tag records its frames' length, as before they are written.
Bytes withLengthUnrecorded(Bytes mp3)
{
    const std::string owner = "org.sorvane.Sorvane";
    const auto found = std::search(mp3.begin(), mp3.end(), owner.begin(), owner.end());
    EXPECT_NE(found, mp3.end());
    std::fill(found + static_cast<std::ptrdiff_t>(owner.size()) + 1, found + static_cast<std::ptrdiff_t>(owner.size()) + 9,
              std::uint8_t{0});
    return mp3;
}

}  // namespace

TEST(IncompleteOutputs, OnlyEmptyZeroOrSorvanesOwnCutFilesAreConvertedAgain)
{
    TempDir dir;
    writeFile(dir / "pcm.oma", omaFile(countingPayload(44100 * 4 * 3)));
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "atrac3.oma");
    fs::copy_file(fixturePath("tone-440-660.wav"), dir / "tone.wav");
    // A copied MP3 stream without an Info frame: only the mark can say how long it was.
    writeFile(dir / "mp3.oma", omaAroundMp3Stream(readFile(fixturePath("tone-440-660.mp3"))));

    const Bytes wav = sorvanes(dir / "pcm.oma", OutputFormat::Wav, dir.path()), flac = sorvanes(dir / "pcm.oma", OutputFormat::Flac, dir.path()),
                m4a = sorvanes(dir / "atrac3.oma", OutputFormat::Alac, dir.path()), aac = sorvanes(dir / "atrac3.oma", OutputFormat::Aac, dir.path()),
                opus = sorvanes(dir / "atrac3.oma", OutputFormat::Opus, dir.path()), lame = sorvanes(dir / "atrac3.oma", OutputFormat::Mp3, dir.path()),
                copied = sorvanes(dir / "mp3.oma", OutputFormat::Mp3, dir.path());
    const std::string tone = (dir / "tone.wav").string();
    const std::string ffmpeg = "/usr/bin/ffmpeg -nostdin -v error -i '" + tone + "' ";
    // flac reading a stream of unknown length (--ignore-chunk-sizes) and writing to a pipe: no sample count.
    const Bytes flacToPipe = throughAPipe(ffmpeg + "-f wav pipe:1 | /usr/bin/flac -s -c --ignore-chunk-sizes -", dir / "piped.flac"),
                ffmpegFlacToPipe = throughAPipe(ffmpeg + "-f flac pipe:1", dir / "piped.flac"),
                wavToPipe = throughAPipe(ffmpeg + "-f wav pipe:1", dir / "piped.wav"),
                theirOpus = throughAPipe(ffmpeg + "-c:a libopus -f opus pipe:1", dir / "piped.opus"),
                theirM4a = throughAPipe(ffmpeg + "-c:a aac -f ipod -movflags frag_keyframe+empty_moov pipe:1", dir / "piped.m4a"),
                theirMp3 = throughAPipe(ffmpeg + "-c:a libmp3lame -f mp3 pipe:1", dir / "piped.mp3");
    Bytes tagThenZeros = frame("TIT2", utf8Text("Song"), 4);
    tagThenZeros = Bytes{'I', 'D', '3', 4, 0, 0} + synchsafeBytes(static_cast<std::uint32_t>(tagThenZeros.size())) + tagThenZeros;
    tagThenZeros.resize(tagThenZeros.size() + 4096, 0);

    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;
        bool convertAgain;
    };
    const Case cases[] = {
        // Whole files, Sorvane's own: kept.
        {"Sorvane's whole WAV file", "a.wav", wav, false},
        {"Sorvane's whole FLAC file", "a.flac", flac, false},
        {"Sorvane's whole Apple Lossless file", "a.m4a", m4a, false},
        {"Sorvane's whole AAC file", "a.m4a", aac, false},
        {"Sorvane's whole Opus file", "a.opus", opus, false},
        {"Sorvane's whole MP3 file from LAME", "a.mp3", lame, false},
        {"Sorvane's whole copy of an MP3 stream", "a.mp3", copied, false},
        // Another program's complete files that only look unfinished: kept.
        {"a FLAC file flac wrote to a pipe: no sample count", "a.flac", flacToPipe, false},
        {"a FLAC file ffmpeg wrote to a pipe", "a.flac", ffmpegFlacToPipe, false},
        {"a WAV file written to a pipe: sizes 0xFFFFFFFF", "a.wav", wavToPipe, false},
        {"an Ogg Opus recording still going: no end-of-stream page", "a.opus", withoutLastPage(theirOpus), false},
        {"an MP3 file of zeros after its ID3v2 tag", "a.mp3", tagThenZeros, false},
        {"another program's fragmented MPEG-4 file", "a.m4a", theirM4a, false},
        // Another program's files cut short: still theirs.
        {"another program's FLAC file cut short", "a.flac", cut(flacToPipe, flacToPipe.size() / 2), false},
        {"another program's MP3 file cut short", "a.mp3", cut(theirMp3, theirMp3.size() - 1), false},
        {"another program's Opus file cut short", "a.opus", cut(theirOpus, theirOpus.size() - 1), false},
        {"another program's MPEG-4 file cut short", "a.m4a", cut(theirM4a, theirM4a.size() - 1), false},
        {"a text file named .wav", "a.wav", {'n', 'o', 't', 'e', 's', '\n'}, false},
        // A WAV file's only room for a mark is after its samples: one cut short cannot be told for Sorvane's.
        {"Sorvane's WAV file cut short", "a.wav", cut(wav, wav.size() / 2), false},
        // Sorvane's own files cut short: converted again.
        {"Sorvane's FLAC file cut short", "a.flac", cut(flac, flac.size() / 2), true},
        {"Sorvane's FLAC file without its last byte", "a.flac", cut(flac, flac.size() - 1), true},
        {"Sorvane's Apple Lossless file without its last byte", "a.m4a", cut(m4a, m4a.size() - 1), true},
        {"Sorvane's AAC file cut in half", "a.m4a", cut(aac, aac.size() / 2), true},
        {"Sorvane's Opus file without its last byte", "a.opus", cut(opus, opus.size() - 1), true},
        {"Sorvane's Opus file without its last page", "a.opus", withoutLastPage(opus), true},
        {"Sorvane's MP3 file from LAME without its last byte", "a.mp3", cut(lame, lame.size() - 1), true},
        {"Sorvane's copied MP3 stream cut at a frame's end", "a.mp3", cut(copied, copied.size() - 417), true},
        {"Sorvane's MP3 file whose length was never recorded", "a.mp3", withLengthUnrecorded(copied), true},
        // What a power cut leaves where data never reached the disk: anyone's, converted again.
        {"no bytes at all", "a.wav", {}, true},
        {"zeros named .wav", "a.wav", Bytes(wav.size(), 0), true},
        {"zeros named .flac", "a.flac", Bytes(flac.size(), 0), true},
        {"zeros named .m4a", "a.m4a", Bytes(m4a.size(), 0), true},
        {"zeros named .opus", "a.opus", Bytes(opus.size(), 0), true},
        {"zeros named .mp3", "a.mp3", Bytes(lame.size(), 0), true},
        {"a WAV file under a name of no format", "a.txt", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty() && std::string(c.name) != "no bytes at all" && std::string(c.file) != "a.txt")
            << "the case's file was not made";
        writeFile(dir / c.file, c.bytes);
        EXPECT_EQ(sorvane::isIncompleteOutput(dir / c.file), c.convertAgain);
        fs::remove(dir / c.file);
    }
    EXPECT_FALSE(sorvane::isIncompleteOutput(dir / "not-there.wav"));
}
