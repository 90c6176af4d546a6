#include "output/mp3.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

extern "C" {
#include <libavutil/crc.h>
}

#include "bytes/endian.h"
#include "mpeg/mpeg_audio.h"
#include "mpeg/stream_layout.h"
#include "output/mark.h"
#include "platform/platform_file.h"
#include "tags/id3v2_writer.h"

namespace sorvane::output::mp3 {

namespace {

// The private frame's owner: the program's application id.
constexpr std::string_view kOwner = "org.sorvane.Sorvane";
constexpr std::size_t kLengthSize = 8;

// Where in an Info frame the LAME extension keeps what it keeps, from the
// "Xing" or "Info" tag, as libavformat's muxer writes it (every field present).
constexpr std::size_t kEncoderAt = 120;   // "LAME3.100", "Lavc59.37"
constexpr std::size_t kPaddingAt = 141;   // 12 bits of delay, 12 of padding
constexpr std::size_t kTagCrcAt = 154;    // CRC-16 of the frame's first 190 bytes
constexpr std::size_t kCrcCovers = 190;

bool readExactly(platform::InputFile& file, std::uint64_t offset, void* data, std::size_t size)
{
    const std::optional<std::size_t> got = file.readAt(data, size, offset);
    return got && *got == size;
}

std::uint32_t synchsafe(const std::uint8_t* p)
{
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 | std::uint32_t(p[2] & 0x7F) << 7 |
           (p[3] & 0x7F);
}

}  // namespace

FrontTag frontTag(const Tags& tags)
{
    FrontTag tag;
    id3::OwnFrames own{encoderMark(), std::string(kOwner), std::vector<std::uint8_t>(kLengthSize)};
    tag.lengthAt = id3::appendTag(tag.bytes, tags, id3::Version::V24, own);
    return tag;
}

bool recordFramesLength(OutputFile& file, const FrontTag& tag)
{
    std::uint8_t length[kLengthSize];
    bytes::putBe64(length, file.size() - tag.bytes.size());
    return file.writeAt(tag.lengthAt, length, sizeof length);
}

bool setEndPadding(OutputFile& file, std::uint64_t infoAt, std::uint32_t padding)
{
    std::uint8_t frame[512] = {};
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof frame, file.size() - infoAt));
    if (!file.readAt(infoAt, frame, size))
        return false;
    const std::size_t tagAt = mpeg::infoTagOffset(frame, size);
    const auto encoder = [&](const char* name) { return std::memcmp(frame + tagAt + kEncoderAt, name, 4) == 0; };
    if (tagAt == 0 || tagAt + kTagCrcAt + 2 > size || !(encoder("LAME") || encoder("Lavf") || encoder("Lavc")))
        return true;  // no LAME extension to put right
    const std::uint32_t delay = bytes::be24(frame + tagAt + kPaddingAt) >> 12;
    bytes::putBe(frame + tagAt + kPaddingAt, std::uint64_t{delay} << 12 | std::min<std::uint32_t>(padding, 0xFFF), 3);
    const auto crc = static_cast<std::uint16_t>(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, frame, kCrcCovers));
    bytes::putBe(frame + tagAt + kTagCrcAt, crc, 2);
    return file.writeAt(infoAt, frame, tagAt + kTagCrcAt + 2);
}

bool isIncomplete(platform::InputFile& file)
{
    std::uint8_t header[10];
    if (!readExactly(file, 0, header, sizeof header) || std::memcmp(header, "ID3", 3) != 0 ||
        (header[3] != 3 && header[3] != 4) || (header[5] & 0x80))
        return false;  // no tag, or one of another writer's kinds: not Sorvane's
    const bool v24 = header[3] == 4;
    const std::uint64_t tagEnd = 10 + std::uint64_t{synchsafe(header + 6)} + ((header[5] & 0x10) ? 10 : 0);
    std::uint64_t at = 10;
    if (header[5] & 0x40) {  // an extended header: its size counts itself in 2.4, not in 2.3
        std::uint8_t extended[4];
        if (!readExactly(file, at, extended, sizeof extended))
            return false;
        at += v24 ? synchsafe(extended) : 4 + bytes::be32(extended);
    }
    bool marked = false;
    std::optional<std::uint64_t> recorded;
    const std::uint64_t framesEnd = std::min(tagEnd, file.size());
    while (at + 10 <= framesEnd) {
        std::uint8_t frame[10];
        if (!readExactly(file, at, frame, sizeof frame) || frame[0] == 0)
            break;  // padding, or the tag's end
        const std::uint64_t size = v24 ? synchsafe(frame + 4) : bytes::be32(frame + 4);
        std::uint8_t body[64] = {};
        const auto got = static_cast<std::size_t>(std::min<std::uint64_t>({size, sizeof body, framesEnd - at - 10}));
        if (!readExactly(file, at + 10, body, got))
            break;
        if (std::memcmp(frame, "TSSE", 4) == 0 && got > 1 && (body[0] == 0 || body[0] == 3))
            marked = marked || isEncoderMark(std::string_view(reinterpret_cast<const char*>(body + 1), got - 1));
        if (std::memcmp(frame, "PRIV", 4) == 0 && size == kOwner.size() + 1 + kLengthSize && got == size &&
            std::memcmp(body, kOwner.data(), kOwner.size()) == 0 && body[kOwner.size()] == 0)
            recorded = bytes::be64(body + kOwner.size() + 1);
        at += 10 + size;
    }
    if (!marked)
        return false;
    if (tagEnd > file.size())
        return true;  // cut inside its own tag
    if (recorded)
        return *recorded == 0 || file.size() - tagEnd < *recorded;
    // A tag that lost the record (a tag editor's): the frames themselves say.
    const mpeg::StreamLayout layout = mpeg::scanStream(file, tagEnd, file.size());
    return !layout.ok() || layout.endCutShort || layout.soundFrames == 0;
}

}  // namespace sorvane::output::mp3

// --- What the encoded formats' writer needs of an MP3 file -----------------

namespace sorvane::output::mp3 {

namespace {

// The front tag is the program's own (ID3v2.4 in UTF-8), written ahead of
// the muxer's bytes, which add the Info frame with the encoder's delay and
// padding; at the end the padding LAME really added goes into that frame,
// and the frames' length into the tag.
class EncodedMp3Rules : public ContainerRules {
public:
    explicit EncodedMp3Rules(const Tags& tags) : tags_(tags) {}

    bool beforeHeader(AVFormatContext& container, AVStream&, AVDictionary*& options) override
    {
        av_dict_set(&options, "id3v2_version", "0", 0);
        tag_ = frontTag(tags_);
        avio_write(container.pb, tag_.bytes.data(), static_cast<int>(tag_.bytes.size()));
        return true;
    }

    bool afterTrailer(OutputFile& file, const EncodedLength& length) override
    {
        return setEndPadding(file, tag_.bytes.size(), endPadding(length)) && recordFramesLength(file, tag_);
    }

    AudioOutput::Bytes tagBytes(OutputFile&) override { return {0, tag_.bytes.size()}; }

private:
    // The samples of padding LAME added after the source's: all it coded but
    // its delay (its own and the decoder's 529) and the source's samples.
    static std::uint32_t endPadding(const EncodedLength& length)
    {
        constexpr std::uint64_t kDecoderDelay = 529;
        const std::uint64_t used = length.delay - std::min(length.delay, kDecoderDelay) + length.frames;
        return static_cast<std::uint32_t>(length.coded - std::min(length.coded, used));
    }

    const Tags& tags_;
    FrontTag tag_;
};

}  // namespace

std::unique_ptr<ContainerRules> encodedRules(const Tags& tags) { return std::make_unique<EncodedMp3Rules>(tags); }

}  // namespace sorvane::output::mp3
