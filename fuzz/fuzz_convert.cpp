// A whole conversion of any bytes, the compressed codecs included, into WAV,
// MP3 (an MP3 stream's copy, or LAME), Apple Lossless or Opus as the input's
// size picks: it either refuses, leaving nothing at the output, or writes a
// file that is whole (a WAV file whose sizes agree with it; the others as
// the checks for files cut short see them); and it never leaves a
// temporary file.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/conv_to_wav.h"
#include "memory_input.h"

namespace {

const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::uint32_t le32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = fuzzing::memoryFile(data, size);
    const std::filesystem::path input = "/proc/self/fd/" + std::to_string(fd);
    constexpr sorvane::OutputFormat kFormats[] = {sorvane::OutputFormat::Wav, sorvane::OutputFormat::Mp3,
                                                  sorvane::OutputFormat::Alac, sorvane::OutputFormat::Opus};
    sorvane::ConvOptions options;
    options.format = kFormats[size % std::size(kFormats)];
    const std::filesystem::path output = scratchFolder() / (std::string("out") + sorvane::extensionOf(options.format));

    const sorvane::ConvResult result = sorvane::convertOma(input, output, options);
    ::close(fd);

    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder())) {
        (void)entry;
        ++entries;
    }
    if (result.outcome != sorvane::ConvOutcome::Done) {
        if (entries != 0)
            std::abort();  // a refusal writes nothing, and a failure leaves nothing
        return 0;
    }
    if (entries != 1)
        std::abort();
    if (options.format != sorvane::OutputFormat::Wav) {
        if (sorvane::isIncompleteOutput(output))
            std::abort();
        std::filesystem::remove(output);
        return 0;
    }
    std::ifstream file(output, std::ios::binary);
    const std::vector<unsigned char> wav{std::istreambuf_iterator<char>(file), {}};
    if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0 ||
        le32(wav, 4) != wav.size() - 8)
        std::abort();
    std::filesystem::remove(output);
    return 0;
}
