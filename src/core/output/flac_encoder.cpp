/*
 * Cuts interleaved 16-bit samples into blocks of the size libavcodec's FLAC encoder asks for and
 * hands each encoded frame to a callback. open() has to succeed first, as it sets up the codec and
 * the sizes encode() divides by. encode() fills one reused AVFrame across calls and sends it when
 * full; finish() sends the short remainder and flushes. Both go through State::send, which drains
 * the encoder's packets and picks up the final STREAMINFO.
 */
#include "output/flac_encoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "libav/handles.h"

namespace sorvane::flac {

struct Encoder::State {
    libav::CodecPtr codec;
    libav::PacketPtr packet{av_packet_alloc()};
    libav::FramePtr frame{av_frame_alloc()};
    flac::StreamInfo streamInfo{};
    std::size_t bytesPerFrame = 0;    // one sample of every channel
    std::size_t pendingSamples = 0;   // in `frame`, not yet sent
    std::int64_t nextPts = 0;

    // A null `toSend` starts the flush. Packets are drained after each send until the encoder
    // wants more input (EAGAIN) or is flushed (EOF); both count as success.
    bool send(const AVFrame* toSend, const FrameOut& out)
    {
        if (avcodec_send_frame(codec.get(), toSend) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The last packet brings the finished STREAMINFO and no frame.
            std::size_t sideSize = 0;
            if (const std::uint8_t* side = av_packet_get_side_data(packet.get(), AV_PKT_DATA_NEW_EXTRADATA, &sideSize);
                side && sideSize >= streamInfo.size())
                std::memcpy(streamInfo.data(), side, streamInfo.size());
            const bool kept = packet->size == 0 ||
                              out(packet->data, static_cast<std::size_t>(packet->size),
                                  static_cast<std::uint32_t>(packet->duration));
            // Released before `kept` is tested, so a stop from `out` leaves no packet held; the
            // bytes `out` was given end here.
            av_packet_unref(packet.get());
            if (!kept)
                return false;
        }
    }

    bool sendPending(const FrameOut& out)
    {
        if (pendingSamples == 0)
            return true;
        // Below the codec's frame size only for the stream's last block, sent by finish().
        frame->nb_samples = static_cast<int>(pendingSamples);
        frame->pts = nextPts;
        nextPts += static_cast<std::int64_t>(pendingSamples);
        pendingSamples = 0;
        return send(frame.get(), out);
    }
};

Encoder::Encoder() : state_(std::make_unique<State>()) {}

Encoder::~Encoder() = default;

bool Encoder::open(const wav::Format& format, int level)
{
    State& s = *state_;
    libav::silenceLog();
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_FLAC);
    if (!encoder || !s.packet || !s.frame || format.channels == 0 || format.channels > 8)
        return false;
    s.codec.reset(avcodec_alloc_context3(encoder));
    if (!s.codec)
        return false;
    AVCodecContext& c = *s.codec;
    c.sample_fmt = AV_SAMPLE_FMT_S16;
    c.sample_rate = static_cast<int>(format.sampleRate);
    c.time_base = AVRational{1, c.sample_rate};
    // FLAC's own speaker order for the count; the file says so where the
    // channels are placed otherwise (see flac::makeMetadata).
    av_channel_layout_uninit(&c.ch_layout);
    c.ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    c.ch_layout.nb_channels = format.channels;
    c.compression_level = level;
    // A frame size of zero would leave encode() looping without taking a sample.
    if (avcodec_open2(&c, encoder, nullptr) < 0 || c.frame_size <= 0 ||
        c.extradata_size < static_cast<int>(s.streamInfo.size()))
        return false;
    std::memcpy(s.streamInfo.data(), c.extradata, s.streamInfo.size());

    s.bytesPerFrame = format.blockAlign();
    s.frame->format = c.sample_fmt;
    s.frame->sample_rate = c.sample_rate;
    // Sets how much av_frame_get_buffer allocates, so it comes first: room for one full block.
    s.frame->nb_samples = c.frame_size;
    if (av_channel_layout_copy(&s.frame->ch_layout, &c.ch_layout) < 0 || av_frame_get_buffer(s.frame.get(), 0) < 0)
        return false;
    return true;
}

const flac::StreamInfo& Encoder::streamInfo() const { return state_->streamInfo; }

bool Encoder::encode(const std::uint8_t* samples, std::size_t size, const FrameOut& out)
{
    State& s = *state_;
    const auto frameSize = static_cast<std::size_t>(s.codec->frame_size);
    std::size_t left = size / s.bytesPerFrame;
    // With a frame size of 4608, 10000 samples give two full frames and leave 784 pending for the
    // next call or finish().
    while (left > 0) {
        // The encoder may still hold the frame sent last: write into a buffer of its own.
        if (s.pendingSamples == 0 && av_frame_make_writable(s.frame.get()) < 0)
            return false;
        const std::size_t taken = std::min(left, frameSize - s.pendingSamples);
        // The sample format is packed, so all channels lie interleaved in data[0].
        std::memcpy(s.frame->data[0] + s.pendingSamples * s.bytesPerFrame, samples, taken * s.bytesPerFrame);
        samples += taken * s.bytesPerFrame;
        left -= taken;
        s.pendingSamples += taken;
        if (s.pendingSamples == frameSize && !s.sendPending(out))
            return false;
    }
    return true;
}

bool Encoder::finish(const FrameOut& out)
{
    State& s = *state_;
    // The remainder goes before the null frame: once flushing starts, the encoder takes no more
    // samples.
    return s.sendPending(out) && s.send(nullptr, out);
}

const char* Encoder::vendor() { return LIBAVCODEC_IDENT; }

}  // namespace sorvane::flac
