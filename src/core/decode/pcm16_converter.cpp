#include "decode/pcm16_converter.h"

#include <bit>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace sorvane::decode {

// The converter writes the machine's own 16-bit samples, which WAV files
// want little-endian.
static_assert(std::endian::native == std::endian::little);

Pcm16Converter::~Pcm16Converter() { swr_free(&swr_); }

bool Pcm16Converter::convert(const AVFrame& frame, std::vector<std::uint8_t>& out)
{
    const int channels = frame.ch_layout.nb_channels;
    if (!swr_) {
        if (channels <= 0 || frame.sample_rate <= 0)
            return false;
        // Same layout and rate on both sides: only the sample format and the
        // interleaving change (libswresample clips float samples to 16 bits).
        // The library takes the layout by a pointer to non-const: a copy.
        AVChannelLayout layout{};
        if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0)
            return false;
        const int set = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, frame.sample_rate, &layout,
                                            static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                            nullptr);
        av_channel_layout_uninit(&layout);
        if (set < 0 || swr_init(swr_) < 0)
            return false;
        format_ = frame.format;
        sampleRate_ = frame.sample_rate;
        channels_ = channels;
    } else if (frame.format != format_ || frame.sample_rate != sampleRate_ || channels != channels_) {
        return false;
    }
    out.resize(static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels) * 2);
    std::uint8_t* planes[] = {out.data()};
    const int converted = swr_convert(swr_, planes, frame.nb_samples,
                                      const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    if (converted < 0)
        return false;
    out.resize(static_cast<std::size_t>(converted) * static_cast<std::size_t>(channels) * 2);
    return true;
}

}  // namespace sorvane::decode
