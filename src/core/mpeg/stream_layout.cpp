#include "mpeg/stream_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "bytes/endian.h"
#include "mpeg/mpeg_audio.h"
#include "platform/platform_file.h"

namespace sorvane::mpeg {

namespace {

// Far more stretches of stray bytes than a real stream has between frames; a
// file of them is damage, not music, and each would cost its bookkeeping.
constexpr std::size_t kMostGaps = 4096;

// The span of the file read through one buffer, a large block at a time,
// wherever a frame or a header falls across the blocks' edges.
class Window {
public:
    Window(platform::InputFile& file, std::uint64_t end, FrameSink* frames)
        : file_(file), end_(end), buffer_(kSize), frames_(frames)
    {
    }

    // The bytes from `pos` on, at least `need` of them where the span holds
    // that many (`available` says how many there are); none on a read error,
    // or once the frames' taker has said stop.
    const std::uint8_t* at(std::uint64_t pos, std::size_t need, std::size_t& available)
    {
        if (stopped_) {
            available = 0;
            return nullptr;
        }
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(need, end_ - std::min(end_, pos)));
        if (pos < start_ || pos + wanted > start_ + size_) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kSize, end_ - std::min(end_, pos)));
            const std::optional<std::size_t> got = file_.readAt(buffer_.data(), size, pos);
            if (!got || *got != size) {
                failed_ = true;
                available = 0;
                return nullptr;
            }
            start_ = pos;
            size_ = size;
        }
        available = static_cast<std::size_t>(start_ + size_ - pos);
        return buffer_.data() + (pos - start_);
    }

    // Asks the frames' taker whether to go on, every so many bytes searched.
    void searched(std::uint64_t pos)
    {
        constexpr std::uint64_t kAskEvery = 64 << 10;
        if (frames_ && pos % kAskEvery == 0 && !frames_->keepGoing())
            stop();
    }
    // Hands the frame at [pos, pos + length) over; false once stopped.
    bool handOver(std::uint64_t pos, std::size_t length)
    {
        if (!frames_)
            return true;
        std::size_t available = 0;
        const std::uint8_t* frame = at(pos, length, available);
        if (!frame || available < length || !frames_->frame(frame, length) || !frames_->keepGoing())
            stop();
        return !stopped_;
    }
    void dropLast()
    {
        if (frames_)
            frames_->dropLast();
    }

    bool failed() const { return failed_ || stopped_; }
    bool stopped() const { return stopped_; }
    std::uint64_t end() const { return end_; }

private:
    void stop() { stopped_ = true; }

    static constexpr std::size_t kSize = 256 << 10;  // far larger than any frame
    platform::InputFile& file_;
    std::uint64_t end_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t size_ = 0;
    bool failed_ = false;
    FrameSink* frames_;
    bool stopped_ = false;
};

// The length of the whole frame at `pos`: 0 when no frame header is there,
// or the frame runs past the span's end (`cut` is then set).
std::size_t wholeFrameAt(Window& window, std::uint64_t pos, bool& cut)
{
    std::size_t available = 0;
    const std::uint8_t* p = window.at(pos, 4, available);
    const std::size_t length = p ? frameLength(p, available) : 0;
    if (length > window.end() - pos) {
        cut = true;
        return 0;
    }
    return length;
}

// The first position in [from, before) where whole frames go on: a whole
// frame followed by another frame's header, or one that ends the span.
// `before` when there is none; `cut` is set when a frame begins there that
// the span does not hold.
std::uint64_t findFrames(Window& window, std::uint64_t from, std::uint64_t before, bool& cut)
{
    for (std::uint64_t pos = from; pos < before && !window.failed(); ++pos) {
        window.searched(pos);
        const std::size_t length = wholeFrameAt(window, pos, cut);
        if (length == 0)
            continue;
        if (pos + length == window.end())
            return pos;
        std::size_t available = 0;
        const std::uint8_t* next = window.at(pos + length, 4, available);
        if (next && isFrameHeader(next, available))
            return pos;
    }
    return before;
}

// Whether the span ends inside a frame header: the 1 to 3 bytes of one that it holds.
bool endsInHeader(Window& window, std::uint64_t from)
{
    for (std::uint64_t k = 1; k <= 3 && window.end() - from >= k; ++k) {
        std::size_t available = 0;
        const std::uint8_t* p = window.at(window.end() - k, static_cast<std::size_t>(k), available);
        if (p && isFrameHeaderStart(p, static_cast<std::size_t>(k)))
            return true;
    }
    return false;
}

// Whether the span holds nothing but zeros from `from` on: padding.
bool onlyZeros(Window& window, std::uint64_t from)
{
    for (std::uint64_t pos = from; pos < window.end();) {
        std::size_t available = 0;
        const std::uint8_t* p = window.at(pos, 1, available);
        if (!p || std::any_of(p, p + available, [](std::uint8_t b) { return b != 0; }))
            return false;
        pos += available;
    }
    return true;
}

bool readExactly(platform::InputFile& file, std::uint64_t offset, void* data, std::size_t size)
{
    const std::optional<std::size_t> got = file.readAt(data, size, offset);
    return got && *got == size;
}

bool bytesAre(platform::InputFile& file, std::uint64_t offset, std::string_view text)
{
    char bytes[16] = {};
    return text.size() <= sizeof bytes && readExactly(file, offset, bytes, text.size()) &&
           std::memcmp(bytes, text.data(), text.size()) == 0;
}

// The size of the ID3v2 tag at `offset`, with its header and any footer; 0 for none.
std::uint64_t id3v2Size(platform::InputFile& file, std::uint64_t offset, std::uint64_t end)
{
    std::uint8_t header[10];
    if (end - offset < sizeof header || !readExactly(file, offset, header, sizeof header) ||
        std::memcmp(header, "ID3", 3) != 0 || (header[6] | header[7] | header[8] | header[9]) & 0x80)
        return 0;
    const std::uint64_t body = std::uint64_t(header[6]) << 21 | std::uint64_t(header[7]) << 14 |
                               std::uint64_t(header[8]) << 7 | header[9];
    return std::min(end - offset, 10 + body + ((header[5] & 0x10) ? 10 : 0));
}

// An APEv2 tag that ends at `end`: its size with its header, if any; 0 for none.
std::uint64_t apeTagBefore(platform::InputFile& file, std::uint64_t begin, std::uint64_t end)
{
    constexpr std::uint64_t kFooter = 32;
    std::uint8_t footer[kFooter];
    if (end - begin < kFooter || !readExactly(file, end - kFooter, footer, sizeof footer) ||
        std::memcmp(footer, "APETAGEX", 8) != 0)
        return 0;
    const std::uint64_t size = bytes::le32(footer + 12);  // items and footer
    const bool header = bytes::le32(footer + 20) & 0x80000000u;
    const std::uint64_t total = size + (header ? kFooter : 0);
    return size >= kFooter && total <= end - begin ? total : 0;
}

// A Lyrics3 tag (version 2, its size given; or 1, found by its start) that ends at `end`; 0 for none.
std::uint64_t lyrics3Before(platform::InputFile& file, std::uint64_t begin, std::uint64_t end)
{
    constexpr std::string_view kBegin = "LYRICSBEGIN";
    if (end - begin >= 15 + kBegin.size() && bytesAre(file, end - 9, "LYRICS200")) {
        char digits[6];
        if (!readExactly(file, end - 15, digits, sizeof digits) ||
            !std::all_of(std::begin(digits), std::end(digits), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        std::uint64_t size = 0;
        for (char c : digits)
            size = size * 10 + static_cast<std::uint64_t>(c - '0');
        const std::uint64_t total = size + 15;
        return total <= end - begin && bytesAre(file, end - total, kBegin) ? total : 0;
    }
    if (end - begin >= 9 + kBegin.size() && bytesAre(file, end - 9, "LYRICSEND")) {
        constexpr std::uint64_t kMostLyrics = 5100;  // version 1's limit
        const std::uint64_t from = end - std::min(end - begin, kMostLyrics + kBegin.size() + 9);
        std::vector<char> text(static_cast<std::size_t>(end - 9 - from));
        if (!readExactly(file, from, text.data(), text.size()))
            return 0;
        const std::string_view view(text.data(), text.size());
        const std::size_t found = view.rfind(kBegin);
        return found == std::string_view::npos ? 0 : end - (from + found);
    }
    return 0;
}

}  // namespace

std::uint64_t trailingTagsStart(platform::InputFile& file, std::uint64_t begin, std::uint64_t end)
{
    bool id3v1 = false;
    for (;;) {
        constexpr std::uint64_t kId3v1 = 128, kExtended = 227;
        if (!id3v1 && end - begin >= kId3v1 && bytesAre(file, end - kId3v1, "TAG")) {
            id3v1 = true;
            end -= kId3v1;
            if (end - begin >= kExtended && bytesAre(file, end - kExtended, "TAG+"))
                end -= kExtended;
            continue;
        }
        if (const std::uint64_t ape = apeTagBefore(file, begin, end)) {
            end -= ape;
            continue;
        }
        if (const std::uint64_t lyrics = lyrics3Before(file, begin, end)) {
            end -= lyrics;
            continue;
        }
        return end;
    }
}

StreamLayout scanStream(platform::InputFile& file, std::uint64_t begin, std::uint64_t end, FrameSink* frames)
{
    StreamLayout layout;
    end = std::max(begin, std::min(end, file.size()));
    layout.trailingTags = trailingTagsStart(file, begin, end);
    Window window(file, layout.trailingTags, frames);
    auto failed = [&](StreamLayout::Problem problem) {
        layout.problem = window.stopped()  ? StreamLayout::Problem::Stopped
                         : window.failed() ? StreamLayout::Problem::ReadFailed
                                           : problem;
        return layout;
    };

    bool cut = false;
    std::uint64_t pos = findFrames(window, begin + id3v2Size(file, begin, window.end()), window.end(), cut);
    if (window.failed() || pos == window.end()) {
        layout.endCutShort = cut || endsInHeader(window, begin);
        return failed(layout.endCutShort || onlyZeros(window, begin + id3v2Size(file, begin, window.end()))
                          ? StreamLayout::Problem::NoWholeFrame
                          : StreamLayout::Problem::NotMpegAudio);
    }
    layout.sound.begin = pos;
    for (;;) {
        // Every frame before this one is whole and followed by another frame or a gap already found.
        bool ignored = false;
        const std::size_t length = wholeFrameAt(window, pos, ignored);
        if (!window.handOver(pos, length))
            return failed(StreamLayout::Problem::Stopped);
        if (pos == layout.sound.begin) {
            std::size_t available = 0;
            const std::uint8_t* frame = window.at(pos, length, available);
            if (!frame)
                return failed(StreamLayout::Problem::ReadFailed);
            if (isInfoFrame(frame, length))
                layout.infoFrame = {pos, pos + length};
            layout.secondsPerFrame = frameSeconds(frame, length);
        }
        layout.soundFrames += layout.infoFrame.begin != pos || layout.infoFrame.size() == 0;

        const std::uint64_t next = pos + length;
        if (next == window.end()) {
            layout.sound.end = next;
            break;
        }
        if (wholeFrameAt(window, next, ignored) > 0) {
            pos = next;
            continue;
        }
        // No whole frame follows: either this one was cut short and the
        // stream goes on inside it (two streams joined, a stretch lost), or
        // stray bytes follow it, up to more frames or to the end. A frame
        // cut short is left out as damage: the sound goes on after it.
        if (const std::uint64_t inside = findFrames(window, pos + 1, next, ignored); inside < next) {
            layout.soundFrames -= layout.infoFrame.begin != pos || layout.infoFrame.size() == 0;
            ++layout.damagedFrames;
            window.dropLast();
            if (pos == layout.sound.begin) {
                layout.sound.begin = inside;  // the sound begins after it
                layout.infoFrame = {};
            } else if (!layout.gaps.empty() && layout.gaps.back().end == pos) {
                layout.gaps.back().end = inside;  // one stretch with the stray bytes before it
            } else {
                layout.gaps.push_back({pos, inside});
                if (layout.gaps.size() > kMostGaps)
                    return failed(StreamLayout::Problem::TooDamaged);
            }
            pos = inside;
            continue;
        }
        cut = false;
        const std::uint64_t resumed = findFrames(window, next, window.end(), cut);
        if (window.failed())
            return failed(StreamLayout::Problem::ReadFailed);
        if (resumed == window.end()) {
            layout.sound.end = next;
            layout.endCutShort = cut || endsInHeader(window, next);
            break;
        }
        layout.gaps.push_back({next, resumed});
        if (layout.gaps.size() > kMostGaps)
            return failed(StreamLayout::Problem::TooDamaged);
        pos = resumed;
    }
    if (window.failed())
        return failed(StreamLayout::Problem::ReadFailed);
    return layout;
}

}  // namespace sorvane::mpeg
