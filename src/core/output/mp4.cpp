#include "output/mp4.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "bytes/endian.h"
#include "libav/handles.h"
#include "output/mark.h"
#include "platform/platform_file.h"
#include "tags/image_shape.h"

namespace sorvane::output::mp4 {

namespace {

using Bytes = std::vector<std::uint8_t>;
using bytes::appendBe32;
using bytes::be32;
using bytes::be64;
using bytes::putBe32;
using bytes::putBe64;

Bytes box(std::string_view type, const Bytes& body)
{
    Bytes out;
    appendBe32(out, 8 + body.size());
    bytes::appendText(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The boxes that hold others, down to the chunk offset tables.
bool isTrackContainer(std::string_view type)
{
    return type == "trak" || type == "mdia" || type == "minf" || type == "stbl";
}

// A box inside the index: where it starts, its size and its type.
struct Box {
    std::size_t at = 0, size = 0;
    bool is(const Bytes& moov, std::string_view type) const { return std::memcmp(moov.data() + at + 4, type.data(), 4) == 0; }
};

// The boxes from `from` to `to` in `moov`; empty when their sizes do not tile the range.
std::vector<Box> children(const Bytes& moov, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from < to) {
        if (to - from < 8)
            return {};
        const std::size_t size = be32(moov.data() + from);
        if (size < 8 || size > to - from)
            return {};
        boxes.push_back({from, size});
        from += size;
    }
    return boxes;
}

// Adds `delta` to every chunk offset of every track; false when one in a
// table of 32-bit offsets would not fit them, or a table is malformed.
bool moveChunkOffsets(Bytes& moov, std::size_t from, std::size_t to, std::uint64_t delta)
{
    for (const Box& child : children(moov, from, to)) {
        const std::string_view type(reinterpret_cast<const char*>(moov.data() + child.at + 4), 4);
        if (isTrackContainer(type)) {
            if (!moveChunkOffsets(moov, child.at + 8, child.at + child.size, delta))
                return false;
        } else if (type == "stco" || type == "co64") {
            const bool wide = type == "co64";
            const std::size_t entrySize = wide ? 8 : 4;
            if (child.size < 16)
                return false;
            const std::uint64_t count = be32(moov.data() + child.at + 12);
            if (count > (child.size - 16) / entrySize)
                return false;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* entry = moov.data() + child.at + 16 + i * entrySize;
                if (wide) {
                    putBe64(entry, be64(entry) + delta);
                } else {
                    const std::uint64_t moved = be32(entry) + delta;
                    if (moved > 0xFFFFFFFF)
                        return false;
                    putBe32(entry, moved);
                }
            }
        }
    }
    return true;
}

// The boxes from `from` to `to` again, every table of 32-bit chunk offsets
// (stco) as one of 64-bit offsets (co64), the boxes that hold them grown to match.
Bytes widenedChunkOffsets(const Bytes& moov, std::size_t from, std::size_t to)
{
    Bytes out;
    for (const Box& child : children(moov, from, to)) {
        const std::string_view type(reinterpret_cast<const char*>(moov.data() + child.at + 4), 4);
        if (isTrackContainer(type)) {
            out.resize(out.size() + 8);
            std::memcpy(out.data() + out.size() - 8, moov.data() + child.at, 8);
            const std::size_t sizeAt = out.size() - 8;
            const Bytes inner = widenedChunkOffsets(moov, child.at + 8, child.at + child.size);
            out.insert(out.end(), inner.begin(), inner.end());
            putBe32(out.data() + sizeAt, 8 + inner.size());
        } else if (type == "stco" && child.size >= 16) {
            const std::uint64_t count = std::min<std::uint64_t>(be32(moov.data() + child.at + 12), (child.size - 16) / 4);
            appendBe32(out, 16 + 8 * count);
            bytes::appendText(out, "co64");
            out.insert(out.end(), moov.begin() + static_cast<std::ptrdiff_t>(child.at + 8),
                       moov.begin() + static_cast<std::ptrdiff_t>(child.at + 12));  // version and flags
            appendBe32(out, count);
            for (std::size_t i = 0; i < count; ++i)
                bytes::appendBe64(out, be32(moov.data() + child.at + 16 + i * 4));
        } else {
            out.insert(out.end(), moov.begin() + static_cast<std::ptrdiff_t>(child.at),
                       moov.begin() + static_cast<std::ptrdiff_t>(child.at + child.size));
        }
    }
    return out;
}

// Where moov/udta/meta/ilst ends, and the boxes that hold it (whose sizes
// grow with it); none when the index has no such list.
bool findTagList(const Bytes& moov, std::size_t& listEnd, std::vector<std::size_t>& holders)
{
    const std::string_view path[] = {"udta", "meta", "ilst"};
    std::size_t from = 8, to = moov.size();
    holders = {0};
    for (const std::string_view type : path) {
        const std::vector<Box> boxes = children(moov, from, to);
        const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.is(moov, type); });
        if (found == boxes.end())
            return false;
        holders.push_back(found->at);
        from = found->at + 8 + (type == "meta" ? 4 : 0);  // meta is a full box: a version and flags first
        to = found->at + found->size;
    }
    listEnd = to;
    return true;
}

}  // namespace

std::vector<std::uint8_t> freeformItem(const std::string& name, const std::string& value)
{
    auto fullBox = [](std::string_view type, std::uint32_t flags, std::string_view text) {
        Bytes body;
        appendBe32(body, flags);
        if (type == "data")
            appendBe32(body, 0);  // the locale
        body.insert(body.end(), text.begin(), text.end());
        return box(type, body);
    };
    Bytes body = fullBox("mean", 0, "com.apple.iTunes");
    const Bytes nameBox = fullBox("name", 0, name);
    const Bytes dataBox = fullBox("data", 1, value);  // 1: UTF-8 text
    body.insert(body.end(), nameBox.begin(), nameBox.end());
    body.insert(body.end(), dataBox.begin(), dataBox.end());
    return box("----", body);
}

std::string itunSmpb(std::uint32_t delay, std::uint32_t padding, std::uint64_t samples)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  " 00000000 %08" PRIX32 " %08" PRIX32 " %016" PRIX64
                  " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
                  delay, padding, samples);
    return text;
}

std::optional<std::vector<std::uint8_t>> indexInFront(std::vector<std::uint8_t> moov)
{
    if (moov.size() < 8)
        return std::nullopt;
    Bytes moved = moov;
    if (moveChunkOffsets(moved, 8, moved.size(), moved.size()))
        return moved;
    // A 32-bit offset would pass 4 GiB: the tables take 64-bit ones, which
    // makes the index, and so the move, larger.
    const Bytes inner = widenedChunkOffsets(moov, 8, moov.size());
    moved.assign(moov.begin(), moov.begin() + 8);
    moved.insert(moved.end(), inner.begin(), inner.end());
    putBe32(moved.data(), moved.size());
    if (!moveChunkOffsets(moved, 8, moved.size(), moved.size()))
        return std::nullopt;
    return moved;
}

std::uint64_t frontBoxesEnd(OutputFile& file)
{
    std::uint64_t at = 0;
    std::uint8_t header[8];
    while (at + 8 <= file.size() && file.readAt(at, header, sizeof header)) {
        if (std::memcmp(header + 4, "mdat", 4) == 0)
            return at;
        const std::uint32_t size = be32(header);
        if (size < 8)
            return 0;  // a box to the file's end, or of a 64-bit size: not ahead of the samples
        at += size;
    }
    return 0;
}

bool moveIndexToFront(OutputFile& file, const std::vector<std::uint8_t>& items)
{
    // The top level: ftyp first, moov last.
    std::uint64_t at = 0, ftypEnd = 0, moovAt = 0, moovSize = 0;
    std::uint8_t head[16];
    while (at < file.size()) {
        if (file.size() - at < 8 || !file.readAt(at, head, 8))
            return false;
        std::uint64_t size = be32(head);
        if (size == 1) {
            if (!file.readAt(at + 8, head + 8, 8))
                return false;
            size = be64(head + 8);
        }
        if (size < 8 || size > file.size() - at)
            return false;
        if (at == 0 && std::memcmp(head + 4, "ftyp", 4) == 0)
            ftypEnd = size;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = size;
        }
        at += size;
    }
    if (ftypEnd == 0 || moovAt == 0 || moovAt + moovSize != file.size() || moovSize > (256u << 20))
        return false;

    Bytes moov(static_cast<std::size_t>(moovSize));
    if (!file.readAt(moovAt, moov.data(), moov.size()))
        return false;
    if (!items.empty()) {
        std::size_t listEnd = 0;
        std::vector<std::size_t> holders;
        if (!findTagList(moov, listEnd, holders))
            return false;
        moov.insert(moov.begin() + static_cast<std::ptrdiff_t>(listEnd), items.begin(), items.end());
        for (const std::size_t holder : holders)
            putBe32(moov.data() + holder, be32(moov.data() + holder) + items.size());
    }
    const std::optional<Bytes> moved = indexInFront(std::move(moov));
    if (!moved)
        return false;
    moov = *moved;
    const std::uint64_t shift = moov.size();

    // The file grows by what was added; the samples move up by the whole index, which goes before them.
    const std::vector<std::uint8_t> growth(moov.size() - static_cast<std::size_t>(moovSize));
    if (!growth.empty() && !file.append(growth.data(), growth.size()))
        return false;
    return file.insertAt(ftypEnd, moovAt, moov.data(), static_cast<std::size_t>(shift));
}

namespace {

bool readExactly(platform::InputFile& file, std::uint64_t offset, void* data, std::size_t size)
{
    const std::optional<std::size_t> got = file.readAt(data, size, offset);
    return got && *got == size;
}

// The value of the index's encoder item (moov/udta/meta/ilst/\251too/data), if it has one.
std::optional<std::string_view> encoderItem(const Bytes& moov)
{
    std::size_t listEnd = 0;
    std::vector<std::size_t> holders;
    if (!findTagList(moov, listEnd, holders))
        return std::nullopt;
    const std::size_t list = holders.back();
    for (const Box& item : children(moov, list + 8, listEnd)) {
        if (std::memcmp(moov.data() + item.at + 4, "\251too", 4) != 0)
            continue;
        for (const Box& data : children(moov, item.at + 8, item.at + item.size))
            if (std::memcmp(moov.data() + data.at + 4, "data", 4) == 0 && data.size >= 16)
                return std::string_view(reinterpret_cast<const char*>(moov.data() + data.at + 16), data.size - 16);
    }
    return std::nullopt;
}

}  // namespace

bool isIncomplete(platform::InputFile& file)
{
    // Sorvane's files begin ftyp, moov; the index holds the mark.
    constexpr std::uint64_t kLargestIndex = 64 << 20;  // a cover of many MiB; far beyond that, not ours
    std::uint8_t head[16];
    std::uint64_t at = 0;
    bool whole = true, marked = false, indexSeen = false;
    while (at < file.size()) {
        if (file.size() - at < 8 || !readExactly(file, at, head, 8)) {
            whole = false;
            break;
        }
        std::uint64_t size = be32(head);
        if (size == 1) {
            if (!readExactly(file, at + 8, head + 8, 8)) {
                whole = false;
                break;
            }
            size = be64(head + 8);
        }
        if (at == 0 && std::memcmp(head + 4, "ftyp", 4) != 0)
            return false;  // no MPEG-4 file: its owner's
        if (size < 8 || size > file.size() - at) {
            whole = false;  // a box that the file does not hold
            break;
        }
        if (std::memcmp(head + 4, "moov", 4) == 0 && !indexSeen) {
            indexSeen = true;
            if (size <= kLargestIndex) {
                Bytes moov(static_cast<std::size_t>(size));
                if (!readExactly(file, at, moov.data(), moov.size()))
                    return false;
                const std::optional<std::string_view> encoder = encoderItem(moov);
                marked = encoder && isEncoderMark(*encoder);
            }
        }
        at += size;
    }
    return marked && !(whole && indexSeen);
}

}  // namespace sorvane::output::mp4

// --- What the encoded formats' writer needs of an MPEG-4 file ---------------

namespace sorvane::output::mp4 {

namespace {

// Apple's own tags in the muxer's metadata; the pictures (JPEG and PNG) as
// cover art ("covr"), each a stream of one picture, written after the
// header. The index moved in front at the end, with the named texts (the
// loudness values) as freeform items and, for AAC, its priming and padding
// as Apple's apps read them (iTunSMPB); the edit list says the same to others.
class AppleRules : public ContainerRules {
public:
    AppleRules(const Tags& tags, bool aac) : tags_(tags), aac_(aac) {}

    bool beforeHeader(AVFormatContext& container, AVStream& audio, AVDictionary*& options) override
    {
        AVDictionary** m = &container.metadata;
        const std::pair<const char*, const std::string*> fields[] = {
            {"title", &tags_.title},   {"artist", &tags_.artist}, {"album", &tags_.album},
            {"album_artist", &tags_.albumArtist}, {"track", &tags_.track}, {"disc", &tags_.disc},
            {"date", &tags_.year},     {"genre", &tags_.genre},   {"comment", &tags_.comment},
        };
        for (const auto& [key, value] : fields)
            if (!value->empty())
                av_dict_set(m, key, value->c_str(), 0);
        av_dict_set(m, "encoding_tool", encoderMark().c_str(), 0);
        for (const Picture& picture : tags_.pictures) {
            const AVCodecID codec = picture.mimeType == "image/png"                                   ? AV_CODEC_ID_PNG
                                    : picture.mimeType == "image/jpeg" || picture.mimeType == "image/jpg" ? AV_CODEC_ID_MJPEG
                                                                                                          : AV_CODEC_ID_NONE;
            if (codec == AV_CODEC_ID_NONE || picture.data.empty())
                continue;  // cover art is JPEG or PNG only
            AVStream* stream = avformat_new_stream(&container, nullptr);
            if (!stream)
                continue;
            const ImageShape shape = imageShapeOf(picture.data);
            stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            stream->codecpar->codec_id = codec;
            stream->codecpar->width = shape.width ? static_cast<int>(shape.width) : 1;
            stream->codecpar->height = shape.height ? static_cast<int>(shape.height) : 1;
            stream->disposition = AV_DISPOSITION_ATTACHED_PIC;
            pictureStreams_.push_back(stream);
            pictures_.push_back(&picture);
        }
        // The edit list's length in samples, not in milliseconds: exactly the source's.
        av_dict_set_int(&options, "movie_timescale", audio.codecpar->sample_rate, 0);
        return true;
    }

    bool afterHeader(AVFormatContext& container) override
    {
        for (std::size_t i = 0; i < pictureStreams_.size(); ++i) {
            libav::PacketPtr packet(av_packet_alloc());
            const std::vector<std::uint8_t>& data = pictures_[i]->data;
            if (!packet || av_new_packet(packet.get(), static_cast<int>(data.size())) < 0)
                return false;
            std::memcpy(packet->data, data.data(), data.size());
            packet->stream_index = pictureStreams_[i]->index;
            packet->flags |= AV_PKT_FLAG_KEY;
            if (av_write_frame(&container, packet.get()) < 0)
                return false;
        }
        return true;
    }

    bool afterTrailer(OutputFile& file, const EncodedLength& length) override
    {
        std::vector<std::uint8_t> items;
        if (aac_) {
            const std::uint64_t padding = length.coded - std::min(length.coded, length.delay + length.frames);
            items = freeformItem("iTunSMPB", itunSmpb(static_cast<std::uint32_t>(length.delay),
                                                      static_cast<std::uint32_t>(padding), length.frames));
        }
        for (const NamedText& text : tags_.namedTexts) {
            const std::vector<std::uint8_t> item = freeformItem(text.name, text.value);
            items.insert(items.end(), item.begin(), item.end());
        }
        return moveIndexToFront(file, items);
    }

    AudioOutput::Bytes tagBytes(OutputFile& file) override { return {0, frontBoxesEnd(file)}; }

private:
    const Tags& tags_;
    bool aac_;
    std::vector<AVStream*> pictureStreams_;
    std::vector<const Picture*> pictures_;
};

}  // namespace

std::unique_ptr<ContainerRules> appleLosslessRules(const Tags& tags) { return std::make_unique<AppleRules>(tags, false); }
std::unique_ptr<ContainerRules> aacRules(const Tags& tags) { return std::make_unique<AppleRules>(tags, true); }

}  // namespace sorvane::output::mp4
