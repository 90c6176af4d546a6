// libavcodec's objects owned as the rest of the program owns memory: freed by
// their own functions when the owner goes; the libraries' log kept quiet; and
// the seek of a reader libavformat reads through. Shared by the decoders, the
// FLAC encoder and the check of written files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace sorvane::libav {

struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The libraries report damaged frames and odd input on standard error; the
// outcome already says so, in the program's own words.
inline void silenceLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// An AVIOContext seek over `size` bytes read from `position`: moves `position`
// and returns it, or the size for AVSEEK_SIZE, or AVERROR(EINVAL).
inline std::int64_t seekWithin(std::uint64_t& position, std::uint64_t size, std::int64_t offset, int whence)
{
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return static_cast<std::int64_t>(size);
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(position) + offset; break;
    case SEEK_END: target = static_cast<std::int64_t>(size) + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    position = static_cast<std::uint64_t>(target);
    return target;
}

}  // namespace sorvane::libav
