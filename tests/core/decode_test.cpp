// The compressed codecs decoded from the sample files: the stream's own
// format, its whole length, and sound that matches its source within what a
// lossy codec allows.
#include "conv_to_wav.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "pcm16_converter.h"

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

constexpr std::uint8_t kMp3 = 3, kAtrac3Lossless = 34;

// An OMA file around a bare MP3 stream, as the sample MP3s are.
Bytes omaAroundMp3(const char* name, std::size_t tagBytes)
{
    OmaLayout layout;
    layout.codec = kMp3;
    layout.codecParams = {0, 0, 0};
    layout.tagBytes = tagBytes;
    return omaFile(layout, readFile(fixturePath(name)));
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
