// The WAV header for each format, and the size limits given as the literal
// boundaries a reader of 32-bit sizes sets.
#include "wav_writer.h"

#include <gtest/gtest.h>

#include "audio.h"

using namespace testsupport;
using sorvane::wav::Format;

TEST(WavHeader, StereoAndMonoGetThePlainHeaderMoreChannelsTheExtensibleOne)
{
    struct Case {
        Format format;
        std::uint16_t formatTag;
        std::size_t headerSize;
    };
    const Case cases[] = {
        {{1, 22050, 0}, 0x0001, 44},
        {{2, 44100, 0}, 0x0001, 44},
        {{6, 48000, 0x3F}, 0xFFFE, 68},
        {{8, 44100, 0x63F}, 0xFFFE, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.channels);
        const std::uint32_t dataSize = 12u * c.format.channels;
        Bytes file = sorvane::wav::makeHeader(c.format, dataSize);
        ASSERT_EQ(file.size(), c.headerSize);
        file.resize(file.size() + dataSize, 0);

        const WavFile wav = parseWav(file);
        EXPECT_EQ(wav.formatTag, c.formatTag);
        EXPECT_EQ(wav.channels, c.format.channels);
        EXPECT_EQ(wav.sampleRate, c.format.sampleRate);
        EXPECT_EQ(wav.bitsPerSample, 16);
        EXPECT_EQ(wav.channelMask, c.format.channelMask);
        EXPECT_EQ(wav.riffSize, file.size() - 8);
        EXPECT_EQ(wav.declaredDataSize, dataSize);
        EXPECT_EQ(le32At(file, 28), c.format.sampleRate * 2u * c.format.channels) << "bytes per second";
        if (c.formatTag == 0xFFFE) {
            // Valid bits, then the PCM sub-format GUID.
            EXPECT_EQ(file[38], 16);
            EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 60),
                      (Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                             0x9B, 0x71}));
        }
    }
}

TEST(WavHeader, TheLargestDataChunkStillFitsTheRiffSize)
{
    // RIFF size = header - 8 + data must stay within 0xFFFFFFFF, in whole frames.
    EXPECT_EQ((Format{2, 44100, 0}.maxDataSize()), 4'294'967'256u);
    EXPECT_EQ((Format{1, 22050, 0}.maxDataSize()), 4'294'967'258u);
    EXPECT_EQ((Format{6, 48000, 0x3F}.maxDataSize()), 4'294'967'232u);
    EXPECT_EQ(sorvane::wav::kMaxDataSize, 4'294'967'256u);
}
