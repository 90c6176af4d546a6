// Thousands of generated inputs, valid and broken, in the original layout and
// in the layouts and codecs of real OMA files: the conversion never crashes,
// and either refuses with the output untouched or writes a WAV file that
// agrees with itself and with the input.
#include "convert/conv_to_wav.h"

#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

const std::size_t kSignatureOffsets[] = {0, 1, 2, 3, 1024, 1025, 1026, 1027, 1056, 1057, 1058, 1059};

Bytes randomBytes(std::mt19937& rng, std::size_t size)
{
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(byte(rng));
    return bytes;
}

// Builds one input and says independently whether it should be accepted.
Bytes generateInput(std::mt19937& rng, bool& convertible)
{
    const Bytes reference = omaFile({});
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> payloadSize(0, 700);
    Bytes file;
    switch (kind(rng)) {
    case 0:  // valid, random filler and payload; mostly a clear encryption id, 0xFFFF or 0xFF80
        file = randomBytes(rng, 1120 + payloadSize(rng));
        for (std::size_t offset : kSignatureOffsets)
            file[offset] = reference[offset];
        if (rng() % 4 != 0) {
            file[kFixedEncryptionAt] = 0xFF;
            file[kFixedEncryptionAt + 1] = rng() % 2 ? 0xFF : 0x80;
        }
        break;
    case 1:  // valid header cut anywhere
        file = omaFile(randomBytes(rng, payloadSize(rng)));
        file.resize(std::uniform_int_distribution<std::size_t>(0, file.size())(rng));
        break;
    case 2: {  // one signature byte off
        file = omaFile(randomBytes(rng, payloadSize(rng)));
        const std::size_t offset = kSignatureOffsets[rng() % std::size(kSignatureOffsets)];
        file[offset] = static_cast<std::uint8_t>(file[offset] ^ (1 + rng() % 255));
        break;
    }
    default:  // noise
        file = randomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 2000)(rng));
        break;
    }
    convertible = file.size() >= 1120;
    for (std::size_t offset : kSignatureOffsets)
        convertible = convertible && file[offset] == reference[offset];
    // Encrypted samples are refused, not turned into noise.
    convertible = convertible && file[kFixedEncryptionAt] == 0xFF &&
                  (file[kFixedEncryptionAt + 1] == 0xFF || file[kFixedEncryptionAt + 1] == 0x80);
    return file;
}

}  // namespace

TEST(Conversion, GeneratedInputsAreConvertedExactlyOrRefusedCleanly)
{
    std::mt19937 rng(20261215);
    TempDir dir;
    const auto input = dir / "in.oma";
    const auto output = dir / "out.wav";
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool convertible = false;
        const Bytes file = generateInput(rng, convertible);
        writeFile(input, file);
        writeFile(output, earlier);
        const std::size_t blockSize = 1 + rng() % 64;

        const ConvOutcome outcome = sorvane::convertOmaToWav(input, output, withBlockSize(blockSize)).outcome;

        ASSERT_EQ(readFile(input), file);
        if (!convertible) {
            ASSERT_EQ(outcome, ConvOutcome::NotConvertible);
            ASSERT_EQ(readFile(output), earlier);
            continue;
        }
        ASSERT_EQ(outcome, ConvOutcome::Done);
        const Bytes wav = readFile(output);
        ASSERT_GE(wav.size(), 44u);
        const std::size_t dataSize = wav.size() - 44;
        ASSERT_EQ(dataSize % 4, 0u);
        ASSERT_EQ(dataSize, (file.size() - 1120) / 4 * 4);
        ASSERT_EQ(le32At(wav, 4), 36 + dataSize);
        ASSERT_EQ(le32At(wav, 40), dataSize);
        for (std::size_t i = 0; i < dataSize; i += 2) {
            ASSERT_EQ(wav[44 + i], file[1120 + i + 1]);
            ASSERT_EQ(wav[44 + i + 1], file[1120 + i]);
        }
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.oma", "out.wav"}));
}

namespace {

// Frames of every kind the tag reader knows and some it does not, in random
// encodings, with sizes that are right or wrong, over the tag's room.
void fillTag(std::mt19937& rng, Bytes& file, const OmaLayout& layout)
{
    const char* ids[] = {"TIT2", "TPE1", "TALB", "TRCK", "TPOS", "TCON", "TYER", "TDRC", "TPE2", "COMM", "APIC", "PRIV", "XXXX"};
    const std::size_t end = layout.tagBytes;
    std::size_t at = 10;
    while (at + 10 < end && rng() % 8 != 0) {
        Bytes body = randomBytes(rng, rng() % 40);
        if (!body.empty())
            body[0] = static_cast<std::uint8_t>(rng() % 5);  // an encoding, or one past the last
        const std::uint32_t size = rng() % 10 == 0 ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(body.size());
        Bytes f = frame(ids[rng() % std::size(ids)], body, layout.tagVersion == 4 ? 4 : 3,
                        static_cast<std::uint16_t>(rng() % 6 == 0 ? rng() : 0));
        if (rng() % 10 == 0)  // a size that runs past the tag, or is not synchsafe
            std::copy_n(be32Bytes(size).begin(), 4, f.begin() + 4);
        for (std::size_t i = 0; i < f.size() && at < end; ++i)
            file[at++] = f[i];
    }
    if (rng() % 5 == 0)  // tag flags: unsynchronisation, extended header..., the footer as it was
        file[5] = static_cast<std::uint8_t>((rng() & ~0x10u) | (layout.tagFooter ? 0x10u : 0u));
}

// A file laid out as real OMA files are, with every field drawn at random
// (most of them valid), and sometimes cut short or overwritten in places.
// `expectedWav` is set when the file must convert to exactly those bytes.
Bytes generateLayout(std::mt19937& rng, const Bytes& atrac3Frames, std::optional<Bytes>& expectedWav)
{
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    OmaLayout layout;
    layout.tagBytes = chance(30) ? 0 : 10 + rng() % 3000;
    layout.tagVersion = static_cast<std::uint8_t>(chance(80) ? 3 + rng() % 2 : rng());
    layout.tagFooter = chance(20);
    layout.headerVersion = static_cast<std::uint8_t>(chance(85) ? 1 + rng() % 3 : rng());
    layout.headerSize = chance(90) ? 96 : static_cast<std::uint16_t>(rng());
    layout.encryption = chance(80) ? (chance(50) ? 0xFFFF : 0xFF80) : static_cast<std::uint16_t>(rng());
    const std::uint8_t codecs[] = {0, 1, 3, 4, 4, 4, 5, 33, 34, static_cast<std::uint8_t>(rng())};
    layout.codec = codecs[rng() % std::size(codecs)];
    Bytes payload;
    if (layout.codec == 4) {
        layout.codecParams = chance(85) ? std::array<std::uint8_t, 3>{0x00, 0x29, 0x00}
                                        : std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(rng()),
                                                                      static_cast<std::uint8_t>(rng()),
                                                                      static_cast<std::uint8_t>(rng())};
        payload = randomBytes(rng, rng() % 700);
    } else if (layout.codec == 0 && chance(70)) {
        layout.codecParams = {0x00, 0x20, 0x30};
        payload = Bytes(atrac3Frames.begin(), atrac3Frames.begin() + 384 * static_cast<std::ptrdiff_t>(1 + rng() % 8));
    } else {
        layout.codecParams = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                              static_cast<std::uint8_t>(rng())};
        payload = randomBytes(rng, rng() % 4000);
    }
    Bytes file = omaFile(layout, payload);
    if (layout.tagBytes > 10)
        fillTag(rng, file, layout);

    const bool fieldsValid = layout.tagVersion != 0xFF && layout.headerVersion >= 1 && layout.headerVersion <= 3 &&
                             layout.headerSize == 96 && (layout.encryption == 0xFFFF || layout.encryption == 0xFF80);
    const bool cdPcm = layout.codec == 4 && layout.codecParams == std::array<std::uint8_t, 3>{0x00, 0x29, 0x00};
    // The original fixed layout has its own rule (and its tests).
    const bool fixedLayout = layout.tagBytes == 1024 && !layout.tagFooter && layout.tagVersion == 3;
    if (chance(25)) {  // damage: cut anywhere, or overwrite a few bytes
        if (chance(50))
            file.resize(rng() % (file.size() + 1));
        else
            for (int i = 0; i < 4 && !file.empty(); ++i)
                file[rng() % file.size()] = static_cast<std::uint8_t>(rng());
    } else if (fieldsValid && cdPcm && !fixedLayout) {
        expectedWav = testsupport::expectedWav(payload);
    }
    return file;
}

}  // namespace

TEST(Conversion, GeneratedLayoutsAndCodecsNeverCrashAndWriteOnlyCompleteFiles)
{
    std::mt19937 rng(20261216);
    TempDir dir;
    const auto input = dir / "in.oma";
    const auto output = dir / "out.wav";
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const Bytes atrac3 = readFile(fixturePath("atrac3-untagged.oma"));
    const Bytes atrac3Frames(atrac3.begin() + 96, atrac3.end());

    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::optional<Bytes> expected;
        const Bytes file = generateLayout(rng, atrac3Frames, expected);
        writeFile(input, file);
        writeFile(output, earlier);

        const ConvResult result = sorvane::convertOmaToWav(input, output, withBlockSize(1 + rng() % 64));

        ASSERT_EQ(readFile(input), file);
        if (expected) {
            // The header and samples exactly; whatever tags could be read after them.
            ASSERT_EQ(result, ConvResult{});
            const Bytes wav = readFile(output);
            ASSERT_GE(wav.size(), expected->size());
            ASSERT_TRUE(std::equal(expected->begin() + 8, expected->end(), wav.begin() + 8));
            const WavFile parsed = parseWav(wav);
            ASSERT_EQ(parsed.riffSize, wav.size() - 8);
            ASSERT_LE(parsed.otherChunks.size(), 2u);
        } else if (result.outcome == ConvOutcome::Done) {
            // Whatever was decoded, the file says exactly what it holds.
            const Bytes wav = readFile(output);
            const WavFile parsed = parseWav(wav);
            ASSERT_EQ(parsed.riffSize, wav.size() - 8);
            ASSERT_EQ(parsed.declaredDataSize % (2u * parsed.channels), 0u);
            ASSERT_EQ(parsed.samples.size() * 2, parsed.declaredDataSize);
        } else {
            ASSERT_EQ(result.outcome, ConvOutcome::NotConvertible);
            ASSERT_NE(result.detail, sorvane::ConvDetail::None);
            ASSERT_EQ(readFile(output), earlier);
        }
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.oma", "out.wav"}));
}
