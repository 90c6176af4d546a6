/*
 * Encodes 16-bit samples with a libavcodec encoder and muxes the packets into the output file
 * through libavformat. Samples go through the resampler into a fifo, leave it in frames of the
 * encoder's size, and come back as packets for mux to write. Where a format's frames stand alone
 * and several threads are given, worker threads encode them in stretches, while the calling thread
 * still muxes the packets in order. The muxer's bytes return through callbacks that write to the
 * file at position_. The calls must come in the order start, write, finish.
 */
#include "output/encoded_output.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "libav/handles.h"
#include "output/container_rules.h"
#include "output/mp3.h"
#include "output/mp4.h"
#include "output/ogg.h"
#include "work/ordered_work.h"

namespace sorvane::output {

namespace {

// How each format is made, and what each quality step means for it: bit
// rates for two channels (scaled by the channel count), LAME's VBR quality;
// whether its frames are whole in themselves (encoded in stretches on
// several threads); and its container's own rules (container_rules.h).
struct Encoding {
    OutputFormat format;
    const char* encoder;
    const char* muxer;
    int sampleRate;  // 0: the source's own
    std::int64_t bitRate[3];
    int vbrQuality[3];
    bool framesStandAlone;
    MakeContainerRules rules;
};

// Not 0, because 0 is a real VBR step, used in the MP3 row.
constexpr int kNoVbr = -1;
// The three values of a row are indexed by the Quality value, so their order must match its order.
// A bit rate of 0 leaves the encoder's own setting.
constexpr Encoding kEncodings[] = {
    {OutputFormat::Alac, "alac", "ipod", 0, {0, 0, 0}, {kNoVbr, kNoVbr, kNoVbr}, true, mp4::appleLosslessRules},
    {OutputFormat::Aac, "aac", "ipod", 0, {160'000, 256'000, 320'000}, {kNoVbr, kNoVbr, kNoVbr}, false, mp4::aacRules},
    {OutputFormat::Mp3, "libmp3lame", "mp3", 0, {0, 0, 0}, {5, 2, 0}, false, mp3::encodedRules},
    {OutputFormat::Opus, "libopus", "ogg", 48000, {96'000, 160'000, 256'000}, {kNoVbr, kNoVbr, kNoVbr}, false, ogg::opusRules},
};

// The format must have a row in the table. WAV and FLAC have none, and makeAudioOutput sends those
// two elsewhere.
const Encoding& encodingOf(OutputFormat format)
{
    return *std::find_if(std::begin(kEncodings), std::end(kEncodings),
                         [&](const Encoding& e) { return e.format == format; });
}

struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct IoDeleter {
    void operator()(AVIOContext* io) const
    {
        // libavformat may have replaced the buffer it was given, so io->buffer is freed, not the
        // pointer openContainer allocated. avio_context_free frees only the context.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct ResamplerDeleter {
    void operator()(SwrContext* swr) const { swr_free(&swr); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct DictionaryOwner {
    AVDictionary* dictionary = nullptr;
    ~DictionaryOwner() { av_dict_free(&dictionary); }
};

// The sample format the encoder takes that loses nothing of 16-bit samples, else its first.
AVSampleFormat sampleFormatFor(const AVCodec* codec)
{
    const AVSampleFormat* formats = codec->sample_fmts;
    // The wanted formats lead the search, not the encoder's list: a list of S32P, S16P gives S16P,
    // although S32P comes first. With FLTP alone neither is found, and the resampler converts to
    // FLTP.
    for (const AVSampleFormat wanted : {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P})
        for (const AVSampleFormat* f = formats; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    return formats ? formats[0] : AV_SAMPLE_FMT_S16;
}

class EncodedOutput : public AudioOutput {
public:
    // A format whose frames depend on earlier ones is held to one thread, whatever the caller asks
    // for. With 8 asked, Alac keeps 8 and Aac gets 1, so openEncoder makes no workers for it.
    EncodedOutput(const Encoding& encoding, Quality quality, OutputFile& file, const Tags& tags, unsigned threads)
        : AudioOutput(file), encoding_(encoding), quality_(static_cast<std::size_t>(quality)), rules_(encoding.rules(tags)), threads_(encoding.framesStandAlone ? threads : 1)
    {
        libav::silenceLog();
    }

    // The trailer is written in the body because it calls back into this object, while io_ and
    // file_ must still be there. The file therefore has to outlive the output.
    ~EncodedOutput() override
    {
        work_.reset();  // its threads done before what they work on goes
        // A muxer whose header went out holds what only its trailer frees.
        if (container_ && headerWritten_ && !trailerWritten_)
            av_write_trailer(container_.get());
    }

    bool start(const wav::Format& format, std::uint64_t) override
    {
        // source_ comes first, as makeEncoder and openResampler read it. The container is opened
        // last because its stream copies the opened encoder's parameters.
        source_ = format;
        if (!openEncoder() || !openResampler())
            return fail(ConvOutcome::NotConvertible, ConvDetail::FormatCannotHold);
        return openContainer();
    }

    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        const auto frames = static_cast<int>(size / source_.blockAlign());
        // Counted before resample, because queue lets through no more than targetFrames, which is
        // worked out from framesIn_. Counted afterwards, the first block would be cut to nothing.
        framesIn_ += static_cast<std::uint64_t>(frames);
        return resample(&samples, frames) && encodeWholeFrames();
    }

    bool finish() override
    {
        // What the resampler still holds, then exactly the source's length at the output's rate.
        if (!resample(nullptr, 0) || !padToLength() || !encodeWholeFrames() || !encodeRest())
            return false;
        // The last stretch may hold fewer than 16 frames. Keeping 0 sends it off and waits for all
        // in hand, so their packets are in the file before the trailer.
        if (work_ && !muxStretches(0))
            return false;
        // Draining brings out the packets the encoder held back. With workers, encoder_ was given
        // no frames, so it has none to give.
        if (!send(nullptr))
            return false;
        // Set before the call, so that the destructor does not try a failed trailer again.
        trailerWritten_ = true;
        if (av_write_trailer(container_.get()) < 0 || file_.failed())
            return failed();
        avio_flush(io_.get());
        if (file_.keepsDigests())
            written_ = packetDigest_.take();
        // A negative padding would turn into a huge unsigned number, hence the max. Each packet
        // counts as frameSize_ samples: 45 packets of 1024 make coded 46080.
        const EncodedLength length{static_cast<std::uint64_t>(std::max(encoder_->initial_padding, 0)),
                                   packets_ * static_cast<std::uint64_t>(frameSize_), framesOut_};
        return keep(rules_->afterTrailer(file_, length));
    }

    std::uint64_t framesWritten() const override { return framesOut_; }

    bool observePackets(PacketObserver& observer) override
    {
        observer_ = &observer;
        return true;
    }
    std::optional<PacketsWritten> packetsWritten() const override { return written_; }

private:
    // encoder_ is opened even when workers do the encoding, since the resampler, the frames and
    // the container take their format, rate and parameters from it.
    bool openEncoder()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(encoding_.encoder);
        const AVOutputFormat* muxer = av_guess_format(encoding_.muxer, nullptr, nullptr);
        if (!codec || !muxer)
            return false;
        const bool globalHeader = muxer->flags & AVFMT_GLOBALHEADER;
        encoder_ = makeEncoder(codec, globalHeader);
        if (!encoder_)
            return false;
        // An encoder that takes frames of any length reports 0 and gets 4096.
        frameSize_ = encoder_->frame_size > 0 ? encoder_->frame_size : 4096;
        rules_->encoderOpened(*encoder_, source_);
        if (observer_)
            observer_->begin(encoder_->codec_id, encoder_->extradata,
                             static_cast<std::size_t>(std::max(encoder_->extradata_size, 0)));
        if (threads_ > 1) {
            for (unsigned thread = 0; thread < threads_; ++thread) {
                stretchEncoders_.push_back(makeEncoder(codec, globalHeader));
                if (!stretchEncoders_.back())
                    return false;
            }
            work_ = std::make_unique<work::OrderedWork>(threads_);
        }
        return true;
    }

    // An encoder of `codec` opened for the source, as the format and quality want it.
    libav::CodecPtr makeEncoder(const AVCodec* codec, bool globalHeader) const
    {
        libav::CodecPtr encoder(avcodec_alloc_context3(codec));
        AVCodecContext* c = encoder.get();
        if (!c)
            return nullptr;
        c->sample_fmt = sampleFormatFor(codec);
        c->sample_rate = encoding_.sampleRate ? encoding_.sampleRate : static_cast<int>(source_.sampleRate);
        // A mask settles the speaker layout; without one, the default layout for the channel count
        // is taken. A mask naming another number of channels is refused below, since the samples
        // are interleaved by source_.channels.
        if (source_.channelMask)
            av_channel_layout_from_mask(&c->ch_layout, source_.channelMask);
        else
            av_channel_layout_default(&c->ch_layout, source_.channels);
        if (c->ch_layout.nb_channels != source_.channels)
            return nullptr;
        c->time_base = {1, c->sample_rate};
        if (c->sample_fmt == AV_SAMPLE_FMT_S16 || c->sample_fmt == AV_SAMPLE_FMT_S16P)
            c->bits_per_raw_sample = 16;
        // The table's rates are for two channels: 256'000 gives 128'000 for mono and 768'000 for
        // six channels.
        if (const std::int64_t rate = encoding_.bitRate[quality_])
            c->bit_rate = rate * source_.channels / 2;
        if (const int vbr = encoding_.vbrQuality[quality_]; vbr != kNoVbr) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // The encoder expects the step in lambda units, so step 2 is passed as 2 *
            // FF_QP2LAMBDA. The QSCALE flag makes it use this quality instead of a bit rate.
            c->global_quality = vbr * FF_QP2LAMBDA;
        }
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(c, codec, nullptr) < 0)
            return nullptr;
        return encoder;
    }

    bool openResampler()
    {
        AVCodecContext* c = encoder_.get();
        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_S16,
                                static_cast<int>(source_.sampleRate), 0, nullptr) < 0)
            return false;
        resampler_.reset(swr);
        fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, frameSize_ * 2));
        frame_.reset(av_frame_alloc());
        return swr_init(swr) >= 0 && fifo_ && frame_;
    }

    static int writeCallback(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<EncodedOutput*>(opaque);
        return self->writeAtPosition(data, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
    }

    // Muxers seek back to fill in what they learn later. AVSEEK_SIZE asks for the file's length
    // and moves nothing. A target past the end is refused, because writeAtPosition can overwrite
    // and append but not leave a gap.
    static std::int64_t seekCallback(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<EncodedOutput*>(opaque);
        const auto end = static_cast<std::int64_t>(self->file_.size());
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return end;
        case SEEK_SET: break;
        case SEEK_CUR: offset += static_cast<std::int64_t>(self->position_); break;
        case SEEK_END: offset += end; break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0 || offset > end)
            return AVERROR(EINVAL);
        self->position_ = static_cast<std::uint64_t>(offset);
        return offset;
    }

    // Splits a write that crosses the end of the file. With 100 bytes in the file, position_ 90
    // and 30 to write, 10 overwrite the tail, 20 are appended, and position_ becomes 120.
    bool writeAtPosition(const std::uint8_t* data, std::size_t size)
    {
        const std::uint64_t end = file_.size();
        const std::size_t within = position_ < end ? static_cast<std::size_t>(std::min<std::uint64_t>(size, end - position_)) : 0;
        const bool written = (within == 0 || file_.writeAt(position_, data, within)) &&
                             (within == size || file_.append(data + within, size - within));
        position_ += size;
        return written;
    }

    bool openContainer()
    {
        AVFormatContext* container = nullptr;
        if (avformat_alloc_output_context2(&container, nullptr, encoding_.muxer, nullptr) < 0)
            return fail(ConvOutcome::NotConvertible);
        container_.reset(container);
        constexpr int kIoBufferSize = 64 << 10;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
        io_.reset(avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, writeCallback, seekCallback));
        if (!io_)
            return fail(ConvOutcome::NotConvertible);
        // Set before beforeHeader, as the rules may write through pb. The flag tells libavformat
        // that pb is the caller's, which leaves io_ to free it.
        container->pb = io_.get();
        container->flags |= AVFMT_FLAG_CUSTOM_IO;

        audio_ = avformat_new_stream(container, nullptr);
        if (!audio_ || avcodec_parameters_from_context(audio_->codecpar, encoder_.get()) < 0)
            return fail(ConvOutcome::NotConvertible);
        audio_->time_base = encoder_->time_base;

        DictionaryOwner options;
        if (!rules_->beforeHeader(*container, *audio_, options.dictionary) ||
            avformat_write_header(container, &options.dictionary) < 0 || file_.failed())
            return failed();
        headerWritten_ = true;
        return rules_->afterHeader(*container) || failed();
    }

    // Converts `frames` source frames (none: what the resampler holds) into the fifo.
    bool resample(const std::uint8_t* const* samples, int frames)
    {
        for (;;) {
            // An upper bound for the next swr_convert, counting what the resampler holds, so one
            // call takes in a whole block. Only the final drain, with no samples, goes round again
            // until nothing more comes.
            const int room = swr_get_out_samples(resampler_.get(), frames);
            if (room <= 0)
                return true;
            if (!ensureFrame(room))
                return fail(ConvOutcome::NotConvertible);
            const int made = swr_convert(resampler_.get(), frame_->data, room,
                                         const_cast<const std::uint8_t**>(samples), frames);
            if (made < 0)
                return fail(ConvOutcome::NotConvertible);
            if (!queue(made))
                return false;
            if (samples || made == 0)
                return true;
            frames = 0;
        }
    }

    // Queues `made` frames of `frame_`, no further than the source's length at the output's rate.
    bool queue(int made)
    {
        // Output past the limit is dropped, and framesOut_ counts only what was kept, so the total
        // cannot exceed the target.
        const std::uint64_t limit = targetFrames();
        const auto kept = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(made),
                                                                    limit > framesOut_ ? limit - framesOut_ : 0));
        framesOut_ += static_cast<std::uint64_t>(kept);
        return kept == 0 || av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame_->data), kept) == kept ||
               fail(ConvOutcome::NotConvertible);
    }

    // framesIn_ scaled to the output's rate and rounded to the nearest. 100 frames at 44100 become
    // (100 * 48000 + 22050) / 44100 = 109 at 48000, where the exact value is 108.84.
    std::uint64_t targetFrames() const
    {
        const auto outRate = static_cast<std::uint64_t>(encoder_->sample_rate);
        return (framesIn_ * outRate + source_.sampleRate / 2) / source_.sampleRate;
    }

    // A resampler's filter may give a frame or two fewer than the length calls for: silence makes it up.
    bool padToLength()
    {
        const std::uint64_t missing = targetFrames() - std::min(targetFrames(), framesOut_);
        if (missing == 0)
            return true;
        if (!ensureFrame(static_cast<int>(missing)))
            return fail(ConvOutcome::NotConvertible);
        av_samples_set_silence(frame_->data, 0, static_cast<int>(missing), encoder_->ch_layout.nb_channels,
                               encoder_->sample_fmt);
        return queue(static_cast<int>(missing));
    }

    bool ensureFrame(int frames)
    {
        // The frame is reused while it is long enough and not shared. Unreferencing it clears its
        // format and layout, so both are set again before a new buffer is made.
        if (frame_->nb_samples >= frames && av_frame_is_writable(frame_.get()))
            return true;
        av_frame_unref(frame_.get());
        frame_->nb_samples = std::max(frames, frameSize_);
        frame_->format = encoder_->sample_fmt;
        if (av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout) < 0)
            return false;
        frame_->sample_rate = encoder_->sample_rate;
        return av_frame_get_buffer(frame_.get(), 0) >= 0;
    }

    bool encodeWholeFrames()
    {
        while (av_audio_fifo_size(fifo_.get()) >= frameSize_)
            if (!encodeFromFifo(frameSize_))
                return false;
        return true;
    }

    // For finish alone: an encoder with a fixed frame size takes a short frame only as its last.
    bool encodeRest()
    {
        const int rest = av_audio_fifo_size(fifo_.get());
        return rest == 0 || encodeFromFifo(rest);
    }

    // Each call makes a frame of its own, because a stretch keeps it until a worker has encoded
    // it, and an encoder may hold a reference to it.
    bool encodeFromFifo(int frames)
    {
        libav::FramePtr frame(av_frame_alloc());
        if (!frame)
            return fail(ConvOutcome::NotConvertible);
        frame->nb_samples = frames;
        frame->format = encoder_->sample_fmt;
        frame->sample_rate = encoder_->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0 ||
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), frames) != frames)
            return fail(ConvOutcome::NotConvertible);
        // Counted in samples, to match the encoder's time base: with frames of 1024, the third
        // starts at 2048. Packets from workers take their times from it too, whichever encoder
        // made them.
        frame->pts = static_cast<std::int64_t>(framesSent_);
        framesSent_ += static_cast<std::uint64_t>(frames);
        return work_ ? queueForStretch(std::move(frame)) : send(frame.get());
    }

    // --- Apple Lossless in stretches on several threads ---------------------
    // Its frames are whole in themselves: each thread's own encoder makes a
    // stretch of them, the same packets one encoder makes, muxed in order.
    struct Stretch {
        std::vector<libav::FramePtr> frames;
        std::vector<libav::PacketPtr> packets;
        bool ok = true;
        std::uint64_t task = 0;
    };
    static constexpr std::size_t kStretchFrames = 16;

    bool queueForStretch(libav::FramePtr frame)
    {
        if (!filling_)
            filling_ = std::make_unique<Stretch>();
        filling_->frames.push_back(std::move(frame));
        // After a full stretch goes off, at most threads_ stretches stay in hand, which bounds the
        // memory used: with 4 threads, 64 frames or their packets.
        return filling_->frames.size() < kStretchFrames || muxStretches(threads_);
    }

    // Hands the stretch being filled to a thread, then muxes the stretches done
    // in order until no more than `kept` are in hand.
    bool muxStretches(std::size_t kept)
    {
        if (filling_ && !filling_->frames.empty()) {
            // The raw pointer stays good when its owner moves into running_, since the Stretch
            // itself does not move. Its owner must live until waitFor has returned.
            Stretch* stretch = filling_.get();
            running_.push_back(std::move(filling_));
            stretch->task = work_->give([this, stretch](unsigned thread) { encodeStretch(*stretch, thread); });
        }
        filling_.reset();
        while (running_.size() > kept) {
            // The oldest is waited for first, even if a later one is done, which keeps the packets
            // in the source's order.
            std::unique_ptr<Stretch> stretch = std::move(running_.front());
            running_.pop_front();
            work_->waitFor(stretch->task);
            if (!stretch->ok)
                return fail(ConvOutcome::NotConvertible);
            for (libav::PacketPtr& packet : stretch->packets)
                if (!mux(packet.get()))
                    return false;
        }
        return true;
    }

    // Runs on a worker, with the encoder kept for that thread number. The encoder is never told of
    // an end, since once drained it would refuse the next stretch. So a format marked
    // framesStandAlone must use an encoder that holds no packets back.
    void encodeStretch(Stretch& stretch, unsigned thread)
    {
        AVCodecContext* encoder = stretchEncoders_[thread].get();
        for (const libav::FramePtr& frame : stretch.frames) {
            stretch.ok = avcodec_send_frame(encoder, frame.get()) >= 0;
            while (stretch.ok) {
                libav::PacketPtr packet(av_packet_alloc());
                const int got = packet ? avcodec_receive_packet(encoder, packet.get()) : AVERROR(ENOMEM);
                if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                    break;
                stretch.ok = got >= 0;
                if (stretch.ok)
                    stretch.packets.push_back(std::move(packet));
            }
            if (!stretch.ok)
                break;
        }
        stretch.frames.clear();
    }

    // Hands a frame (none: the end) to the encoder and its packets to the muxer.
    bool send(const AVFrame* frame)
    {
        if (avcodec_send_frame(encoder_.get(), frame) < 0)
            return fail(ConvOutcome::NotConvertible);
        libav::PacketPtr packet(av_packet_alloc());
        for (;;) {
            const int got = avcodec_receive_packet(encoder_.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return fail(ConvOutcome::NotConvertible);
            if (!mux(packet.get()))
                return false;
        }
    }

    // An encoded packet into the file.
    bool mux(AVPacket* packet)
    {
        ++packets_;
        const auto size = static_cast<std::size_t>(packet->size);
        if (file_.keepsDigests())  // the file is to be checked
            packetDigest_.add(packet->data, size);
        if (observer_)
            observer_->packet(packet->data, size);
        packet->stream_index = audio_->index;
        // The muxer may change the stream's time base when it writes the header, so the packet's
        // times are converted from the encoder's.
        av_packet_rescale_ts(packet, encoder_->time_base, audio_->time_base);
        const int written = av_write_frame(container_.get(), packet);
        av_packet_unref(packet);
        return written >= 0 || failed();
    }

    // A muxer's failure: the file's write if that is what failed, else the muxer itself.
    bool failed() { return fail(file_.failed() ? ConvOutcome::WriteFailed : ConvOutcome::NotConvertible); }

    Bytes tagBytes() override { return rules_->tagBytes(file_); }

    const Encoding& encoding_;
    std::size_t quality_;
    std::unique_ptr<ContainerRules> rules_;
    wav::Format source_;
    libav::CodecPtr encoder_;
    std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    libav::FramePtr frame_;
    std::unique_ptr<AVFormatContext, FormatDeleter> container_;
    std::unique_ptr<AVIOContext, IoDeleter> io_;
    AVStream* audio_ = nullptr;
    int frameSize_ = 0;
    // framesIn_ counts at the source's rate, the others at the output's: framesOut_ what went into
    // the fifo, framesSent_ what was taken out again, which is also the next frame's pts.
    std::uint64_t framesIn_ = 0, framesOut_ = 0, framesSent_ = 0, packets_ = 0;
    std::uint64_t position_ = 0;
    PacketObserver* observer_ = nullptr;
    PacketDigester packetDigest_;
    std::optional<PacketsWritten> written_;
    bool headerWritten_ = false, trailerWritten_ = false;
    unsigned threads_;
    std::vector<libav::CodecPtr> stretchEncoders_;  // one per thread
    std::deque<std::unique_ptr<Stretch>> running_;
    // The stretch still gathering frames, touched only by the calling thread; null until a frame
    // comes.
    std::unique_ptr<Stretch> filling_;
    std::unique_ptr<work::OrderedWork> work_;  // last: its threads end first
};

}  // namespace

// No codec or muxer is opened here, so a missing encoder shows as start returning false, not as a
// null pointer.
std::unique_ptr<AudioOutput> makeEncodedOutput(OutputFormat format, Quality quality, OutputFile& file,
                                               const Tags& tags, unsigned threads)
{
    return std::make_unique<EncodedOutput>(encodingOf(format), quality, file, tags, threads);
}

}  // namespace sorvane::output
