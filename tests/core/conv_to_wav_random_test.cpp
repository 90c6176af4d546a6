// Thousands of generated inputs, valid and broken: the conversion never
// crashes, and either refuses with the output untouched or writes a WAV
// file that agrees with itself and with the input.
#include "conv_to_wav.h"

#include <random>

#include <gtest/gtest.h>

#include "fixtures.h"

using namespace testsupport;
using sorvane::ConvOutcome;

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
    case 0:  // valid, random filler and payload
        file = randomBytes(rng, 1120 + payloadSize(rng));
        for (std::size_t offset : kSignatureOffsets)
            file[offset] = reference[offset];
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

        const ConvOutcome outcome = sorvane::convertOmaToWav(input, output, withBlockSize(blockSize));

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
