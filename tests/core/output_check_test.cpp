// The check of a written file: on a good disk every format passes and the
// file is kept; on a disk that stores a byte wrong while saying it wrote it
// (tests/tools/corrupting_fs), the file is caught, said so, and not left; a
// file that decodes to other samples or another length than was meant is
// caught too.
#include "verify/output_check.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conv_to_wav.h"
#include "corrupting_folder.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "output/audio_output.h"
#include "output/flac_encoder.h"
#include "output/wav.h"
#include "verify/decoding_proof.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

namespace {

sorvane::ConvOptions checked(OutputFormat format, bool verify = true)
{
    sorvane::ConvOptions options;
    options.format = format;
    options.verify = verify;
    return options;
}

fs::path outputIn(const fs::path& folder, OutputFormat format)
{
    return folder / (std::string("out") + sorvane::extensionOf(format));
}

}  // namespace

// Bytes digested in pieces as they are written give the digest of the same
// bytes read back in one piece, wherever the pieces end (a WAV header of 44
// bytes and one frame of 4 ends just as a 16-byte block of the digest fills).
TEST(OutputCheck, ADigestDoesNotDependOnHowTheBytesWereSplit)
{
    const Bytes bytes = countingPayload(100);
    sorvane::output::Digester whole;
    whole.add(bytes.data(), bytes.size());
    const sorvane::output::Digest expected = whole.take();
    for (const std::vector<std::size_t>& pieces : std::vector<std::vector<std::size_t>>{
             {44, 4, 52}, {12, 4, 84}, {15, 1, 16, 68}, {1, 1, 1, 97}, {32, 68}, {99, 1}}) {
        sorvane::output::Digester split;
        std::size_t at = 0;
        for (const std::size_t piece : pieces) {
            split.add(bytes.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(split.take(), expected) << pieces[0] << "+" << pieces[1];
    }
    // Ending where a piece fills a block, as an output of 48 bytes does.
    sorvane::output::Digester header, headerAndFrame;
    header.add(bytes.data(), 48);
    headerAndFrame.add(bytes.data(), 44);
    headerAndFrame.add(bytes.data() + 44, 4);
    EXPECT_EQ(headerAndFrame.take(), header.take());
}

TEST(OutputCheck, EveryFormatPassesOnAGoodDisk)
{
    TempDir dir;
    writeFile(dir / "pcm.oma", readFile(fixturePath("lpcm-tagged.oma")));
    writeFile(dir / "atrac3.oma", readFile(fixturePath("atrac3-tagged.oma")));
    writeFile(dir / "mp3.oma", omaAroundMp3Stream(readFile(fixturePath("tone-440-660-vbr.mp3"))));
    for (const char* source : {"pcm.oma", "atrac3.oma", "mp3.oma"}) {
        for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
            SCOPED_TRACE(std::string(source) + " as " + std::string(format.name));
            const fs::path output = outputIn(dir.path(), format.format);
            EXPECT_EQ(sorvane::convertOma(dir / source, output, checked(format.format)), ConvResult{});
            EXPECT_TRUE(fs::exists(output));
            fs::remove(output);
        }
    }
}

// Twenty seconds of sound, so that every format's file reaches the second
// byte the disk gets wrong: one in a block rewritten after it was written
// (a header), one in a block written once; with the system's copy of the
// pages kept, and with none, where only what was stored can be read.
TEST(OutputCheck, ADiskThatStoresAByteWrongIsCaughtAndNothingOfTheFileIsLeft)
{
    TempDir sources;
    writeFile(sources / "in.oma", omaFile(countingPayload(20 * 44100 * 4)));
    using Cache = CorruptingFolder::Cache;
    for (const auto& [corruptAt, cache] : {std::pair{100L, Cache::Kept}, std::pair{150000L, Cache::Kept},
                                           std::pair{100L, Cache::None}, std::pair{150000L, Cache::None}}) {
        CorruptingFolder disk(corruptAt, cache);
        ASSERT_TRUE(disk.mounted) << "the corrupting file system could not be mounted";
        for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
            SCOPED_TRACE(std::string(format.name) + ", a byte wrong at " + std::to_string(corruptAt) +
                         (cache == Cache::None ? ", uncached" : ""));
            const fs::path output = outputIn(disk.path(), format.format);
            EXPECT_EQ(sorvane::convertOma(sources / "in.oma", output, checked(format.format)),
                      (ConvResult{ConvOutcome::CheckFailed, ConvDetail::ReadBackDiffers}));
            EXPECT_TRUE(fs::is_empty(disk.path())) << "something of the file was left";
            // Without the check the same file is written wrong, and said to be done.
            ASSERT_EQ(sorvane::convertOma(sources / "in.oma", output, checked(format.format, false)), ConvResult{});
            fs::remove(output);
        }
    }
}

// The decoding half of the check, on a WAV file of its own: the right samples
// pass; other samples, another length or bytes that are no WAV file do not.
TEST(OutputCheck, AFileThatDecodesToOtherSamplesOrAnotherLengthIsCaught)
{
    TempDir dir;
    const Bytes samples = countingPayload(1000 * 4);
    const auto digestOf = [](const Bytes& bytes) {
        sorvane::output::Digester digester;
        digester.add(bytes.data(), bytes.size());
        return digester.take();
    };
    const auto check = [&](const Bytes& file, const sorvane::verify::Expected& expected) {
        sorvane::output::OutputFile written(dir / "out.wav", true);
        EXPECT_TRUE(written.append(file.data(), file.size()));
        return sorvane::verify::checkOutput(written, expected);
    };
    const Bytes wav = expectedWav(samples);
    const Bytes given(wav.begin() + 44, wav.end());  // the samples as the output was given them
    Bytes otherSamples = given;
    otherSamples[10] ^= 1;
    using sorvane::verify::Verdict;
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 1000, .samples = digestOf(given)}), Verdict::Good);
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 1000, .samples = digestOf(otherSamples)}), Verdict::SoundDiffers);
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 999, .samples = digestOf(given)}), Verdict::SoundDiffers);
    EXPECT_EQ(check(Bytes(wav.size(), 0x55), {.format = OutputFormat::Wav, .frames = 1000, .samples = digestOf(given)}), Verdict::Undecodable);
    // A check no longer wanted says nothing of the file.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 1000, .samples = digestOf(given), .cancel = &cancel}), Verdict::Cancelled);
    EXPECT_TRUE(dir.entries().empty()) << "nothing put in place";

    // A WAV file whose samples were written as they came: its header must say their length.
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 1000, .soundProven = true}), Verdict::Good);
    EXPECT_EQ(check(wav, {.format = OutputFormat::Wav, .frames = 999, .soundProven = true}), Verdict::SoundDiffers);
    EXPECT_EQ(check(Bytes(wav.size(), 0x55), {.format = OutputFormat::Wav, .frames = 1000, .soundProven = true}),
              Verdict::Undecodable);

    // An AAC file's length is its edit list's, which must be the source's to
    // the sample, however much padding its last frame decodes to.
    writeFile(dir / "in.oma", omaFile(countingPayload(44100 * 4)));
    ASSERT_EQ(sorvane::convertOma(dir / "in.oma", dir / "out.m4a", checked(OutputFormat::Aac, false)), ConvResult{});
    const Bytes aac = readFile(dir / "out.m4a");
    fs::remove(dir / "out.m4a");
    EXPECT_EQ(check(aac, {.format = OutputFormat::Aac, .frames = 44100}), Verdict::Good);
    EXPECT_EQ(check(aac, {.format = OutputFormat::Aac, .frames = 44099}), Verdict::SoundDiffers);
    EXPECT_EQ(check(aac, {.format = OutputFormat::Aac, .frames = 44101}), Verdict::SoundDiffers);
}

// A lossy output is not decoded again: the packets read back must be the
// encoder's, every one in order, and their durations, less what the
// container trims, the source's length.
TEST(OutputCheck, ALossyFilesPacketsMustBeTheEncodersAndSayTheLength)
{
    TempDir dir;
    const Bytes samples = countingPayload(44100 * 4);
    const sorvane::Tags untagged;
    using sorvane::verify::Expected;
    using sorvane::verify::Verdict;
    for (const OutputFormat format : {OutputFormat::Aac, OutputFormat::Mp3, OutputFormat::Opus}) {
        SCOPED_TRACE(std::string(sorvane::infoOf(format).name));
        // A file written anew for each case (a file is checked once), and what its check is told.
        const auto verdictWith = [&](const std::function<void(Expected&)>& told) {
            sorvane::output::OutputFile file(outputIn(dir.path(), format), true);
            const std::unique_ptr<sorvane::output::AudioOutput> sink =
                sorvane::output::makeAudioOutput(format, sorvane::Quality::High, file, untagged, 1);
            EXPECT_TRUE(sink->start(sorvane::wav::kCdFormat, 44100) && sink->write(samples.data(), samples.size()) &&
                        sink->finish());
            EXPECT_TRUE(sink->packetsWritten());
            Expected expected{.format = format, .frames = sink->framesWritten(), .packets = sink->packetsWritten()};
            told(expected);
            return checkOutput(file, expected);
        };
        EXPECT_EQ(verdictWith([](Expected&) {}), Verdict::Good);
        EXPECT_EQ(verdictWith([](Expected& e) { ++e.frames; }), Verdict::SoundDiffers);
        EXPECT_EQ(verdictWith([](Expected& e) { --e.frames; }), Verdict::SoundDiffers);
        EXPECT_EQ(verdictWith([](Expected& e) { ++e.packets->count; }), Verdict::SoundDiffers);
        EXPECT_EQ(verdictWith([](Expected& e) { e.packets->digest[3] ^= 1; }), Verdict::SoundDiffers);
    }
}

// A lossless output's packets decoded as they are made: the samples given
// come back from every frame, on the writer's thread or one of its own; a
// frame changed on its way, or a sample given that no frame brings back, is caught.
TEST(OutputCheck, ALosslessOutputsPacketsAreDecodedAsTheyAreMade)
{
    const Bytes samples = countingPayload(40 * 4608 * 4 + 100);  // more frames than the thread takes at once
    enum class Fault { None, FrameDamaged, SampleNotEncoded };
    for (const Fault fault : {Fault::None, Fault::FrameDamaged, Fault::SampleNotEncoded}) {
        for (const bool threadOfItsOwn : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + (threadOfItsOwn ? ", on a thread" : ""));
            sorvane::flac::Encoder encoder;
            ASSERT_TRUE(encoder.open(sorvane::wav::kCdFormat));
            sorvane::verify::DecodingProof proof(threadOfItsOwn);
            proof.begin(AV_CODEC_ID_FLAC, encoder.streamInfo().data(), encoder.streamInfo().size());
            int frame = 0;
            const sorvane::flac::FrameOut out = [&](const std::uint8_t* data, std::size_t size, std::uint32_t) {
                Bytes copy(data, data + size);
                if (fault == Fault::FrameDamaged && frame == 35)
                    copy[size / 2] ^= 0x10;
                ++frame;
                proof.packet(copy.data(), copy.size());
                return true;
            };
            proof.given(samples.data(), samples.size());
            if (fault == Fault::SampleNotEncoded)
                proof.given(samples.data(), 4);
            ASSERT_TRUE(encoder.encode(samples.data(), samples.size(), out));
            ASSERT_TRUE(encoder.finish(out));
            EXPECT_EQ(proof.finish(), fault == Fault::None);
        }
    }
}
