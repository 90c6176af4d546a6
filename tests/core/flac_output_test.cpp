// FLAC output, read back by the reference tools (flac, metaflac): the same
// samples as the WAV file of the same input, a complete STREAMINFO, seek
// points, the tags and pictures, and the same care as WAV files get.
#include "convert/conv_to_wav.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include <gtest/gtest.h>

#include "audio.h"
#include "output/flac.h"
#include "output/audio_output.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "process.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

namespace {

sorvane::ConvOptions asFlac(bool writeTags = true)
{
    sorvane::ConvOptions options;
    options.format = OutputFormat::Flac;
    options.writeTags = writeTags;
    return options;
}

// The samples as flac decodes them: 16-bit little-endian, interleaved.
Bytes flacSamples(const fs::path& flac)
{
    // Raw output has no header, so the byte order and the sign are spelled out here. They have to
    // match a 16-bit WAV file's data, or the byte-for-byte comparisons in the tests would fail on
    // a sound file.
    const Finished decoded =
        run("/usr/bin/flac", {"-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed", flac.string()});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    return Bytes(decoded.out.begin(), decoded.out.end());
}

std::string metaflac(const std::vector<std::string>& arguments)
{
    const Finished listed = run("/usr/bin/metaflac", arguments);
    // A failed expectation does not stop the test: the caller still gets whatever was printed, and
    // the tool's own error text stands in the failure message.
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    return listed.out;
}

std::string md5Hex(const Bytes& bytes)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), bytes.size());
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char* digits = "0123456789abcdef";
        // High four bits first, in lower case, which is how metaflac prints an MD5: the byte 0xA5
        // becomes "a5".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// The seek points metaflac lists: their sample numbers, and where their
// frames are, in bytes from the first frame.
struct ListedSeekPoint {
    std::uint64_t sample, offset;
};
std::vector<ListedSeekPoint> seekPointsOf(const fs::path& flac)
{
    std::istringstream listed(metaflac({"--list", "--block-type=SEEKTABLE", flac.string()}));
    std::vector<ListedSeekPoint> points;
    for (std::string line; std::getline(listed, line);)
        if (const auto at = line.find("sample_number="); at != std::string::npos)
            points.push_back({std::stoull(line.substr(at + 14)), std::stoull(line.substr(line.find("stream_offset=") + 14))});
    return points;
}

std::vector<std::uint64_t> seekPointSamples(const fs::path& flac)
{
    std::vector<std::uint64_t> samples;
    for (const ListedSeekPoint& point : seekPointsOf(flac))
        samples.push_back(point.sample);
    return samples;
}

// Where a FLAC file's first frame is: after "fLaC" and every metadata block.
std::uint64_t firstFrameOf(const Bytes& flac)
{
    std::uint64_t at = 4;
    for (bool last = false; !last;) {
        last = flac.at(at) & 0x80;
        at += 4 + (std::uint64_t{flac.at(at + 1)} << 16 | std::uint64_t{flac.at(at + 2)} << 8 | flac.at(at + 3));
    }
    return at;
}

}  // namespace

// Every codec: decoding the FLAC file gives exactly the WAV file's samples,
// STREAMINFO counts them and carries their MD5, and flac's own test passes.
TEST(FlacOutput, EveryInputGivesTheSamplesOfItsWavFile)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660-info.mp3"));
    struct Case {
        const char* name;
        Bytes file;
        ConvDetail detail = ConvDetail::None;
    };
    // The odd payload ends 3 bytes into a 4-byte stereo sample, yet its expected detail stays
    // None; only the MP3 stream that loses its last 200 bytes is reported as EndIncomplete.
    const Case cases[] = {
        {"linear PCM", readFile(fixturePath("lpcm-tagged.oma"))},
        {"linear PCM, an odd byte count", omaFile(countingPayload(4 * 5000 + 3))},
        {"ATRAC3", readFile(fixturePath("atrac3-tagged.oma"))},
        {"ATRAC3plus", readFile(fixturePath("atrac3plus-untagged.oma"))},
        {"MP3 CBR with LAME data", omaAroundMp3Stream(mp3)},
        {"MP3 VBR", omaAroundMp3Stream(readFile(fixturePath("tone-440-660-vbr.mp3")))},
        {"MP3 mono at 22.05 kHz", omaAroundMp3Stream(readFile(fixturePath("tone-440-mono-22050.mp3")))},
        {"MP3 cut short", omaAroundMp3Stream(Bytes(mp3.begin(), mp3.end() - 200)), ConvDetail::EndIncomplete},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round writes over the same three names. The conversions below are therefore
        // asserted: going on after a failed one would compare files left from the round before.
        writeFile(dir / "in.oma", c.file);
        ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav"), (ConvResult{ConvOutcome::Done, c.detail}));
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.flac", asFlac()), (ConvResult{ConvOutcome::Done, c.detail}));
        const WavFile wav = readWav(dir / "out.wav");
        const Bytes samples = sampleBytes(wav);

        EXPECT_EQ(run("/usr/bin/flac", {"-t", "-s", (dir / "out.flac").string()}).exitCode, 0) << "flac -t";
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two
        // whole sample arrays.
        EXPECT_TRUE(flacSamples(dir / "out.flac") == samples) << "not the WAV file's samples";
        // metaflac answers in the order of its options, one value to a line. STREAMINFO's MD5 is
        // taken over the interleaved little-endian samples, so hashing the WAV file's sample bytes
        // gives the same digest.
        EXPECT_EQ(metaflac({"--show-total-samples", "--show-md5sum", "--show-channels", "--show-sample-rate",
                            (dir / "out.flac").string()}),
                  std::to_string(wav.frames()) + "\n" + md5Hex(samples) + "\n" + std::to_string(wav.channels) + "\n" +
                      std::to_string(wav.sampleRate) + "\n");
        // Sample 0 has its seek point even where the sound is far shorter than ten seconds, as the
        // linear PCM case of 5,000 samples is.
        EXPECT_EQ(seekPointSamples(dir / "out.flac").front(), 0u);
    }
}

// One seek point every ten seconds, each at the start of the frame that
// holds its target; a stream longer than the points reserved spreads them.
TEST(FlacOutput, SeekPointsEveryTenSeconds)
{
    TempDir dir;
    constexpr std::size_t kFrames = 44100 * 35;  // 35 seconds
    writeFile(dir / "in.oma", omaFile(countingPayload(kFrames * 4)));
    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.flac", asFlac()), ConvResult{});
    const std::vector<std::uint64_t> points = seekPointSamples(dir / "out.flac");
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::uint64_t target = i * 441000;
        EXPECT_LE(points[i], target);
        EXPECT_GT(points[i] + 4608, target) << "not the frame holding second " << i * 10;
    }
    // Each point's offset is its own frame's, counted from the first frame,
    // behind metadata of any size: a cover picture's too.
    Bytes cover = kPng3x2;
    cover.resize(300'000, 0);
    writeFile(dir / "tagged.oma", ea3Tag(4, frame("APIC", Bytes{3} + bytesOf("image/png") + Bytes{0, 3, 0} + cover, 4)) +
                                      omaFile(OmaLayout{}, countingPayload(kFrames * 4)));
    for (const char* name : {"out.flac", "tagged.flac"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "tagged.flac") {
            ASSERT_EQ(sorvane::convertOma(dir / "tagged.oma", dir / name, asFlac()), ConvResult{});
        }
        const Bytes flac = readFile(dir / name);
        const std::uint64_t first = firstFrameOf(flac);
        for (const ListedSeekPoint& point : seekPointsOf(dir / name)) {
            const std::uint64_t at = first + point.offset;
            ASSERT_LT(at + 5, flac.size());
            EXPECT_EQ(flac[at], 0xFF);
            EXPECT_EQ(flac[at + 1] & 0xFE, 0xF8) << "no frame at the point for sample " << point.sample;
            // The frame's number (UTF-8 coded; these fit two bytes) is its first sample's over 4608.
            const std::uint64_t number = flac[at + 4] < 0x80 ? flac[at + 4] : (flac[at + 4] & 0x1Fu) << 6 | (flac[at + 5] & 0x3Fu);
            EXPECT_EQ(number * 4608, point.sample);
        }
    }

    // Twice as long as the slots were reserved for: every second target.
    std::vector<sorvane::flac::FrameIndex> frames;
    for (std::uint64_t first = 0; first < 2 * kFrames; first += 4608)
        frames.push_back({first, first, 4608});
    const std::vector<sorvane::flac::SeekPoint> spread =
        sorvane::flac::chooseSeekPoints(frames, 2 * kFrames, 441000, 4);
    ASSERT_EQ(spread.size(), 4u);
    EXPECT_EQ(spread.back().sample / 4608, (3 * ((2 * kFrames + 3) / 4)) / 4608);
}

// The tags as Vorbis comments and the pictures as PICTURE blocks, as the
// reference tools read them; none of them with --no-tags.
TEST(FlacOutput, TagsAndPicturesAsVorbisCommentsAndPictureBlocks)
{
    const Bytes& png = kPng3x2;
    // COMM's bytes are the encoding (3 is UTF-8), the language and an empty description ended by
    // its zero. In APIC the zero ends the MIME type, the 3 after it means front cover, and the
    // next zero ends the description.
    const Bytes tag = ea3Tag(4, frame("TIT2", utf8Text("テスト曲 440/660"), 4) + frame("TPE1", utf8Text("ソルヴァン"), 4) +
                                    frame("TALB", utf8Text("試験アルバム"), 4) + frame("TRCK", latin1Text("3/12"), 4) +
                                    frame("TPOS", latin1Text("1/2"), 4) + frame("TCON", utf8Text("ロック"), 4) +
                                    frame("TDRC", latin1Text("2005-04-01"), 4) + frame("TPE2", utf8Text("様々"), 4) +
                                    frame("COMM", Bytes{3, 'j', 'p', 'n', 0} + bytesOf("感想"), 4) +
                                    frame("APIC", Bytes{3} + bytesOf("image/png") + Bytes{0, 3} + bytesOf("表紙") +
                                                      Bytes{0} + png, 4));
    TempDir dir;
    writeFile(dir / "in.oma", tag + omaFile(OmaLayout{}, countingPayload(4 * 1000)));

    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.flac", asFlac()), ConvResult{});
    // The whole text is compared, so an extra comment or another order fails too. The order is the
    // converter's own: ALBUMARTIST follows ALBUM though TPE2 comes late in the source tag. "3/12"
    // is split into a number and a total.
    EXPECT_EQ(metaflac({"--export-tags-to=-", (dir / "out.flac").string()}),
              "TITLE=テスト曲 440/660\nARTIST=ソルヴァン\nALBUM=試験アルバム\nALBUMARTIST=様々\nTRACKNUMBER=3\n"
              "TRACKTOTAL=12\nDISCNUMBER=1\nDISCTOTAL=2\nDATE=2005-04-01\nGENRE=ロック\nCOMMENT=感想\n");
    // An APIC frame has no fields for width, height or depth, so these values have to come from
    // the PNG data itself.
    const std::string picture = metaflac({"--list", "--block-type=PICTURE", (dir / "out.flac").string()});
    for (const char* line : {"type: 3 (Cover (front))", "MIME type: image/png", "description: 表紙", "width: 3",
                             "height: 2", "depth: 24"})
        EXPECT_NE(picture.find(line), std::string::npos) << line << " not in\n" << picture;
    metaflac({"--export-picture-to=" + (dir / "cover.png").string(), (dir / "out.flac").string()});
    EXPECT_TRUE(readFile(dir / "cover.png") == png);

    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "bare.flac", asFlac(false)), ConvResult{});
    EXPECT_EQ(metaflac({"--export-tags-to=-", (dir / "bare.flac").string()}), "");
    EXPECT_EQ(metaflac({"--list", "--block-type=PICTURE", (dir / "bare.flac").string()}), "");
}

// One to eight channels: FLAC's own order needs no word; any other placing
// is recorded as WAVEFORMATEXTENSIBLE_CHANNEL_MASK, as flac records it.
TEST(FlacOutput, EveryChannelCountFromOneToEight)
{
    TempDir dir;
    struct Case {
        std::uint16_t channels;
        std::uint32_t mask;
        const char* maskComment;
    };
    const Case cases[] = {{1, 0x4, nullptr},   {2, 0x3, nullptr},   {3, 0x7, nullptr},
                          {4, 0x107, "0x0107"}, {5, 0x37, nullptr}, {6, 0x3F, nullptr},
                          {7, 0x70F, nullptr}, {8, 0x63F, nullptr}, {6, 0x60F, "0x060F"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, mask " + std::to_string(c.mask));
        Bytes samples(std::size_t{5000} * c.channels * 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
        {
            sorvane::output::OutputFile out(dir / "out.flac");
            const sorvane::Tags none;
            const auto sink = sorvane::output::makeAudioOutput(OutputFormat::Flac, sorvane::kDefaultQuality, out, none);
            ASSERT_TRUE(sink->start(sorvane::wav::Format{c.channels, 48000, c.mask}, 5000));
            ASSERT_TRUE(sink->write(samples.data(), samples.size() / 2));
            ASSERT_TRUE(sink->write(samples.data() + samples.size() / 2, samples.size() / 2));
            ASSERT_TRUE(sink->finish());
            ASSERT_TRUE(out.commit());
        }
        EXPECT_TRUE(flacSamples(dir / "out.flac") == samples);
        EXPECT_EQ(metaflac({"--show-channels", (dir / "out.flac").string()}), std::to_string(c.channels) + "\n");
        EXPECT_EQ(metaflac({"--export-tags-to=-", (dir / "out.flac").string()}),
                  c.maskComment ? std::string("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=") + c.maskComment + "\n" : "");
    }
}

// Written as WAV files are: a cancel or a folder that is not there leaves
// nothing behind and an existing file as it was.
TEST(FlacOutput, NothingLeftBehindWhenItCannotFinish)
{
    TempDir dir;
    writeFile(dir / "in.oma", omaFile(countingPayload(4 * 44100 * 3)));
    writeFile(dir / "out.flac", {'o', 'l', 'd'});

    // Set before the conversion starts, so the very first look at the flag cancels. The options
    // hold only a pointer, and the flag must outlive the call.
    std::atomic<bool> cancel = true;
    sorvane::ConvOptions cancelled = asFlac();
    cancelled.cancel = &cancel;
    EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.flac", cancelled).outcome, ConvOutcome::Cancelled);
    EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "missing" / "out.flac", asFlac()).outcome,
              ConvOutcome::WriteFailed);
    EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "in.oma", asFlac()).outcome, ConvOutcome::SameFile);

    // Checked once after all three refusals, so a change made by one of them shows here.
    EXPECT_EQ(readFile(dir / "out.flac"), (Bytes{'o', 'l', 'd'}));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, hence the sort. A leftover temporary file or a
    // newly made "missing" folder would appear as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.oma", "out.flac"}));
}

// The type follows the output's name.
TEST(FlacOutput, TheOutputsNameChoosesItsFormat)
{
    EXPECT_EQ(sorvane::outputFormatOf("a/track.flac"), OutputFormat::Flac);
    EXPECT_EQ(sorvane::outputFormatOf("TRACK.FLAC"), OutputFormat::Flac);
    EXPECT_EQ(sorvane::outputFormatOf("track.wav"), OutputFormat::Wav);
    // A name without an extension falls back to WAV, and of two extensions the last one decides.
    // Only the name is looked at: none of these files exist.
    EXPECT_EQ(sorvane::outputFormatOf("track"), OutputFormat::Wav);
    EXPECT_EQ(sorvane::outputFormatOf("track.flac.wav"), OutputFormat::Wav);
}
