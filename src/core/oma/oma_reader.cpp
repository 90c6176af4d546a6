#include "oma/oma_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "bytes/endian.h"
#include "platform/platform_file.h"

namespace sorvane::oma {

namespace {

// --- The ea3 tag: ID3v2's ten-byte header with another magic ---------------
constexpr std::string_view kTagMagic = "ea3";
constexpr std::size_t kTagHeaderSize = 10;
constexpr std::size_t kTagFooterSize = 10;
constexpr std::uint8_t kTagFooterFlag = 0x10;

// --- The EA3 header ----------------------------------------------------------
constexpr std::string_view kHeaderMagic = "EA3";
constexpr std::size_t kVersionAt = 3;
constexpr std::size_t kSizeAt = 4;         // 16-bit big-endian
constexpr std::size_t kEncryptionAt = 6;   // 16-bit big-endian
constexpr std::size_t kCodecAt = 32;
constexpr std::size_t kCodecParamsAt = 33;  // three bytes
constexpr std::uint8_t kMinVersion = 1;
constexpr std::uint8_t kMaxVersion = 3;
// Encryption ids of payloads that are not encrypted.
constexpr std::uint16_t kNotEncrypted = 0xFFFF;
constexpr std::uint16_t kNotEncryptedToo = 0xFF80;
constexpr std::array<std::uint8_t, 3> kCdPcmParams{0x00, 0x29, 0x00};
// The original layout: "ea3" 0x03 at the start, and at 1,024 an EA3 header
// of version 3 for 16-bit stereo linear PCM at 44.1 kHz. A file that has
// them is converted as it always was, whatever else it holds.
constexpr std::uint64_t kFixedHeaderAt = kPayloadOffset - kHeaderSize;
constexpr std::array<std::uint8_t, 4> kFixedTagStart{0x65, 0x61, 0x33, 0x03};     // "ea3" 0x03
constexpr std::array<std::uint8_t, 4> kFixedHeaderStart{0x45, 0x41, 0x33, 0x03};  // "EA3" 0x03

bool clearOfEncryption(std::uint16_t id) { return id == kNotEncrypted || id == kNotEncryptedToo; }

bool startsWith(const std::uint8_t* bytes, std::size_t size, std::string_view magic)
{
    return size >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

// True when the `size` bytes read could still be the start of `magic`: the
// file ended before it could say.
bool cutShortOf(const std::uint8_t* bytes, std::size_t size, std::string_view magic)
{
    return size < magic.size() && std::memcmp(bytes, magic.data(), size) == 0;
}

// The EA3 header of a file in the original layout, read in one go; nothing
// for a file of any other layout.
std::optional<std::array<std::uint8_t, kHeaderSize>> fixedLayoutHeader(platform::InputFile& in)
{
    std::array<std::uint8_t, 4> start{};
    std::array<std::uint8_t, kHeaderSize> header{};
    if (in.size() < kPayloadOffset || in.readAt(start.data(), start.size(), 0) != start.size() ||
        in.readAt(header.data(), header.size(), kFixedHeaderAt) != header.size())
        return std::nullopt;
    const bool fixed = start == kFixedTagStart &&
                       std::equal(kFixedHeaderStart.begin(), kFixedHeaderStart.end(), header.begin()) &&
                       header[kCodecAt] == kLinearPcm &&
                       std::equal(kCdPcmParams.begin(), kCdPcmParams.end(), header.begin() + kCodecParamsAt);
    return fixed ? std::optional(header) : std::nullopt;
}

Layout refused(ConvDetail detail, int codecId = -1)
{
    Layout layout;
    layout.problem = {ConvOutcome::NotConvertible, detail, codecId};
    return layout;
}

}  // namespace

Layout readLayout(platform::InputFile& in)
{
    if (const auto header = fixedLayoutHeader(in)) {
        // Encrypted samples are no linear PCM, whatever the signatures say:
        // converting them would give full-scale noise.
        if (!clearOfEncryption(bytes::be16(&(*header)[kEncryptionAt])))
            return refused(ConvDetail::CopyProtected);
        return Layout{};
    }

    // Skip the tag (or tags: a reader of ID3v2 takes any that follow each
    // other) to find the EA3 header.
    std::uint64_t headerAt = 0;
    for (;;) {
        std::array<std::uint8_t, kTagHeaderSize> tag{};
        auto n = in.readAt(tag.data(), tag.size(), headerAt);
        if (!n)
            return refused(ConvDetail::HeaderCutShort);
        if (!startsWith(tag.data(), *n, kTagMagic))
            break;
        if (*n < tag.size())
            return refused(ConvDetail::HeaderCutShort);
        // The size is synchsafe: seven bits a byte, the top bit always clear.
        std::uint64_t size = 0;
        for (std::size_t i = 6; i < 10; ++i) {
            if (tag[i] & 0x80)
                return refused(ConvDetail::NotOma);
            size = size << 7 | tag[i];
        }
        headerAt += kTagHeaderSize + size + ((tag[5] & kTagFooterFlag) ? kTagFooterSize : 0);
    }

    std::array<std::uint8_t, kHeaderSize> header{};
    auto n = in.readAt(header.data(), header.size(), headerAt);
    if (!n)
        return refused(ConvDetail::HeaderCutShort);
    if (!startsWith(header.data(), *n, kHeaderMagic)) {
        // A tag with nothing after it is a header cut off; an empty file or
        // other bytes are not an OMA file at all.
        const bool cut = (headerAt > 0 || *n > 0) && cutShortOf(header.data(), *n, kHeaderMagic);
        return refused(cut ? ConvDetail::HeaderCutShort : ConvDetail::NotOma);
    }
    if (*n < header.size())
        return refused(ConvDetail::HeaderCutShort);

    const std::uint8_t version = header[kVersionAt];
    if (version < kMinVersion || version > kMaxVersion || bytes::be16(&header[kSizeAt]) != kHeaderSize)
        return refused(ConvDetail::UnsupportedHeader);
    if (!clearOfEncryption(bytes::be16(&header[kEncryptionAt])))
        return refused(ConvDetail::CopyProtected);

    Layout layout;
    layout.codecId = header[kCodecAt];
    layout.payloadOffset = headerAt + kHeaderSize;
    switch (layout.codecId) {
    case kLinearPcm:
        if (!std::equal(kCdPcmParams.begin(), kCdPcmParams.end(), header.begin() + kCodecParamsAt))
            return refused(ConvDetail::UnsupportedPcmFormat);
        layout.kind = PayloadKind::CdPcm;
        return layout;
    case kAtrac3:
    case kAtrac3Plus:
    case kMp3:
    case kAtrac3PlusLossless:
    case kAtrac3Lossless:
        layout.kind = PayloadKind::Compressed;
        return layout;
    default:
        return refused(ConvDetail::UnsupportedCodec, layout.codecId);
    }
}

bool hasOmaExtension(const std::filesystem::path& file)
{
    const std::u8string bytes = file.extension().u8string();
    std::string extension(bytes.begin(), bytes.end());
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(std::begin(kFileExtensions), std::end(kFileExtensions), extension) != std::end(kFileExtensions);
}

}  // namespace sorvane::oma
