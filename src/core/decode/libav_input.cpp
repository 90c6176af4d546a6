/*
 * Shows libavformat part of a file, with chosen ranges cut out, through custom read and seek
 * callbacks. open() sets the bounds and ranges, then hands over an AVIOContext whose callbacks
 * share position_, an offset in the joined bytes and not in the file. fileOffsetOf() turns it into
 * a file offset for each read, while size() gives both callbacks their limit.
 */
#include "decode/libav_input.h"

#include <algorithm>
#include <utility>

extern "C" {
#include <libavutil/mem.h>
}

#include "libav/handles.h"
#include "platform/platform_file.h"

namespace sorvane::decode {

namespace {
constexpr int kIoBufferSize = 64 * 1024;
}  // namespace

void LibavInput::AvioDeleter::operator()(AVIOContext* io) const
{
    // libavformat may have replaced the buffer it was given, so the context's current one is freed
    // here; avio_context_free does not free it.
    if (io)
        av_freep(&io->buffer);
    avio_context_free(&io);
}

LibavInput::LibavInput(platform::InputFile& input, std::uint64_t base) : input_(input), base_(base) {}

LibavInput::~LibavInput() = default;

std::uint64_t LibavInput::size() const
{
    const std::uint64_t end = std::min(input_.size(), end_);
    const std::uint64_t span = end - std::min(end, base_);
    return span - std::min(span, leftOutBytes_);
}

// Pushes the offset past each range that begins at or before it. With base 100 and bytes 200 to
// 210 left out, position 80 is byte 180 with a run of 20, and position 100 is byte 210.
std::uint64_t LibavInput::fileOffsetOf(std::uint64_t position, std::uint64_t& runLeft) const
{
    std::uint64_t at = base_ + position;
    for (const mpeg::ByteRange& range : leftOut_) {
        if (at < range.begin) {
            runLeft = range.begin - at;
            return at;
        }
        at += range.size();
    }
    runLeft = UINT64_MAX;
    return at;
}

LibavInput::Opened LibavInput::open(const char* name, std::uint64_t base, std::uint64_t end,
                                    std::vector<mpeg::ByteRange> leftOut)
{
    // The format context reads through io_, so it is closed first.
    format_.reset();
    io_.reset();
    base_ = base;
    end_ = end;
    leftOut_ = std::move(leftOut);
    leftOutBytes_ = 0;
    for (const mpeg::ByteRange& range : leftOut_)
        leftOutBytes_ += range.size();
    position_ = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return Opened::Refused;
    io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, this, &LibavInput::read, nullptr, &LibavInput::seek));
    if (!io_) {
        av_free(buffer);
        return Opened::Refused;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return Opened::Refused;
    opened->pb = io_.get();
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&opened, nullptr, av_find_input_format(name), nullptr) < 0)
        return failed_ ? Opened::ReadFailed : Opened::Refused;
    format_.reset(opened);
    return format_->nb_streams == 1 ? Opened::Ok : Opened::Refused;
}

int LibavInput::read(void* opaque, std::uint8_t* buffer, int size)
{
    auto& self = *static_cast<LibavInput*>(opaque);
    std::uint64_t run = 0;
    const std::uint64_t at = self.fileOffsetOf(self.position_, run);
    // A read stops where the next left-out range begins; at or past the end this is 0.
    const std::uint64_t left = std::min(run, self.size() - std::min(self.size(), self.position_));
    auto n = self.input_.readAt(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), left)), at);
    if (!n) {
        self.failed_ = true;
        return AVERROR(EIO);
    }
    if (*n == 0)
        return AVERROR_EOF;
    self.position_ += *n;
    return static_cast<int>(*n);
}

std::int64_t LibavInput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto& self = *static_cast<LibavInput*>(opaque);
    return libav::seekWithin(self.position_, self.size(), offset, whence);
}

}  // namespace sorvane::decode
