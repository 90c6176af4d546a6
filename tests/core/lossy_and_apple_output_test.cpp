// Apple Lossless, AAC, MP3 and Opus outputs, read back by ffprobe and ffmpeg
// (Debian's, not the program's own libraries): the length of the sound,
// the exact samples where the format keeps them, the tags and the picture
// in each format's own place, the file's layout, and nothing left behind
// when a conversion cannot finish.
#include "convert/conv_to_wav.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/crc.h>
}

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "process.h"
#include "output/mp4.h"
#include "output/output_file.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

namespace {

sorvane::ConvOptions as(OutputFormat format)
{
    sorvane::ConvOptions options;
    options.format = format;
    return options;
}

std::string ffprobe(const fs::path& file, const std::string& entries)
{
    const Finished probed = run("/usr/bin/ffprobe", {"-v", "error", "-show_entries", entries, "-of",
                                                     "default=noprint_wrappers=1", file.string()});
    EXPECT_EQ(probed.exitCode, 0) << probed.err;
    return probed.out;
}

// The decoded samples, 16-bit little-endian interleaved; MP3 by the
// fixed-point decoder, which the program's own WAV output uses.
Bytes decoded(const fs::path& file, bool mp3 = false)
{
    std::vector<std::string> arguments = {"-v", "error"};
    if (mp3)
        arguments.insert(arguments.end(), {"-c:a", "mp3"});
    arguments.insert(arguments.end(), {"-i", file.string(), "-f", "s16le", "-"});
    const Finished done = run("/usr/bin/ffmpeg", arguments);
    EXPECT_EQ(done.exitCode, 0) << done.err;
    return Bytes(done.out.begin(), done.out.end());
}

std::uint32_t be32At(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The top-level boxes of an MPEG-4 file, in order.
std::string topLevelBoxes(const Bytes& file)
{
    std::string boxes;
    for (std::size_t at = 0; at + 8 <= file.size();) {
        const std::uint32_t size = be32At(file, at);
        if (!boxes.empty())
            boxes += ' ';
        boxes.append(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

struct Source {
    const char* name;
    Bytes oma;
};

std::vector<Source> sources()
{
    return {
        {"linear PCM", readFile(fixturePath("lpcm-tagged.oma"))},
        {"ATRAC3", readFile(fixturePath("atrac3-tagged.oma"))},
        {"ATRAC3plus", readFile(fixturePath("atrac3plus-untagged.oma"))},
        {"MP3 without an Info frame", omaAroundMp3Stream(readFile(fixturePath("tone-440-660.mp3")))},
        {"MP3 with a LAME frame", omaAroundMp3Stream(readFile(fixturePath("tone-440-660-vbr.mp3")))},
    };
}

}  // namespace

// Each source into each format: the sound lasts exactly as long as the WAV
// output's (Opus: the same at 48 kHz); Apple Lossless decodes to the WAV's
// very samples; an MP3 stream into MP3 is the same frames after the tag.
TEST(EncodedOutputs, EverySourceIntoEveryFormatKeepsItsLength)
{
    TempDir dir;
    for (const Source& source : sources()) {
        SCOPED_TRACE(source.name);
        writeFile(dir / "in.oma", source.oma);
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "ref.wav", as(OutputFormat::Wav)).outcome, ConvOutcome::Done);
        const Bytes samples = sampleBytes(readWav(dir / "ref.wav"));
        const std::size_t frames = samples.size() / 4;
        const bool mp3Source = source.oma.size() > 96 && source.oma[32] == 3 && source.oma[0] == 'E';

        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "alac.m4a", as(OutputFormat::Alac)).outcome, ConvOutcome::Done);
        EXPECT_TRUE(decoded(dir / "alac.m4a") == samples) << "Apple Lossless keeps every sample";
        EXPECT_EQ(ffprobe(dir / "alac.m4a", "stream=codec_name"), "codec_name=alac\n");

        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "aac.m4a", as(OutputFormat::Aac)).outcome, ConvOutcome::Done);
        // FFmpeg 5.1's reader trims an edit list's start but not its end: the edit list is the file's length.
        EXPECT_EQ(ffprobe(dir / "aac.m4a", "stream=codec_name,duration_ts"),
                  "codec_name=aac\nduration_ts=" + std::to_string(frames) + "\n");

        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.mp3", as(OutputFormat::Mp3)).outcome, ConvOutcome::Done);
        EXPECT_EQ(decoded(dir / "out.mp3", true).size(), samples.size());
        if (mp3Source) {
            const Bytes stream(source.oma.begin() + 96, source.oma.end());
            const Bytes copy = readFile(dir / "out.mp3");
            EXPECT_TRUE(Bytes(copy.end() - static_cast<std::ptrdiff_t>(std::min(copy.size(), stream.size())), copy.end()) == stream)
                << "the frames as they were";
            EXPECT_TRUE(decoded(dir / "out.mp3", true) == samples) << "decoded as the bare stream is";
        }

        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.opus", as(OutputFormat::Opus)).outcome, ConvOutcome::Done);
        EXPECT_EQ(decoded(dir / "out.opus").size(), (frames * 48000 + 22050) / 44100 * 4);
    }
}

// An MP3 file decodes to exactly its source's length whatever that length is
// against LAME's frames of 1,152 samples, also when the encoder's padding
// runs into a frame of its own (a length of 1 to 46 past a whole frame); the
// LAME extension that says so keeps a CRC that holds.
TEST(EncodedOutputs, Mp3OutputsLastExactlyAsLongAsTheirSourceAroundEveryFrame)
{
    TempDir dir;
    for (const std::size_t frames : {std::size_t{1}, std::size_t{46}, std::size_t{47}, std::size_t{1151}, std::size_t{1152},
                                     std::size_t{1153}, std::size_t{1152 * 20}, std::size_t{1152 * 20 + 1},
                                     std::size_t{1152 * 20 + 30}, std::size_t{1152 * 20 + 46}, std::size_t{1152 * 20 + 47},
                                     std::size_t{1152 * 20 + 1151}}) {
        SCOPED_TRACE(frames);
        writeFile(dir / "in.oma", omaFile(countingPayload(frames * 4)));
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.mp3", as(OutputFormat::Mp3)).outcome, ConvOutcome::Done);
        EXPECT_EQ(decoded(dir / "out.mp3", true).size(), frames * 4);

        const Bytes file = readFile(dir / "out.mp3");
        const std::size_t info = id3v2TagSize(file);
        const std::size_t at = info + 4 + 32;  // the Xing tag, after an MPEG-1 stereo frame's side information
        ASSERT_LT(at + 156, file.size());
        const std::string xing(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        ASSERT_TRUE(xing == "Xing" || xing == "Info") << xing;
        const auto crc = static_cast<std::uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, file.data() + info, 190));
        EXPECT_EQ(crc, file[at + 154] << 8 | file[at + 155]) << "the LAME extension's CRC";
    }
}

// Linear PCM with no whole sample in it is no sound: refused as a stream of
// no sound is, nothing written and an earlier file kept, in every format but
// WAV, whose header alone is still a WAV file (as it always was).
TEST(EncodedOutputs, LinearPcmWithoutASampleIsNoSound)
{
    TempDir dir;
    for (const std::size_t payload : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(payload);
        writeFile(dir / "in.oma", omaFile(Bytes(payload, 0x11)));
        for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
            SCOPED_TRACE(format.name);
            const fs::path output = dir / (std::string("out") + sorvane::extensionOf(format.format));
            writeFile(output, {'o', 'l', 'd'});
            sorvane::ConvOptions options = as(format.format);
            options.writeTags = false;
            const ConvResult result = sorvane::convertOma(dir / "in.oma", output, options);
            if (format.format == OutputFormat::Wav) {
                EXPECT_EQ(result, ConvResult{});
                EXPECT_EQ(fs::file_size(output), 44u);
            } else {
                EXPECT_EQ(result, (ConvResult{ConvOutcome::NotConvertible, ConvDetail::NoSound}));
                EXPECT_EQ(readFile(output), (Bytes{'o', 'l', 'd'}));
            }
            fs::remove(output);
        }
    }
}

// An Opus file's header records the rate its source had: Opus itself is
// always coded at 48 kHz.
TEST(EncodedOutputs, OpusRecordsItsSourcesRate)
{
    TempDir dir;
    const std::pair<Bytes, std::uint32_t> sources[] = {
        {readFile(fixturePath("atrac3-tagged.oma")), 44100},
        {omaAroundMp3Stream(readFile(fixturePath("tone-440-mono-22050.mp3"))), 22050},
    };
    for (const auto& [oma, rate] : sources) {
        SCOPED_TRACE(rate);
        writeFile(dir / "in.oma", oma);
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.opus", as(OutputFormat::Opus)).outcome, ConvOutcome::Done);
        const Bytes file = readFile(dir / "out.opus");
        const auto head = std::search(file.begin(), file.end(), std::begin("OpusHead"), std::end("OpusHead") - 1);
        ASSERT_NE(head, file.end());
        EXPECT_EQ(le32At(file, static_cast<std::size_t>(head - file.begin()) + 12), rate);
    }
}

// The tags and the picture in each format's own place, as ffprobe reads them.
TEST(EncodedOutputs, TagsAndPictureInEachFormatsOwnPlace)
{
    const Bytes& png = kPng3x2;
    const Bytes tag = ea3Tag(4, frame("TIT2", utf8Text("テスト曲"), 4) + frame("TPE1", utf8Text("ソルヴァン"), 4) +
                                    frame("TALB", utf8Text("試験アルバム"), 4) + frame("TRCK", latin1Text("3/12"), 4) +
                                    frame("TPOS", latin1Text("1/2"), 4) + frame("TCON", utf8Text("ロック"), 4) +
                                    frame("TDRC", latin1Text("2005"), 4) + frame("TPE2", utf8Text("様々"), 4) +
                                    frame("APIC", Bytes{3} + bytesOf("image/png") + Bytes{0, 3} + bytesOf("表紙") +
                                                      Bytes{0} + png, 4));
    TempDir dir;
    writeFile(dir / "in.oma", tag + omaFile(OmaLayout{}, countingPayload(4 * 44100)));

    struct Case {
        OutputFormat format;
        const char* name;
        const char* entries;
        const char* expected;
    };
    const Case cases[] = {
        {OutputFormat::Alac, "out.m4a", "format_tags=title,artist,album,album_artist,track,disc,date,genre",
         "TAG:title=テスト曲\nTAG:artist=ソルヴァン\nTAG:album_artist=様々\nTAG:album=試験アルバム\nTAG:date=2005\n"
         "TAG:genre=ロック\nTAG:track=3/12\nTAG:disc=1/2\n"},
        {OutputFormat::Mp3, "out.mp3", "format_tags=title,artist,album,album_artist,track,disc,date,genre",
         "TAG:title=テスト曲\nTAG:artist=ソルヴァン\nTAG:album=試験アルバム\nTAG:album_artist=様々\nTAG:track=3/12\n"
         "TAG:disc=1/2\nTAG:date=2005\nTAG:genre=ロック\n"},
        {OutputFormat::Opus, "out.opus", "stream_tags=title,artist,album,album_artist,track,tracktotal,disc,date,genre",
         "TAG:TITLE=テスト曲\nTAG:ARTIST=ソルヴァン\nTAG:ALBUM=試験アルバム\nTAG:album_artist=様々\nTAG:track=3\n"
         "TAG:TRACKTOTAL=12\nTAG:disc=1\nTAG:DATE=2005\nTAG:GENRE=ロック\n"
         "TAG:title=表紙\n"},  // the picture's description, on the stream FFmpeg makes of METADATA_BLOCK_PICTURE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / c.name, as(c.format)), ConvResult{});
        EXPECT_EQ(ffprobe(dir / c.name, c.entries), c.expected);
        // The picture (covr, APIC, METADATA_BLOCK_PICTURE) read back as the stream of one picture FFmpeg makes of it.
        const Finished picture = run("/usr/bin/ffmpeg", {"-v", "error", "-i", (dir / c.name).string(), "-map", "0:v",
                                                         "-c", "copy", "-f", "image2pipe", "-"});
        EXPECT_TRUE(Bytes(picture.out.begin(), picture.out.end()) == png) << picture.err;
    }
}

// The MPEG-4 files Apple's apps import: brand M4A, the index before the samples;
// AAC's priming and padding in iTunSMPB as well as in the edit list.
TEST(EncodedOutputs, AppleFilesHaveTheirIndexFirst)
{
    TempDir dir;
    writeFile(dir / "in.oma", readFile(fixturePath("atrac3-tagged.oma")));
    for (const OutputFormat format : {OutputFormat::Alac, OutputFormat::Aac}) {
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.m4a", as(format)).outcome, ConvOutcome::Done);
        const Bytes file = readFile(dir / "out.m4a");
        EXPECT_EQ(topLevelBoxes(file), "ftyp moov free mdat");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "M4A ");
        const std::string text(file.begin(), file.end());
        EXPECT_EQ(text.find("iTunSMPB") != std::string::npos, format == OutputFormat::Aac);
        if (format == OutputFormat::Aac) {  // 1,024 priming samples, no padding: 90,112 samples are 88 frames
            EXPECT_NE(text.find(" 00000000 00000400 00000000 0000000000016000 "), std::string::npos);
        }
    }
}

// An index moved before its samples whose 32-bit chunk offsets the move
// would push past 4 GiB (a long file) takes 64-bit ones instead: every
// offset moved on by the index's new size, the samples whole after it.
TEST(EncodedOutputs, AnIndexWhoseOffsetsWouldPass4GiBTakes64BitOnes)
{
    auto box = [](const std::string& type, const Bytes& body) {
        Bytes out(4);
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((body.size() + 8) >> (24 - 8 * i));
        return out + bytesOf(type) + body;
    };
    const std::uint32_t offsets[] = {0x40, 0xFFFFFF00, 0xFFFFFFF8};
    Bytes table = Bytes{0, 0, 0, 0} + be32Bytes(3);
    for (const std::uint32_t offset : offsets)
        table = table + be32Bytes(offset);
    const Bytes ftyp = box("ftyp", bytesOf("M4A ") + Bytes(4, 0));
    const Bytes samples = countingPayload(5000);
    const Bytes moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", box("stsd", Bytes(8, 0)) + box("stco", table))))));

    TempDir dir;
    {
        sorvane::output::OutputFile file(dir / "out.m4a");
        const Bytes muxed = ftyp + box("mdat", samples) + moov;  // as the muxer leaves it: the index last
        ASSERT_TRUE(file.append(muxed.data(), muxed.size()));
        ASSERT_TRUE(sorvane::output::mp4::moveIndexToFront(file, {}));
        ASSERT_TRUE(file.commit());
    }
    const Bytes moved = readFile(dir / "out.m4a");
    EXPECT_EQ(topLevelBoxes(moved), "ftyp moov mdat");
    const std::size_t moovSize = be32At(moved, ftyp.size());
    EXPECT_EQ(moovSize, moov.size() + 3 * 4) << "each of the three offsets four bytes wider";
    const std::string text(moved.begin(), moved.end());
    EXPECT_EQ(text.find("stco"), std::string::npos);
    const std::size_t co64 = text.find("co64");
    ASSERT_NE(co64, std::string::npos);
    EXPECT_EQ(be32At(moved, co64 + 8), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint64_t entry = std::uint64_t{be32At(moved, co64 + 12 + 8 * i)} << 32 | be32At(moved, co64 + 16 + 8 * i);
        EXPECT_EQ(entry, offsets[i] + moovSize) << i;
    }
    const std::size_t mdat = ftyp.size() + moovSize;
    EXPECT_TRUE(Bytes(moved.begin() + static_cast<std::ptrdiff_t>(mdat) + 8, moved.end()) == samples);
}

// Names: an extension of a format not written is refused, nothing written;
// so is a name that says another format than the one chosen.
TEST(EncodedOutputs, NamesOfOtherFormatsAreRefused)
{
    TempDir dir;
    writeFile(dir / "in.oma", readFile(fixturePath("atrac3-tagged.oma")));
    struct Case {
        const char* name;
        OutputFormat format;
        ConvOutcome expected;
    };
    const Case cases[] = {
        {"out.ogg", OutputFormat::Wav, ConvOutcome::UnwrittenFormat},
        {"out.aac", OutputFormat::Wav, ConvOutcome::UnwrittenFormat},
        {"out.WMA", OutputFormat::Wav, ConvOutcome::UnwrittenFormat},
        {"out.mp3", OutputFormat::Wav, ConvOutcome::UnwrittenFormat},
        {"out.m4a", OutputFormat::Flac, ConvOutcome::UnwrittenFormat},
        {"out.wav", OutputFormat::Opus, ConvOutcome::UnwrittenFormat},
        {"out.m4a", OutputFormat::Aac, ConvOutcome::Done},
        {"out.data", OutputFormat::Wav, ConvOutcome::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / c.name, as(c.format)).outcome, c.expected);
        EXPECT_EQ(fs::exists(dir / c.name), c.expected == ConvOutcome::Done);
        fs::remove(dir / c.name);
    }
    EXPECT_EQ(sorvane::formatNamedBy("a/track.M4A"), OutputFormat::Alac);
    EXPECT_EQ(sorvane::formatNamedBy("track.opus"), OutputFormat::Opus);
    EXPECT_EQ(sorvane::formatNamedBy("track.ogg"), std::nullopt);
}

// A cancel, a failed write, or a stream that is no sound leave nothing
// behind and an earlier file as it was, in every format.
TEST(EncodedOutputs, NothingLeftBehindWhenItCannotFinish)
{
    TempDir dir;
    writeFile(dir / "in.oma", readFile(fixturePath("atrac3-tagged.oma")));
    writeFile(dir / "lpcm.oma", readFile(fixturePath("lpcm-tagged.oma")));
    // The Info frame alone: 417 bytes at 128 kbit/s and 44.1 kHz, and its padding byte.
    const Bytes info = readFile(fixturePath("tone-440-660-info.mp3"));
    const std::ptrdiff_t infoFrame = 417 + ((info[2] >> 1) & 1);
    writeFile(dir / "info.oma", omaAroundMp3Stream(Bytes(info.begin(), info.begin() + infoFrame)));
    const Bytes earlier = bytesOf("earlier");
    for (const sorvane::OutputFormatInfo& each : sorvane::outputFormats()) {
        const OutputFormat format = each.format;
        const fs::path output = dir / (std::string("out") + sorvane::extensionOf(format));
        SCOPED_TRACE(output.filename().string());
        writeFile(output, earlier);
        const auto before = snapshot(dir.path());

        for (const char* input : {"in.oma", "lpcm.oma"}) {
            std::atomic<bool> cancel{false};
            sorvane::ConvOptions options = as(format);
            options.cancel = &cancel;
            options.onProgress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
            EXPECT_EQ(sorvane::convertOma(dir / input, output, options).outcome, ConvOutcome::Cancelled) << input;
        }
        EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "missing" / output.filename(), as(format)).outcome,
                  ConvOutcome::WriteFailed);
        EXPECT_EQ(sorvane::convertOma(dir / "info.oma", output, as(format)),
                  (ConvResult{ConvOutcome::NotConvertible, ConvDetail::NoSound}));
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// An MP3 stream whose last frame is cut short goes out as its whole frames,
// said as the WAV output says it; nothing of the cut frame is written.
TEST(EncodedOutputs, AnMp3StreamCutShortIsCopiedToItsLastWholeFrame)
{
    TempDir dir;
    const Bytes mp3 = readFile(fixturePath("tone-440-660-info.mp3"));
    const std::size_t cut = mp3.size() - 100;
    writeFile(dir / "in.oma", omaAroundMp3Stream(Bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(cut))));
    EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.mp3", as(OutputFormat::Mp3)),
              (ConvResult{ConvOutcome::Done, ConvDetail::EndIncomplete}));
    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.wav", as(OutputFormat::Wav)).detail, ConvDetail::EndIncomplete);
    const Bytes file = readFile(dir / "out.mp3");
    // No tag in this OMA file: after the program's own tag, the copy is the stream's whole frames alone (417 or 418 bytes each).
    const Bytes copy(file.begin() + static_cast<std::ptrdiff_t>(id3v2TagSize(file)), file.end());
    ASSERT_LT(copy.size(), cut);
    EXPECT_GT(copy.size() + 418, cut);
    EXPECT_TRUE(Bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(copy.size())) == copy);
    EXPECT_TRUE(decoded(dir / "out.mp3", true) == sampleBytes(readWav(dir / "out.wav")));
}
