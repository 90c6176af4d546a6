// The compressed codecs decoded from the sample files: the stream's own
// format, its whole length, and sound that matches its source within what a
// lossy codec allows.
#include "convert/conv_to_wav.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "process.h"
#include "decode/pcm16_converter.h"
#include "mpeg/stream_layout.h"
#include "platform/platform_file.h"
#include "texts/result_texts.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kAtrac3Lossless = 34;

// An OMA file around a sample MP3, as the samples are.
Bytes omaAroundMp3(const char* name, std::size_t tagBytes)
{
    return omaAroundMp3Stream(readFile(fixturePath(name)), tagBytes);
}

// The ATRAC3 sample's frames as the lossy core of an ATRAC Advanced Lossless file.
Bytes lossyCoreFile()
{
    const Bytes atrac3 = readFile(fixturePath("atrac3-untagged.oma"));
    Bytes file(atrac3.begin(), atrac3.begin() + 96);
    file[32] = kAtrac3Lossless;
    const Bytes blocks = lossyCoreBlocks(Bytes(atrac3.begin() + 96, atrac3.end()));
    file.insert(file.end(), blocks.begin(), blocks.end());
    return file;
}

}  // namespace

TEST(Decoding, EachCodecGivesItsSourceBackWithinLossyLimits)
{
    struct Case {
        const char* name;
        Bytes file;
        ConvDetail detail;
    };
    const Case cases[] = {
        {"ATRAC3, no tag", readFile(fixturePath("atrac3-untagged.oma")), ConvDetail::None},
        {"ATRAC3 behind a Japanese-titled tag", readFile(fixturePath("atrac3-tagged.oma")), ConvDetail::None},
        {"MP3, no tag", omaAroundMp3("tone-440-660.mp3", 0), ConvDetail::None},
        {"MP3 behind a 2,048-byte tag", omaAroundMp3("tone-440-660.mp3", 2048), ConvDetail::None},
        {"ATRAC Advanced Lossless: its ATRAC3 core", lossyCoreFile(), ConvDetail::LossyCoreOnly},
    };
    const WavFile source = readWav(fixturePath("tone-440-660.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.oma", c.file);
        std::vector<std::uint64_t> progress;
        std::uint64_t progressTotal = 0;
        sorvane::ConvOptions options;
        options.onProgress = [&](std::uint64_t done, std::uint64_t total) {
            progress.push_back(done);
            progressTotal = total;
        };

        ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav", options),
                  (ConvResult{ConvOutcome::Done, c.detail}));

        const Bytes bytes = readFile(dir / "out.wav");
        const WavFile wav = parseWav(bytes);
        EXPECT_EQ(wav.formatTag, 1);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.sampleRate, 44100u);
        EXPECT_EQ(wav.riffSize, bytes.size() - 8);
        EXPECT_EQ(wav.declaredDataSize, wav.samples.size() * 2);
        // The whole length: the source and the codec's delay, never less.
        EXPECT_GE(wav.frames(), source.frames());
        EXPECT_LE(wav.frames(), source.frames() + 4096);
        for (std::size_t channel : {0u, 1u}) {
            const std::size_t lag = bestLag(source, wav, channel, 2048);
            EXPECT_GT(snrDb(source, wav, channel, lag), 20.0) << "channel " << channel << ", lag " << lag;
        }
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), progressTotal);
    }
}

TEST(Decoding, TheStreamsOwnRateAndChannelCountAreKept)
{
    TempDir dir;
    writeFile(dir / "in.oma", omaAroundMp3("tone-440-mono-22050.mp3", 1024));

    ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav"), ConvResult{});

    const WavFile wav = readWav(dir / "out.wav");
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.sampleRate, 22050u);
    EXPECT_GE(wav.frames(), 44100u);
    EXPECT_LE(wav.frames(), 44100u + 4096);
    // Made from the source's left channel: a tone of the same loudness,
    // whatever the codec did to its phase.
    const WavFile source = readWav(fixturePath("tone-440-660.wav"));
    auto rms = [](const WavFile& w, std::size_t channel) {
        double energy = 0;
        for (std::size_t i = 0; i < w.frames(); ++i)
            energy += double(w.at(i, channel)) * w.at(i, channel);
        return std::sqrt(energy / double(w.frames()));
    };
    EXPECT_NEAR(rms(wav, 0) / rms(source, 0), 1.0, 0.15);
}

TEST(Decoding, LinearPcmSampleIsTheSourceExactly)
{
    TempDir dir;
    ASSERT_EQ(sorvane::convertOmaToWav(fixturePath("lpcm-tagged.oma"), dir / "out.wav"), ConvResult{});
    EXPECT_EQ(readWav(dir / "out.wav").samples, readWav(fixturePath("tone-440-660.wav")).samples);
}

TEST(Decoding, FloatSamplesBeyondFullScaleAreClippedNotWrapped)
{
    AVFrame* frame = av_frame_alloc();
    ASSERT_NE(frame, nullptr);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = 44100;
    frame->nb_samples = 5;
    av_channel_layout_default(&frame->ch_layout, 2);
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    const float left[] = {1.5f, -1.5f, 0.5f, 1.0f, -1.0f};
    const float right[] = {0.0f, 40.0f, -40.0f, -0.5f, 0.25f};
    std::copy(std::begin(left), std::end(left), reinterpret_cast<float*>(frame->extended_data[0]));
    std::copy(std::begin(right), std::end(right), reinterpret_cast<float*>(frame->extended_data[1]));

    sorvane::decode::Pcm16Converter converter;
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(converter.convert(*frame, out));
    av_frame_free(&frame);

    std::vector<std::int16_t> samples(out.size() / 2);
    std::memcpy(samples.data(), out.data(), out.size());
    EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, 0, -32768, 32767, 16384, -32768, 32767, -16384, -32768,
                                                  8192}));
}

namespace {

// Where the sample MP3's frames begin: MPEG-1 layer III at 128 kbit/s and
// 44.1 kHz, 417 bytes a frame and one more when padded.
std::vector<std::size_t> mp3FrameStarts(const Bytes& mp3)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 4 <= mp3.size(); at += 417 + ((mp3[at + 2] >> 1) & 1u)) {
        EXPECT_EQ(mp3[at], 0xFF) << "no frame at " << at;
        starts.push_back(at);
    }
    return starts;
}

}  // namespace

// Bytes around the frames that are no MP3 frame (padding, a tag at either
// end), as other tools write them, leave the sound as it is.
TEST(Decoding, Mp3WithOtherBytesAroundItsFramesGivesTheSameSound)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660.mp3"));
    auto with = [&](const Bytes& before, const Bytes& after) {
        Bytes stream = before;
        stream.insert(stream.end(), mp3.begin(), mp3.end());
        stream.insert(stream.end(), after.begin(), after.end());
        return omaAroundMp3Stream(stream);
    };
    Bytes id3v1 = {'T', 'A', 'G'};
    id3v1.resize(128, 0);
    Bytes id3v2 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 21, 'T', 'I', 'T', '2', 0, 0, 0, 2, 0, 0, 0, 'x'};
    id3v2.resize(31, 0);  // with padding

    TempDir dir;
    writeFile(dir / "plain.oma", omaAroundMp3Stream(mp3));
    ASSERT_EQ(sorvane::convertOmaToWav(dir / "plain.oma", dir / "plain.wav").outcome, ConvOutcome::Done);
    const std::vector<std::int16_t> plainSound = readWav(dir / "plain.wav").samples;

    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"three zero bytes after the last frame", with({}, {0, 0, 0})},
        {"an APEv2 tag at the end", with({}, apeTag())},
        {"an ID3v1 tag at the end", with({}, id3v1)},
        {"an ID3v2 tag before the first frame", with(id3v2, {})},
        {"tags at both ends and padding", with(id3v2, Bytes{0, 0, 0, 0, 0} + apeTag() + id3v1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in.oma", c.file);
        ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav"), ConvResult{});
        EXPECT_TRUE(readWav(dir / "out.wav").samples == plainSound) << "not the same sound";
    }

}

// The tags players and taggers append to an MP3 stream (APEv2, Lyrics3,
// ID3v1), one of them falling across the edge of the copy's first mebibyte,
// and stray bytes between frames, in a short stream and all through a long
// one copied while it is scanned: the stream is whole, as the WAV output and
// the MP3 copy both say; the WAV file holds the frames' sound, and the copy
// the frames alone, after its own tag.
TEST(Decoding, TagsAfterAnMp3StreamAndStrayBytesAreNoSoundWhereverTheyFall)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660.mp3"));
    constexpr std::size_t kMebibyte = 1 << 20;
    Bytes long_;
    while (long_.size() + mp3.size() < kMebibyte - 4096)
        long_ = long_ + mp3;
    // An APEv2 tag that ends 50 bytes before the mebibyte from the first frame, then ID3v1 across it.
    const Bytes acrossTheEdge = apeTag(kMebibyte - 50 - long_.size() - apeTag(0).size()) + id3v1Tag();
    const std::vector<std::size_t> starts = mp3FrameStarts(mp3);
    const auto middle = static_cast<std::ptrdiff_t>(starts[starts.size() / 2]);
    const Bytes strayBetween = Bytes(mp3.begin(), mp3.begin() + middle) + Bytes{0x12, 0x34, 0x56} + Bytes(mp3.begin() + middle, mp3.end());
    // Three mebibytes of frames with stray bytes every half mebibyte or so:
    // copied in steps while the rest is still being read.
    Bytes longFrames, longStray;
    for (int i = 1; longFrames.size() < 3 * kMebibyte; ++i) {
        longFrames.insert(longFrames.end(), mp3.begin(), mp3.end());
        longStray.insert(longStray.end(), mp3.begin(), mp3.end());
        if (i % 16 == 0)
            longStray.insert(longStray.end(), {0x12, 0x34, 0x56});
    }

    struct Case {
        const char* name;
        Bytes frames;
        Bytes stream;
        bool wav;  // the read blocks are the copy's concern alone
    };
    const Case cases[] = {
        {"APEv2, then ID3v1 across the copy's first block's edge", long_, long_ + acrossTheEdge, false},
        {"APEv2 and ID3v1", mp3, mp3 + apeTag() + id3v1Tag(), true},
        {"Lyrics3 and ID3v1", mp3, mp3 + lyrics3v2Tag() + id3v1Tag(), true},
        {"APEv2 alone", mp3, mp3 + apeTag(300), true},
        {"three stray bytes between two frames", mp3, strayBetween, true},
        {"stray bytes between frames all through three mebibytes, then ID3v1", longFrames, longStray + id3v1Tag(), false},
    };
    TempDir dir;
    sorvane::ConvOptions mp3Options;
    mp3Options.format = sorvane::OutputFormat::Mp3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& frames = c.frames;
        writeFile(dir / "in.oma", omaAroundMp3Stream(c.stream));
        if (c.wav) {
            writeFile(dir / "plain.oma", omaAroundMp3Stream(frames));
            ASSERT_EQ(sorvane::convertOmaToWav(dir / "plain.oma", dir / "plain.wav"), ConvResult{});
            ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav"), ConvResult{});
            EXPECT_TRUE(readWav(dir / "out.wav").samples == readWav(dir / "plain.wav").samples) << "not the frames' sound";
        }
        ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.mp3", mp3Options), ConvResult{});
        const Bytes copy = readFile(dir / "out.mp3");
        EXPECT_TRUE(Bytes(copy.begin() + static_cast<std::ptrdiff_t>(id3v2TagSize(copy)), copy.end()) == frames)
            << "not the frames alone";
    }
}

// A frame cut short inside an MP3 stream, more sound after it (two streams
// joined, the first cut in a frame): the frame is left out, not the file
// refused; every format converts the rest and says so, the copy and the
// decoders keeping to the same frames, in a short stream and in one copied
// while it is scanned.
TEST(Decoding, ADamagedFrameInsideAnMp3StreamIsLeftOutAndSaid)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660.mp3"));
    const std::vector<std::size_t> starts = mp3FrameStarts(mp3);
    const auto cutAt = static_cast<std::ptrdiff_t>(starts[starts.size() / 2]);
    const Bytes firstHalf(mp3.begin(), mp3.begin() + cutAt);
    const Bytes damagedFrame(mp3.begin() + cutAt, mp3.begin() + cutAt + 200);
    Bytes long_;  // past the copy's first step, a mebibyte
    while (long_.size() < (1u << 20) + (64u << 10))
        long_ = long_ + mp3;
    struct Case {
        const char* name;
        Bytes frames;  // the stream with its damaged frame left out
        Bytes stream;
        bool everyFormat;  // else WAV and the MP3 copy alone, for the copy's steps
    };
    const Case cases[] = {
        {"two streams joined, the first cut 200 bytes into a frame", firstHalf + mp3, firstHalf + damagedFrame + mp3, true},
        {"the same past the copy's first step", long_ + firstHalf + mp3, long_ + firstHalf + damagedFrame + mp3, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "in.oma", omaAroundMp3Stream(c.stream));
        writeFile(dir / "frames.oma", omaAroundMp3Stream(c.frames));
        for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
            if (!c.everyFormat && format.format != sorvane::OutputFormat::Wav && format.format != sorvane::OutputFormat::Mp3)
                continue;
            SCOPED_TRACE(std::string(format.name));
            sorvane::ConvOptions options;
            options.format = format.format;
            options.verify = true;
            const fs::path out = dir / ("out" + std::string(format.extension));
            EXPECT_EQ(sorvane::convertOma(dir / "in.oma", out, options),
                      (ConvResult{ConvOutcome::Done, ConvDetail::DamagedFramesLeftOut}));
            const fs::path alone = dir / ("frames" + std::string(format.extension));
            ASSERT_EQ(sorvane::convertOma(dir / "frames.oma", alone, options), ConvResult{});
            EXPECT_TRUE(readFile(out) == readFile(alone)) << "not the sound of the frames alone";
        }
    }
}

// Stray bytes that end where a frame begins that is damaged after all (a
// fuzzer's finding): what is left out is one stretch, apart from the next,
// every stretch in order inside the sound.
TEST(Decoding, WhatAStreamLeavesOutLiesInOrderAndApart)
{
    sorvane::platform::InputFile stream(std::filesystem::path(SORVANE_FIXTURES_DIR) / "mpeg" / "stray-bytes-before-a-damaged-frame.bin");
    ASSERT_TRUE(stream.valid());
    const sorvane::mpeg::StreamLayout layout = sorvane::mpeg::scanStream(stream, 0, stream.size());
    ASSERT_TRUE(layout.ok());
    EXPECT_GT(layout.damagedFrames, 0u);
    std::uint64_t at = layout.sound.begin;
    for (const sorvane::mpeg::ByteRange& gap : layout.gaps) {
        EXPECT_GT(gap.begin, at);
        EXPECT_GT(gap.end, gap.begin);
        EXPECT_LT(gap.end, layout.sound.end);
        at = gap.end;
    }
}

namespace {

// The bytes this process has read so far, from any file (the system's count).
std::uint64_t bytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value)
        if (name == "rchar:")
            return value;
    return 0;
}

}  // namespace

// An MP3 stream copied as it is, as it is scanned, reads the file once: the
// copy is of the very bytes the scan judged, so a source rewritten meanwhile
// cannot slip other bytes in. A cancel stops the scan with the copy, long
// before the stream's end.
TEST(Decoding, AnMp3StreamIsReadOnceForItsCopyAndACancelStopsTheScan)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660.mp3"));
    Bytes stream;
    while (stream.size() < (48u << 20))
        stream.insert(stream.end(), mp3.begin(), mp3.end());
    TempDir dir;
    writeFile(dir / "in.oma", omaAroundMp3Stream(stream));
    const std::uint64_t size = fs::file_size(dir / "in.oma");
    sorvane::ConvOptions options;
    options.format = sorvane::OutputFormat::Mp3;

    std::uint64_t before = bytesReadSoFar();
    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.mp3", options), ConvResult{});
    const std::uint64_t read = bytesReadSoFar() - before;
    EXPECT_GE(read, size);
    EXPECT_LT(read, size + size / 8) << "the stream read more than once";

    std::atomic<bool> cancel = false;
    options.cancel = &cancel;
    options.onProgress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
    before = bytesReadSoFar();
    EXPECT_EQ(sorvane::convertOma(dir / "in.oma", dir / "cancelled.mp3", options).outcome, ConvOutcome::Cancelled);
    EXPECT_LT(bytesReadSoFar() - before, size / 3) << "the scan read on after the cancel";
    EXPECT_FALSE(fs::exists(dir / "cancelled.mp3"));
}

// A lossy stream whose end is cut, or followed by bytes that begin a frame
// header, converts every whole frame as the decoders give them, and the
// result says the end was incomplete; only a stream without one whole frame
// is refused.
TEST(Decoding, AnIncompleteEndConvertsEveryWholeFrameAndSaysSo)
{
    const Bytes mp3 = readFile(fixturePath("tone-440-660.mp3"));
    const std::size_t lastFrame = mp3FrameStarts(mp3).back();
    const Bytes mp3WithoutLastFrame(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(lastFrame));
    auto mp3Cut = [&](std::size_t keptOfLastFrame) {
        return omaAroundMp3Stream(Bytes(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(lastFrame + keptOfLastFrame)));
    };
    const Bytes atrac3 = readFile(fixturePath("atrac3-untagged.oma"));
    const Bytes atrac3WithoutLastFrame(atrac3.begin(), atrac3.end() - static_cast<std::ptrdiff_t>(kAtrac3FrameSize));

    struct Case {
        const char* name;
        Bytes file;
        Bytes wholeFrames;  // the same stream with only its whole frames
    };
    const Case cases[] = {
        {"MP3 followed by ff", omaAroundMp3Stream(mp3 + Bytes{0xFF}), omaAroundMp3Stream(mp3)},
        {"MP3 followed by ff e0", omaAroundMp3Stream(mp3 + Bytes{0xFF, 0xE0}), omaAroundMp3Stream(mp3)},
        {"MP3 cut after 1 byte of its last header", mp3Cut(1), omaAroundMp3Stream(mp3WithoutLastFrame)},
        {"MP3 cut after 3 bytes of its last header", mp3Cut(3), omaAroundMp3Stream(mp3WithoutLastFrame)},
        {"MP3 cut in the middle of its last frame", mp3Cut(200), omaAroundMp3Stream(mp3WithoutLastFrame)},
        {"ATRAC3 cut in the middle of its last frame", Bytes(atrac3.begin(), atrac3.end() - 100),
         atrac3WithoutLastFrame},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "whole.oma", c.wholeFrames);
        ASSERT_EQ(sorvane::convertOmaToWav(dir / "whole.oma", dir / "whole.wav"), ConvResult{});
        writeFile(dir / "in.oma", c.file);
        const ConvResult result = sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav");
        EXPECT_EQ(result, (ConvResult{ConvOutcome::Done, ConvDetail::EndIncomplete}));
        EXPECT_EQ(sorvane::detailText(result), "音声データの終わりが欠けていたため、完全なフレームまでを変換しました");
        EXPECT_TRUE(readWav(dir / "out.wav").samples == readWav(dir / "whole.wav").samples) << "not the whole frames";
    }
}

namespace {

// What ffmpeg's own MP3 reader decodes a bare MP3 stream to, as 16-bit
// little-endian samples: MP3 players' reading, Info frame and LAME delay and
// padding included; by the fixed-point decoder, as Sorvane's.
Bytes ffmpegDecodeOfMp3(const fs::path& mp3)
{
    const Finished decoded =
        run("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-c:a", "mp3", "-i", mp3.string(), "-f", "s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    return Bytes(decoded.out.begin(), decoded.out.end());
}

}  // namespace

// The MP3 stream in an OMA file is the stream of an MP3 file: its Info or
// Xing frame is no sound, and the encoder's delay and padding recorded in
// its LAME extension are trimmed, as MP3 readers trim them, so that the
// tracks of a gapless album join without silence.
TEST(Decoding, Mp3StreamsGiveWhatMp3ReadersDecode)
{
    const Bytes info = readFile(fixturePath("tone-440-660-info.mp3"));
    Bytes infoWithoutLame = info;
    const auto lavc = std::search(infoWithoutLame.begin(), infoWithoutLame.begin() + 417, std::begin("Lavc"), std::end("Lavc") - 1);
    ASSERT_NE(lavc, infoWithoutLame.begin() + 417) << "no LAME extension in the Info frame";
    std::fill(lavc, lavc + 9, std::uint8_t{0});  // the encoder's name: without it, no delay is known
    const std::vector<std::size_t> infoFrames = mp3FrameStarts(info);
    const Bytes infoCutAtAFrame(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(infoFrames[infoFrames.size() - 3]));

    struct Case {
        const char* name;
        Bytes stream;
        std::size_t frames;  // 0: as many as ffmpeg decodes
    };
    const Case cases[] = {
        {"CBR, Info frame and LAME extension", info, 88200},
        {"VBR, Xing frame and LAME extension", readFile(fixturePath("tone-440-660-vbr.mp3")), 88200},
        {"Info frame without the LAME extension", infoWithoutLame, 0},
        {"no Info frame", readFile(fixturePath("tone-440-660.mp3")), 0},
        {"mono at 22.05 kHz, no Info frame", readFile(fixturePath("tone-440-mono-22050.mp3")), 0},
        {"cut short after a whole frame", infoCutAtAFrame, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "stream.mp3", c.stream);
        writeFile(dir / "in.oma", omaAroundMp3Stream(c.stream, 1024));
        ASSERT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav"), ConvResult{});
        const WavFile wav = readWav(dir / "out.wav");
        if (c.frames) {
            EXPECT_EQ(wav.frames(), c.frames) << "the source's length";
        }
        const Bytes expected = ffmpegDecodeOfMp3(dir / "stream.mp3");
        EXPECT_EQ(wav.samples.size() * 2, expected.size());
        EXPECT_TRUE(sampleBytes(wav) == expected) << "not ffmpeg's decode of the bare stream";
    }
}

// What an Info frame claims is no measure of the sound: a damaged frame count
// sizes nothing (the FLAC file's seek table stays that of the sound there is),
// and an Info frame with no sound after it is no sound at all.
TEST(Decoding, AnInfoFramesClaimsAreNotTheSound)
{
    const Bytes info = readFile(fixturePath("tone-440-660-info.mp3"));
    Bytes damagedCount = info;
    const auto tag = std::search(damagedCount.begin(), damagedCount.begin() + 417, std::begin("Info"), std::end("Info") - 1);
    ASSERT_NE(tag, damagedCount.begin() + 417);
    ASSERT_TRUE(tag[7] & 1) << "no frame count in the Info frame";
    const std::uint8_t largest[] = {0x7F, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(largest), std::end(largest), tag + 8);

    TempDir dir;
    writeFile(dir / "whole.oma", omaAroundMp3Stream(info));
    writeFile(dir / "damaged.oma", omaAroundMp3Stream(damagedCount));
    sorvane::ConvOptions flac;
    flac.format = sorvane::OutputFormat::Flac;
    ASSERT_EQ(sorvane::convertOma(dir / "whole.oma", dir / "whole.flac", flac), ConvResult{});
    ASSERT_EQ(sorvane::convertOma(dir / "damaged.oma", dir / "damaged.flac", flac), ConvResult{});
    EXPECT_LT(fs::file_size(dir / "damaged.flac"), fs::file_size(dir / "whole.flac") + 4096)
        << "a seek table sized from the claim";

    const std::vector<std::size_t> frames = mp3FrameStarts(info);
    ASSERT_GT(frames.size(), 1u);
    writeFile(dir / "info-only.oma", omaAroundMp3Stream(Bytes(info.begin(), info.begin() + static_cast<std::ptrdiff_t>(frames[1]))));
    EXPECT_EQ(sorvane::convertOmaToWav(dir / "info-only.oma", dir / "info-only.wav"),
              (ConvResult{ConvOutcome::NotConvertible, ConvDetail::NoSound}));
    EXPECT_FALSE(fs::exists(dir / "info-only.wav"));
}
