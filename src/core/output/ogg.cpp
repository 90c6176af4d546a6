#include "output/ogg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/crc.h>
}

#include "bytes/endian.h"
#include "output/mark.h"
#include "platform/platform_file.h"
#include "tags/vorbis_comment.h"

namespace sorvane::output::ogg {

namespace {

constexpr std::size_t kPageHeader = 27;
// The largest page: its header, 255 lacing values of 255 bytes each.
constexpr std::uint64_t kLargestPage = kPageHeader + 255 + 255 * 255;
constexpr std::uint8_t kEndOfStream = 0x04;

bool readExactly(platform::InputFile& file, std::uint64_t offset, void* data, std::size_t size)
{
    const std::optional<std::size_t> got = file.readAt(data, size, offset);
    return got && *got == size;
}

// The page at `at`: its header flags and where its body and the page end;
// none when no whole page header is there.
struct Page {
    std::uint8_t flags = 0;
    std::uint64_t body = 0, end = 0;
};
std::optional<Page> pageAt(platform::InputFile& file, std::uint64_t at)
{
    std::uint8_t header[kPageHeader + 255];
    if (!readExactly(file, at, header, kPageHeader) || std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return std::nullopt;
    const std::size_t segments = header[26];
    if (!readExactly(file, at + kPageHeader, header + kPageHeader, segments))
        return std::nullopt;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < segments; ++i)
        size += header[kPageHeader + i];
    const std::uint64_t body = at + kPageHeader + segments;
    return Page{header[5], body, body + size};
}

// The start of the stream's second packet (OpusTags), as far as its first
// page holds it. Sorvane puts its ENCODER comment first, so that page is enough.
std::vector<std::uint8_t> startOfTags(platform::InputFile& file)
{
    const std::optional<Page> first = pageAt(file, 0);
    if (!first || first->end > file.size())
        return {};
    const std::optional<Page> second = pageAt(file, first->end);
    if (!second)
        return {};
    std::vector<std::uint8_t> body(static_cast<std::size_t>(std::min(second->end, file.size()) - second->body));
    return readExactly(file, second->body, body.data(), body.size()) ? body : std::vector<std::uint8_t>{};
}

bool isMarked(platform::InputFile& file)
{
    const std::vector<std::uint8_t> tags = startOfTags(file);
    constexpr std::size_t kMagic = 8;
    return tags.size() > kMagic && std::memcmp(tags.data(), "OpusTags", kMagic) == 0 &&
           vorbis::hasField(tags.data() + kMagic, tags.size() - kMagic, "ENCODER", markPrefix());
}

// Whether the last page ends the file and the stream.
bool endsWhole(platform::InputFile& file)
{
    const std::uint64_t from = file.size() > kLargestPage ? file.size() - kLargestPage : 0;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(file.size() - from));
    if (!readExactly(file, from, tail.data(), tail.size()))
        return false;
    for (std::size_t at = tail.size() >= kPageHeader ? tail.size() - kPageHeader : 0; at + kPageHeader <= tail.size(); --at) {
        if (std::memcmp(tail.data() + at, "OggS", 4) == 0 && tail[at + 4] == 0) {
            const std::size_t segments = tail[at + 26];
            if (at + kPageHeader + segments <= tail.size()) {
                std::size_t body = 0;
                for (std::size_t i = 0; i < segments; ++i)
                    body += tail[at + kPageHeader + i];
                if (at + kPageHeader + segments + body == tail.size())
                    return (tail[at + 5] & kEndOfStream) != 0;
            }
        }
        if (at == 0)
            break;
    }
    return false;
}

}  // namespace

bool isIncomplete(platform::InputFile& file) { return isMarked(file) && !endsWhole(file); }

namespace {

// A page of a file being written: where it starts and ends, its granule position.
struct WrittenPage {
    std::uint64_t at = 0, end = 0;
    std::uint64_t granule = 0;
};
std::optional<WrittenPage> writtenPageAt(OutputFile& file, std::uint64_t at)
{
    std::uint8_t header[kPageHeader + 255];
    if (at + kPageHeader > file.size() || !file.readAt(at, header, kPageHeader) ||
        std::memcmp(header, "OggS", 4) != 0 || header[4] != 0)
        return std::nullopt;
    const std::size_t segments = header[26];
    if (at + kPageHeader + segments > file.size() || !file.readAt(at + kPageHeader, header + kPageHeader, segments))
        return std::nullopt;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < segments; ++i)
        size += header[kPageHeader + i];
    const std::uint64_t end = at + kPageHeader + segments + size;
    if (end > file.size())
        return std::nullopt;
    return WrittenPage{at, end, bytes::readLe(header + 6, 8)};
}

}  // namespace

std::uint64_t headerPagesEnd(OutputFile& file)
{
    std::uint64_t at = 0;
    while (const std::optional<WrittenPage> page = writtenPageAt(file, at)) {
        if (page->granule != 0)
            return at;
        at = page->end;
    }
    return 0;
}

bool refreshPageChecksum(OutputFile& file, std::uint64_t offset)
{
    std::uint64_t at = 0;
    while (const std::optional<WrittenPage> page = writtenPageAt(file, at)) {
        if (offset < page->end) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(page->end - page->at));
            if (!file.readAt(page->at, bytes.data(), bytes.size()))
                return false;
            std::memset(bytes.data() + 22, 0, 4);  // the checksum covers the page with its own field as zeros
            std::uint8_t crc[4];
            // libavutil's table for this polynomial gives the checksum byte-swapped: written big-endian, it
            // lands in Ogg's little-endian order (as libavformat's muxer writes it).
            bytes::putBe32(crc, av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, bytes.data(), bytes.size()));
            return file.writeAt(page->at + 22, crc, sizeof crc);
        }
        at = page->end;
    }
    return false;
}

}  // namespace sorvane::output::ogg

// --- What the encoded formats' writer needs of an Ogg Opus file ------------

namespace sorvane::output::ogg {

namespace {

// The tags as Vorbis comments on the stream, the pictures as
// METADATA_BLOCK_PICTURE (FLAC's block, in base64); the encoder first, so
// that the check of a file cut short finds it on the stream's second page.
class OpusRules : public ContainerRules {
public:
    explicit OpusRules(const Tags& tags) : tags_(tags) {}

    // Opus always codes at 48 kHz; its header records the rate the source
    // had, which the encoder takes for its own.
    void encoderOpened(AVCodecContext& encoder, const wav::Format& source) override
    {
        constexpr int kOpusHeadInputRateAt = 12;
        if (encoder.extradata && encoder.extradata_size >= kOpusHeadInputRateAt + 4)
            bytes::putLe32(encoder.extradata + kOpusHeadInputRateAt, source.sampleRate);
    }

    bool beforeHeader(AVFormatContext& container, AVStream& audio, AVDictionary*&) override
    {
        AVDictionary** m = &audio.metadata;
        av_dict_set(m, "ENCODER", encoderMark().c_str(), 0);
        for (const std::string& field : vorbis::commentFields(tags_)) {
            const std::size_t equals = field.find('=');
            av_dict_set(m, field.substr(0, equals).c_str(), field.c_str() + equals + 1, AV_DICT_MULTIKEY);
        }
        for (const Picture& picture : tags_.pictures) {
            const std::vector<std::uint8_t> block = vorbis::pictureBody(picture);
            std::string text(static_cast<std::size_t>(AV_BASE64_SIZE(block.size())), '\0');
            if (av_base64_encode(text.data(), static_cast<int>(text.size()), block.data(), static_cast<int>(block.size())))
                av_dict_set(m, "METADATA_BLOCK_PICTURE", text.c_str(), AV_DICT_MULTIKEY);
        }
        // A fixed stream serial number rather than one read from the system's randomness,
        // which the page's module has no device for; one stream needs no other.
        container.flags |= AVFMT_FLAG_BITEXACT;
        return true;
    }

    bool afterTrailer(OutputFile&, const EncodedLength&) override { return true; }

    AudioOutput::Bytes tagBytes(OutputFile& file) override { return {0, headerPagesEnd(file)}; }

private:
    const Tags& tags_;
};

}  // namespace

std::unique_ptr<ContainerRules> opusRules(const Tags& tags) { return std::make_unique<OpusRules>(tags); }

}  // namespace sorvane::output::ogg
