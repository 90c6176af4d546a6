// The WAV header for each format, and the size limits given as the literal
// boundaries a reader of 32-bit sizes sets.
#include "output/wav.h"
#include "tags/wav_tags.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "audio.h"
#include "fixtures.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::wav::Format;

// The header is made on its own, filled up with silence to the length it declares, and parsed
// again, so that its sizes are checked against a file that really has them.
TEST(WavHeader, StereoAndMonoGetThePlainHeaderMoreChannelsTheExtensibleOne)
{
    struct Case {
        Format format;
        std::uint16_t formatTag;
        std::size_t headerSize;
    };
    // The plain header is 12 bytes of RIFF, 24 of the format chunk and 8 of the data chunk's head,
    // 44 in all. The extensible format chunk is 24 bytes longer, which gives 68. Each mask has one
    // bit for each channel: 0x3F has six, 0x63F eight.
    const Case cases[] = {
        {{1, 22050, 0}, 0x0001, 44},
        {{2, 44100, 0}, 0x0001, 44},
        {{6, 48000, 0x3F}, 0xFFFE, 68},
        {{8, 44100, 0x63F}, 0xFFFE, 68},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.channels);
        // Six frames of 16-bit samples, whatever the number of channels: 24 bytes for stereo, 72
        // for six channels.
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
        // The RIFF size leaves out its own id and size field, 8 bytes: 44 + 24 - 8 = 60 for
        // stereo.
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
    // 0xFFFFFFFF less 36 leaves 4,294,967,259. Mono frames of 2 bytes round that down by one, the
    // stereo frames of 4 above by three.
    EXPECT_EQ((Format{1, 22050, 0}.maxDataSize()), 4'294'967'258u);
    // The longer header takes 60, leaving 4,294,967,235, and frames of 12 bytes round that down by
    // three.
    EXPECT_EQ((Format{6, 48000, 0x3F}.maxDataSize()), 4'294'967'232u);
    EXPECT_EQ(sorvane::wav::kMaxDataSize, 4'294'967'256u);
}

TEST(WavHeader, ChunksAfterTheDataCountInTheSizeLimit)
{
    // 1,000 bytes of tag chunks leave 1,000 bytes less for the samples.
    EXPECT_EQ((Format{2, 44100, 0}.maxDataSize(1000)), 4'294'966'256u);
    // More tag bytes than there is room for must give zero, not wrap round to a huge size.
    EXPECT_EQ((Format{2, 44100, 0}.maxDataSize(0xFFFF'FFFF)), 0u);
}

namespace {

// The INFO list's entries, id to text (without the NUL that ends each).
std::map<std::string, std::string> infoEntries(const Bytes& list)
{
    std::map<std::string, std::string> entries;
    EXPECT_EQ(std::string(list.begin(), list.begin() + 4), "INFO");
    // An entry needs at least its id and size, 8 bytes, before anything of it is read.
    for (std::size_t at = 4; at + 8 <= list.size();) {
        const std::uint32_t size = le32At(list, at + 4);
        EXPECT_LE(at + 8 + size, list.size());
        EXPECT_EQ(list[at + 8 + size - 1], 0) << "each text ends with a NUL";
        entries[std::string(list.begin() + static_cast<std::ptrdiff_t>(at),
                            list.begin() + static_cast<std::ptrdiff_t>(at + 4))] =
            std::string(list.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        list.begin() + static_cast<std::ptrdiff_t>(at + 8 + size - 1));
        // The pad byte after an odd size is not counted in that size: "3/12" with its NUL has size
        // 5, and the next entry starts 8 + 5 + 1 = 14 bytes on.
        at += 8 + size + (size & 1);
    }
    return entries;
}

}  // namespace

// The same tags are written twice, as a LIST chunk and as an ID3 tag. Disc, album artist and
// picture have no entry in the list expected below, so the ID3 tag alone carries them.
TEST(WavTags, InfoInUtf8AndAnId3TagThatReadsBackToTheSameTags)
{
    sorvane::Tags tags;
    tags.title = "テスト曲 440/660";
    tags.artist = "ソルヴァン";
    tags.album = "試験アルバム";
    tags.track = "3/12";  // five bytes with its NUL: padded to six
    tags.disc = "1/2";
    tags.genre = "Rock";
    tags.year = "2005";
    tags.albumArtist = "様々 𝄞";  // and a character beyond 16 bits
    tags.comment = "感想";
    tags.pictures = {{"image/jpeg", 3, "表紙", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}}};

    const Bytes chunks = sorvane::wav::makeTagChunks(tags);
    // The length of the tag chunks goes into the header's RIFF size, while the data size stays at
    // 8. The chunks must therefore be made before the header.
    Bytes file = sorvane::wav::makeHeader({2, 44100, 0}, 8, static_cast<std::uint32_t>(chunks.size()));
    // Two stereo frames, which the parser gives back as four samples.
    file.insert(file.end(), 8, 0x11);
    file.insert(file.end(), chunks.begin(), chunks.end());

    const WavFile wav = parseWav(file);
    EXPECT_EQ(wav.riffSize, file.size() - 8);
    EXPECT_EQ(wav.samples.size(), 4u) << "the data chunk is where it was";
    ASSERT_EQ(wav.otherChunks.size(), 2u);
    EXPECT_EQ(wav.otherChunks[0].first, "LIST");
    EXPECT_EQ(infoEntries(wav.otherChunks[0].second),
              (std::map<std::string, std::string>{{"INAM", tags.title},
                                                  {"IART", tags.artist},
                                                  {"IPRD", tags.album},
                                                  {"ITRK", tags.track},
                                                  {"IGNR", tags.genre},
                                                  {"ICRD", tags.year},
                                                  {"ICMT", tags.comment}}));
    EXPECT_EQ(wav.otherChunks[1].first, "id3 ");
    Bytes id3 = wav.otherChunks[1].second;
    // The length of 5 is given because the string ends in a NUL, the revision byte, which has to
    // be compared too.
    ASSERT_EQ(std::string(id3.begin(), id3.begin() + 5), std::string("ID3\3\0", 5));
    EXPECT_EQ(file.size() % 2, 0u) << "odd chunks are padded";

    // The same reader that reads an OMA file's tag reads it back whole.
    id3[0] = 'e', id3[1] = 'a', id3[2] = '3';
    TempDir dir;
    writeFile(dir / "tag", id3);
    sorvane::platform::InputFile in(dir / "tag");
    // Comparing the whole covers what the LIST chunk leaves out, and the character beyond 16 bits,
    // which UTF-16 writes as a surrogate pair.
    EXPECT_EQ(sorvane::oma::readTags(in), tags);
}

TEST(WavTags, FieldsOfTheirOwnCharacterSetAreWrittenInIt)
{
    sorvane::Tags tags;
    tags.year = "２００５-04-01";                           // ID3v2.3's year: four characters, not four bytes
    tags.pictures = {{"image/jpég", 3, "", {1, 2, 3}}};  // the MIME type field is ISO-8859-1
    const Bytes chunks = sorvane::wav::makeTagChunks(tags);
    const Bytes magic = bytesOf("ID3");
    // Searches for the tag's own magic in capitals; the chunk's id, "id3 ", is in small letters
    // and does not match.
    const auto tagAt = std::search(chunks.begin(), chunks.end(), magic.begin(), magic.end());
    ASSERT_NE(tagAt, chunks.end());
    Bytes id3(tagAt, chunks.end());
    // The reader expects "ea3" where a standard tag has "ID3", so these three bytes are changed
    // before it reads the tag.
    id3[0] = 'e', id3[1] = 'a', id3[2] = '3';
    TempDir dir;
    writeFile(dir / "tag", id3);
    sorvane::platform::InputFile in(dir / "tag");
    const sorvane::Tags back = sorvane::oma::readTags(in);
    // Each full-width digit is three bytes in UTF-8, so a cut after four bytes would have split
    // the second digit.
    EXPECT_EQ(back.year, "２００５");
    ASSERT_EQ(back.pictures.size(), 1u);
    // The é goes out as one byte, E9, and must be read back as the two bytes of UTF-8.
    EXPECT_EQ(back.pictures[0].mimeType, "image/jpég");
}

// Tags with nothing in them add nothing to the file, and a picture alone gives the ID3 chunk
// without an empty LIST before it.
TEST(WavTags, NoTagsNoChunks)
{
    EXPECT_TRUE(sorvane::wav::makeTagChunks({}).empty());
    sorvane::Tags pictureOnly;
    pictureOnly.pictures = {{"image/png", 3, "", {1, 2}}};
    const Bytes chunks = sorvane::wav::makeTagChunks(pictureOnly);
    // Stops the test here if the chunks are too short for the four bytes read next.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(std::string(chunks.begin(), chunks.begin() + 4), "id3 ") << "no LIST chunk with nothing in it";
}
