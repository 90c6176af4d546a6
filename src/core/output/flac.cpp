#include "output/flac.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/endian.h"
#include "output/mark.h"
#include "platform/platform_file.h"
#include "tags/vorbis_comment.h"

namespace sorvane::flac {

namespace {

constexpr std::array<std::uint8_t, 4> kStreamMarker{'f', 'L', 'a', 'C'};

// Metadata block types.
enum BlockType : std::uint8_t {
    kStreamInfoBlock = 0,
    kSeekTableBlock = 3,
    kVorbisCommentBlock = 4,
    kPictureBlock = 6,
};
constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::size_t kSeekPointSize = 18;
constexpr std::uint32_t kMaxBlockBody = 0xFFFFFF;  // 24 bits of length
constexpr std::uint64_t kPlaceholderSample = 0xFFFF'FFFF'FFFF'FFFFull;

std::vector<std::uint8_t> vorbisComment(const Tags& tags, const char* vendor, std::uint16_t channels,
                                        std::uint32_t channelMask)
{
    std::vector<std::string> fields = vorbis::commentFields(tags);
    if (channelMask != 0 && channelMask != defaultChannelMask(channels)) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%04X", static_cast<unsigned>(channelMask));
        fields.push_back(std::string("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=") + mask);
    }
    return vorbis::commentBody(vendor, fields);
}

void appendBlock(std::vector<std::uint8_t>& file, std::uint8_t type, const std::vector<std::uint8_t>& body)
{
    file.push_back(type);
    bytes::appendBe24(file, body.size());
    file.insert(file.end(), body.begin(), body.end());
}

}  // namespace

std::uint32_t defaultChannelMask(std::uint16_t channels)
{
    static constexpr std::uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    return channels < 9 ? kMasks[channels] : 0;
}

std::size_t seekSlotsFor(std::uint64_t expectedSamples, std::uint32_t sampleRate)
{
    constexpr std::size_t kUnknownLength = 100;  // some 17 minutes at one point every ten seconds
    if (expectedSamples == 0 || sampleRate == 0)
        return kUnknownLength;
    const std::uint64_t tenSeconds = 10ull * sampleRate;
    // A point at the start and one every ten seconds, with room for a stream a little longer than expected.
    const std::uint64_t points = expectedSamples / tenSeconds + 2;
    return static_cast<std::size_t>(std::min<std::uint64_t>(points + points / 8, (kMaxBlockBody / kSeekPointSize)));
}

std::vector<SeekPoint> chooseSeekPoints(const std::vector<FrameIndex>& frames, std::uint64_t totalSamples,
                                        std::uint64_t spacing, std::size_t slots)
{
    std::vector<SeekPoint> points;
    if (frames.empty() || slots == 0 || spacing == 0)
        return points;
    // Wider apart when the stream is longer than the slots allow.
    const std::uint64_t wanted = (totalSamples + spacing - 1) / spacing;
    if (wanted > slots)
        spacing = (totalSamples + slots - 1) / slots;
    std::size_t frame = 0;
    for (std::uint64_t target = 0; target < totalSamples && points.size() < slots; target += spacing) {
        while (frame + 1 < frames.size() && frames[frame + 1].firstSample <= target)
            ++frame;
        const FrameIndex& f = frames[frame];
        if (!points.empty() && points.back().sample == f.firstSample)
            continue;  // two targets in one long frame: one point
        points.push_back({f.firstSample, f.offset, f.samples});
    }
    return points;
}

std::vector<std::uint8_t> seekTableBody(const std::vector<SeekPoint>& points, std::size_t slots)
{
    std::vector<std::uint8_t> body;
    for (std::size_t i = 0; i < slots; ++i) {
        const bool point = i < points.size();
        bytes::appendBe64(body, point ? points[i].sample : kPlaceholderSample);
        bytes::appendBe64(body, point ? points[i].offset : 0);
        bytes::appendBe16(body, point ? points[i].frameSamples : 0);
    }
    return body;
}

Layout makeMetadata(const StreamInfo& streamInfo, std::size_t seekSlots, const Tags& tags, const char* vendor,
                    std::uint16_t channels, std::uint32_t channelMask)
{
    Layout layout;
    std::vector<std::uint8_t>& file = layout.bytes;
    file.assign(kStreamMarker.begin(), kStreamMarker.end());

    appendBlock(file, kStreamInfoBlock, std::vector<std::uint8_t>(streamInfo.begin(), streamInfo.end()));
    layout.streamInfoOffset = file.size() - streamInfo.size();

    layout.seekSlots = std::min<std::size_t>(seekSlots, kMaxBlockBody / kSeekPointSize);
    appendBlock(file, kSeekTableBlock, seekTableBody({}, layout.seekSlots));
    layout.seekTableOffset = file.size() - layout.seekSlots * kSeekPointSize;

    std::vector<std::vector<std::uint8_t>> later;
    later.push_back(vorbisComment(tags, vendor, channels, channelMask));
    std::vector<std::uint8_t> types{kVorbisCommentBlock};
    for (const Picture& picture : tags.pictures) {
        std::vector<std::uint8_t> body = vorbis::pictureBody(picture);
        if (body.size() > kMaxBlockBody)
            continue;  // larger than a metadata block can say: left out rather than the file made unreadable
        later.push_back(std::move(body));
        types.push_back(kPictureBlock);
    }
    for (std::size_t i = 0; i < later.size(); ++i)
        appendBlock(file, static_cast<std::uint8_t>(types[i] | (i + 1 == later.size() ? kLastBlockFlag : 0)), later[i]);
    return layout;
}

namespace {

std::uint8_t crc8(const std::uint8_t* p, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::uint16_t crc16(const std::uint8_t* p, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A frame header at `p` whose CRC-8 holds: the samples before the frame and
// in it (`fixedBlockSize` for a frame that gives its number, not its first
// sample). Nothing for bytes that are no frame header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> frameHeaderAt(const std::uint8_t* p, std::size_t size,
                                                                     std::uint64_t fixedBlockSize)
{
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
    if (blockCode == 0 || rateCode == 15)
        return std::nullopt;
    std::size_t at = 4;
    // The frame's number, or its first sample, UTF-8-coded in up to 7 bytes.
    const int ones = std::countl_one(p[at]);
    if (ones == 1 || ones > 7)
        return std::nullopt;
    const std::size_t codedLength = ones == 0 ? 1 : static_cast<std::size_t>(ones);
    if (at + codedLength > size)
        return std::nullopt;
    std::uint64_t number = ones == 0 ? p[at] : static_cast<std::uint64_t>(p[at] & (0x7F >> ones));
    for (std::size_t i = 1; i < codedLength; ++i) {
        if ((p[at + i] & 0xC0) != 0x80)
            return std::nullopt;
        number = number << 6 | (p[at + i] & 0x3F);
    }
    at += codedLength;
    std::uint64_t blockSize = 0;
    if (blockCode == 1) {
        blockSize = 192;
    } else if (blockCode <= 5) {
        blockSize = std::uint64_t{576} << (blockCode - 2);
    } else if (blockCode == 6 && at + 1 <= size) {
        blockSize = std::uint64_t{p[at]} + 1;
        at += 1;
    } else if (blockCode == 7 && at + 2 <= size) {
        blockSize = (std::uint64_t{p[at]} << 8 | p[at + 1]) + 1;
        at += 2;
    } else if (blockCode >= 8) {
        blockSize = std::uint64_t{256} << (blockCode - 8);
    }
    at += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (blockSize == 0 || at + 1 > size || crc8(p, at) != p[at])
        return std::nullopt;
    const bool variable = p[1] & 1;
    return std::pair{variable ? number : number * fixedBlockSize, blockSize};
}

// Room for the last frame where STREAMINFO does not give the largest frame's
// size: FLAC's largest frames of 16-bit audio are far smaller.
constexpr std::uint64_t kLastFrameSearch = 1 << 20;

}  // namespace

bool isIncomplete(platform::InputFile& file)
{
    std::uint8_t magic[4] = {};
    if (file.readAt(magic, sizeof magic, 0) != sizeof magic || std::memcmp(magic, kStreamMarker.data(), 4) != 0)
        return false;

    // The metadata: STREAMINFO, and the mark in the Vorbis comment's vendor string.
    std::uint64_t at = 4;
    StreamInfo info{};
    bool sawStreamInfo = false, marked = false, metadataWhole = true;
    for (bool last = false; !last;) {
        std::uint8_t header[4];
        if (file.readAt(header, sizeof header, at) != sizeof header) {
            metadataWhole = false;
            break;
        }
        last = (header[0] & kLastBlockFlag) != 0;
        const std::uint64_t length = bytes::be24(header + 1);
        if (at + 4 + length > file.size()) {
            metadataWhole = false;
            break;
        }
        if ((header[0] & 0x7F) == kStreamInfoBlock) {
            if (length < info.size() || file.readAt(info.data(), info.size(), at + 4) != info.size())
                return false;
            sawStreamInfo = true;
        } else if ((header[0] & 0x7F) == kVorbisCommentBlock) {
            std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min<std::uint64_t>(length, 4 + 256)));
            std::string vendor;
            marked = file.readAt(start.data(), start.size(), at + 4) == start.size() &&
                     vorbis::readVendor(start.data(), start.size(), vendor) && output::isEncoderMark(vendor);
        }
        at += 4 + length;
    }
    if (!marked)
        return false;  // another program's file, or one cut before it says whose: its owner's
    const std::uint64_t totalSamples = bytes::readBe(info.data() + 13, 5) & 0xF'FFFF'FFFFull;
    if (!metadataWhole || !sawStreamInfo || totalSamples == 0)
        return true;  // the count is written when the last frame is

    // The last frame: its header's CRC-8 holds, it ends the stream's samples,
    // and its CRC-16 holds to the file's last byte.
    // Only the bytes the last frame can take are read, not a library's worth on every run.
    const std::uint64_t largestFrame = bytes::be24(info.data() + 7);
    const std::uint64_t framesSize = file.size() - at;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(
        std::min(framesSize, largestFrame > 0 ? largestFrame : kLastFrameSearch)));
    if (tail.size() < 8 || file.readAt(tail.data(), tail.size(), file.size() - tail.size()) != tail.size())
        return true;
    const std::uint64_t fixedBlockSize = bytes::be16(info.data());
    const std::uint16_t storedCrc = bytes::be16(tail.data() + tail.size() - 2);
    for (std::size_t start = tail.size() - 8;; --start) {
        if (const auto frame = frameHeaderAt(tail.data() + start, tail.size() - start, fixedBlockSize))
            if (frame->first + frame->second == totalSamples &&
                crc16(tail.data() + start, tail.size() - start - 2) == storedCrc)
                return false;
        if (start == 0)
            return true;
    }
}

}  // namespace sorvane::flac
