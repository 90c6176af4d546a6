// What correct outputs look like, and a way to see that a failure changed
// nothing: shared by the conversion's tests.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "fixtures.h"

namespace testsupport {

// The header bytes that never change, as a player expects them.
inline const Bytes kFixedHeaderAt8 = {0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
                                      0x04, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61};

// What a correct WAV file for a linear PCM `payload` holds: whole frames
// only, each 16-bit sample turned little-endian, and sizes that declare
// exactly that.
inline Bytes expectedWav(const Bytes& payload)
{
    const std::size_t dataSize = payload.size() / 4 * 4;
    Bytes wav = {'R', 'I', 'F', 'F'};
    auto le32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    le32(static_cast<std::uint32_t>(36 + dataSize));
    wav.insert(wav.end(), kFixedHeaderAt8.begin(), kFixedHeaderAt8.end());
    le32(static_cast<std::uint32_t>(dataSize));
    for (std::size_t i = 0; i < dataSize; i += 2) {
        wav.push_back(payload[i + 1]);
        wav.push_back(payload[i]);
    }
    return wav;
}

inline Bytes countingPayload(std::size_t size)
{
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return payload;
}

// Everything under a folder: regular files by content (or by size, when they
// are too large to read), links by target, folders, FIFOs, sockets and
// devices by their kind.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink()) {
            seen[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            seen[name] = "folder";
        } else if (!entry.is_regular_file()) {
            seen[name] = entry.is_fifo() ? "fifo" : entry.is_socket() ? "socket" : "device";
        } else if (entry.file_size() > (1 << 20)) {
            seen[name] = "file of " + std::to_string(entry.file_size()) + " bytes";
        } else {
            const Bytes bytes = readFile(entry.path());
            seen[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return seen;
}

}  // namespace testsupport

namespace sorvane {
// Results in test failures as a person reads them.
inline void PrintTo(const ConvResult& result, std::ostream* out)
{
    *out << resultText(result.outcome) << " / " << detailText(result) << " (detail "
         << static_cast<int>(result.detail) << ", codec " << result.codecId << ")";
}
}  // namespace sorvane
