#include "convert/mp3_copy.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "decode/mpeg_audio.h"
#include "tags/id3v2_writer.h"
#include "platform/platform_file.h"

namespace sorvane {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kId3v1Size = 128;

// Where in `p` a chain of two frames (or a frame that ends the stream) first
// starts, from `from`; `size` when none does.
std::size_t findFrames(const std::uint8_t* p, std::size_t from, std::size_t size, bool atEnd)
{
    for (std::size_t at = from; at + 4 <= size; ++at) {
        const std::size_t length = decode::mpeg::frameLength(p + at, size - at);
        if (length == 0 || length > size - at)
            continue;
        if (length == size - at ? atEnd : decode::mpeg::isFrameHeader(p + at + length, size - at - length))
            return at;
    }
    return size;
}

}  // namespace

Mp3Copy copyMp3Stream(platform::InputFile& in, std::uint64_t offset, const Tags& tags, output::OutputFile& file,
                      const std::function<bool(std::uint64_t done, std::uint64_t total)>& keepGoing)
{
    const std::uint64_t end = in.size();
    const std::uint64_t total = end - std::min(end, offset);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, std::max<std::uint64_t>(total, 1))));
    std::uint64_t at = offset;
    bool started = false, sound = false;
    ConvDetail detail = ConvDetail::None;

    while (at < end) {
        if (!keepGoing(at - offset, total))
            return {ConvOutcome::Cancelled};
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - at));
        const std::optional<std::size_t> got = in.readAt(block.data(), size, at);
        if (!got || *got != size)
            return {ConvOutcome::ReadFailed};
        const bool last = at + size == end;
        const std::uint8_t* data = block.data();

        std::size_t p = 0;
        if (!started) {
            // Whatever comes before the first frames (a tag, padding) is not part of the stream.
            p = findFrames(data, 0, size, last);
            if (p == size) {
                if (!last)
                    return {ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};
                const bool cutShort = size >= 4 && decode::mpeg::frameLength(data, size) > size;
                return {ConvOutcome::NotConvertible,
                        cutShort || decode::mpeg::isFrameHeaderStart(data, size) ? ConvDetail::StreamCutShort
                                                                                 : ConvDetail::NoSound};
            }
            std::vector<std::uint8_t> tag;
            id3::appendTag(tag, tags, id3::Version::V24);
            if (!file.append(tag.data(), tag.size()))
                return {ConvOutcome::WriteFailed};
            started = true;
            at += p;
            continue;  // read again from the first frame
        }

        // Whole frames (and any bytes between them) as they are; a frame
        // running past the block is read again at the start of the next one.
        bool ended = false;
        while (p < size) {
            const std::size_t left = size - p;
            const std::size_t length = decode::mpeg::frameLength(data + p, left);
            if (length > 0 && length <= left) {
                if (length == left && !last)
                    break;
                sound = sound || !decode::mpeg::isInfoFrame(data + p, length);
                p += length;
                continue;
            }
            if (length > left) {
                if (!last)
                    break;
                detail = ConvDetail::EndIncomplete;  // the last frame cut short
                ended = true;
                break;
            }
            // Bytes that are no frame: kept as they are when frames follow, as a decoder skips them.
            const std::size_t next = findFrames(data, p + 1, size, last);
            if (next == size) {
                if (!last) {
                    p = std::max(p + 1, size > 4 ? size - 4 : size);
                    break;
                }
                // An ID3v1 tag ends many MP3 files; the ID3v2 tag already says what it says.
                const bool id3v1 = left == kId3v1Size && std::memcmp(data + p, "TAG", 3) == 0;
                if (!id3v1)
                    detail = ConvDetail::EndIncomplete;
                ended = true;
                break;
            }
            p = next;
        }
        if (p == 0 && !ended)
            return {ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};  // a frame larger than a block
        if (!file.append(data, p))
            return {ConvOutcome::WriteFailed};
        at += p;
        if (ended)
            break;
    }
    if (!started)
        return {ConvOutcome::NotConvertible, ConvDetail::NoSound};
    if (!sound)
        return {ConvOutcome::NotConvertible, ConvDetail::NoSound};
    keepGoing(total, total);
    return {ConvOutcome::Done, detail};
}

}  // namespace sorvane
