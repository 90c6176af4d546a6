// A whole conversion of any bytes, the compressed codecs included: it either
// refuses, leaving nothing at the output, or writes a WAV file whose sizes
// agree with it; and it never leaves a temporary file.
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
    const std::filesystem::path output = scratchFolder() / "out.wav";

    const sorvane::ConvResult result = sorvane::convertOmaToWav(input, output);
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
    std::ifstream file(output, std::ios::binary);
    const std::vector<unsigned char> wav{std::istreambuf_iterator<char>(file), {}};
    if (wav.size() < 44 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0 ||
        le32(wav, 4) != wav.size() - 8)
        std::abort();
    std::filesystem::remove(output);
    return 0;
}
