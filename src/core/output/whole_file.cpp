#include "output/whole_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "decode/mpeg_audio.h"
#include "platform/platform_file.h"

namespace sorvane::output {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool readExactly(platform::InputFile& file, std::uint64_t offset, void* data, std::size_t size)
{
    const std::optional<std::size_t> got = file.readAt(data, size, offset);
    return got && *got == size;
}

// Whether the last bytes of the file are a whole MPEG audio frame: one of
// its headers lies exactly its own length before the end.
bool endsWithWholeFrame(platform::InputFile& file, std::uint64_t sound)
{
    constexpr std::uint64_t kLongestFrame = 2881;  // MPEG-1 layer II at 384 kbit/s and 32 kHz, with padding, rounded up
    const std::uint64_t from = std::max(sound, file.size() > kLongestFrame ? file.size() - kLongestFrame : 0);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file.size() - from));
    if (tail.empty() || !readExactly(file, from, tail.data(), tail.size()))
        return false;
    for (std::size_t at = 0; at + 4 <= tail.size(); ++at)
        if (decode::mpeg::frameLength(tail.data() + at, tail.size() - at) == tail.size() - at)
            return true;
    return false;
}

}  // namespace

bool isWholeMp4File(platform::InputFile& file)
{
    std::array<std::uint8_t, 16> head{};
    if (!readExactly(file, 0, head.data(), 8))
        return false;
    if (std::memcmp(head.data() + 4, "ftyp", 4) != 0)
        return be32(head.data()) != 0 || file.size() < 8;  // zeros: cut short by a power cut; else not ours
    bool index = false;
    for (std::uint64_t at = 0; at < file.size();) {
        if (file.size() - at < 8 || !readExactly(file, at, head.data(), 8))
            return false;
        std::uint64_t size = be32(head.data());
        if (size == 1) {
            if (!readExactly(file, at + 8, head.data() + 8, 8))
                return false;
            size = static_cast<std::uint64_t>(be32(head.data() + 8)) << 32 | be32(head.data() + 12);
        }
        if (size < 8 || size > file.size() - at)
            return false;
        index = index || std::memcmp(head.data() + 4, "moov", 4) == 0;
        at += size;
    }
    return index;
}

bool isWholeOggFile(platform::InputFile& file)
{
    std::array<std::uint8_t, 4> magic{};
    if (!readExactly(file, 0, magic.data(), magic.size()))
        return false;
    if (std::memcmp(magic.data(), "OggS", 4) != 0)
        return magic != std::array<std::uint8_t, 4>{};
    // The last page starts within its largest size of the end: 27 bytes, 255 lacing values of 255 bytes.
    constexpr std::uint64_t kLargestPage = 27 + 255 + 255 * 255;
    const std::uint64_t from = file.size() > kLargestPage ? file.size() - kLargestPage : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file.size() - from));
    if (!readExactly(file, from, tail.data(), tail.size()))
        return false;
    for (std::size_t at = tail.size() >= 27 ? tail.size() - 27 : 0; at + 27 <= tail.size(); --at) {
        if (std::memcmp(tail.data() + at, "OggS", 4) == 0 && tail[at + 4] == 0) {
            const std::size_t segments = tail[at + 26];
            if (at + 27 + segments <= tail.size()) {
                std::size_t body = 0;
                for (std::size_t i = 0; i < segments; ++i)
                    body += tail[at + 27 + i];
                if (at + 27 + segments + body == tail.size())
                    return (tail[at + 5] & 0x04) != 0;  // the end-of-stream flag
            }
        }
        if (at == 0)
            break;
    }
    return false;
}

bool isWholeMp3File(platform::InputFile& file)
{
    std::array<std::uint8_t, 10> head{};
    if (!readExactly(file, 0, head.data(), 4))
        return false;
    std::uint64_t sound = 0;
    if (std::memcmp(head.data(), "ID3", 3) == 0) {
        if (!readExactly(file, 0, head.data(), head.size()))
            return false;
        const std::uint64_t tagSize = static_cast<std::uint64_t>(head[6] & 0x7F) << 21 |
                                      static_cast<std::uint64_t>(head[7] & 0x7F) << 14 |
                                      static_cast<std::uint64_t>(head[8] & 0x7F) << 7 | (head[9] & 0x7F);
        sound = 10 + tagSize + ((head[5] & 0x10) ? 10 : 0);
        if (sound + 4 > file.size() || !readExactly(file, sound, head.data(), 4))
            return false;
    }
    if (head[0] != 0xFF || (head[1] & 0xE0) != 0xE0)
        return !(head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0);  // zeros: cut short
    // A Xing or Info frame, where an encoder puts one, says how many bytes of sound follow.
    std::array<std::uint8_t, 64> frame{};
    if (!readExactly(file, sound, frame.data(), static_cast<std::size_t>(std::min<std::uint64_t>(frame.size(), file.size() - sound))))
        return true;
    for (std::size_t at = 4; at + 16 <= frame.size(); ++at) {
        if (std::memcmp(frame.data() + at, "Xing", 4) == 0 || std::memcmp(frame.data() + at, "Info", 4) == 0) {
            const std::uint32_t flags = be32(frame.data() + at + 4);
            if (!(flags & 0x02))
                return true;  // no byte count
            const std::uint32_t bytes = be32(frame.data() + at + ((flags & 0x01) ? 12 : 8));
            // A stream copied as it was may carry a count its own source never met: a
            // file that ends with a whole frame is whole whatever the count says.
            return file.size() - sound >= bytes || endsWithWholeFrame(file, sound);
        }
    }
    return true;
}

}  // namespace sorvane::output
