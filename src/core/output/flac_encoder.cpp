#include "output/flac_encoder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/crc.h>
#include <libavutil/frame.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "bytes/endian.h"
#include "libav/handles.h"
#include "work/ordered_work.h"

namespace sorvane::flac {

namespace {

using PacketOut = std::function<bool(const AVPacket& packet)>;

}  // namespace

// One libavcodec FLAC encoder, fed whole frames of interleaved samples.
struct Encoder::Codec {
    libav::CodecPtr context;
    libav::PacketPtr packet{av_packet_alloc()};
    libav::FramePtr frame{av_frame_alloc()};
    std::size_t bytesPerFrame = 0;   // one sample of every channel
    std::size_t pendingSamples = 0;  // in `frame`, not yet sent
    std::int64_t nextPts = 0;

    // `streamMd5` false: the caller computes the stream's MD5 itself, and this
    // encoder, given a part of the stream, leaves it out (our FFmpeg's option
    // for it; without the option it computes one unused, the same bytes).
    bool open(const wav::Format& format, int level, bool streamMd5)
    {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_FLAC);
        if (!encoder || !packet || !frame || format.channels == 0 || format.channels > 8)
            return false;
        context.reset(avcodec_alloc_context3(encoder));
        if (!context)
            return false;
        AVCodecContext& c = *context;
        c.sample_fmt = AV_SAMPLE_FMT_S16;
        c.sample_rate = static_cast<int>(format.sampleRate);
        c.time_base = AVRational{1, c.sample_rate};
        // FLAC's own speaker order for the count; the file says so where the
        // channels are placed otherwise (see flac::makeMetadata).
        av_channel_layout_uninit(&c.ch_layout);
        c.ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        c.ch_layout.nb_channels = format.channels;
        c.compression_level = level;
        if (!streamMd5)
            av_opt_set_int(c.priv_data, "md5", 0, 0);
        if (avcodec_open2(&c, encoder, nullptr) < 0 || c.frame_size <= 0 ||
            c.extradata_size < static_cast<int>(StreamInfo{}.size()))
            return false;
        bytesPerFrame = format.blockAlign();
        frame->format = c.sample_fmt;
        frame->sample_rate = c.sample_rate;
        frame->nb_samples = c.frame_size;
        return av_channel_layout_copy(&frame->ch_layout, &c.ch_layout) >= 0 && av_frame_get_buffer(frame.get(), 0) >= 0;
    }

    std::size_t frameSize() const { return static_cast<std::size_t>(context->frame_size); }

    bool send(const AVFrame* toSend, const PacketOut& out)
    {
        if (avcodec_send_frame(context.get(), toSend) < 0)
            return false;
        for (;;) {
            const int got = avcodec_receive_packet(context.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            const bool kept = out(*packet);
            av_packet_unref(packet.get());
            if (!kept)
                return false;
        }
    }

    bool sendPending(const PacketOut& out)
    {
        if (pendingSamples == 0)
            return true;
        frame->nb_samples = static_cast<int>(pendingSamples);
        frame->pts = nextPts;
        nextPts += static_cast<std::int64_t>(pendingSamples);
        pendingSamples = 0;
        return send(frame.get(), out);
    }

    // Whole frames of samples, any number; each frame goes to the encoder once it is full.
    bool encode(const std::uint8_t* samples, std::size_t size, const PacketOut& out)
    {
        std::size_t left = size / bytesPerFrame;
        while (left > 0) {
            // The encoder may still hold the frame sent last: write into a buffer of its own.
            if (pendingSamples == 0 && av_frame_make_writable(frame.get()) < 0)
                return false;
            const std::size_t taken = std::min(left, frameSize() - pendingSamples);
            std::memcpy(frame->data[0] + pendingSamples * bytesPerFrame, samples, taken * bytesPerFrame);
            samples += taken * bytesPerFrame;
            left -= taken;
            pendingSamples += taken;
            if (pendingSamples == frameSize() && !sendPending(out))
                return false;
        }
        return true;
    }
};

namespace {

// --- A frame given another number ------------------------------------------
// A frame's header holds its number (UTF-8 coded, 1 to 6 bytes) and a CRC-8
// of itself; its last two bytes are a CRC-16 of all before them.

constexpr std::uint8_t kVerbatimSubframe = 1;

std::size_t utf8Length(std::uint64_t value)
{
    std::size_t length = 1;
    // 7 bits in one byte; then 5 more bits for each byte more (11 in two, 16 in three...).
    for (std::uint64_t limit = 0x80; value >= limit && length < 7; limit = std::uint64_t{1} << (5 * length + 1))
        ++length;
    return length;
}

void appendUtf8(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    const std::size_t length = utf8Length(value);
    if (length == 1) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    out.push_back(static_cast<std::uint8_t>((0xFF00u >> length) | (value >> (6 * (length - 1)))));
    for (std::size_t i = length - 1; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(0x80 | ((value >> (6 * i)) & 0x3F)));
}

// The bytes a frame's number takes, from its first byte.
std::size_t codedLength(std::uint8_t first)
{
    std::size_t ones = 0;
    while (ones < 8 && (first << ones) & 0x80)
        ++ones;
    return ones == 0 ? 1 : ones;
}

// FLAC's CRC-16 (polynomial x^16 + x^15 + x^2 + 1, most significant bit
// first, from 0) of a few bytes, and a CRC moved past `bytes` more bytes of
// zeros: the CRC of a frame whose header alone changed follows from the old
// one without reading the frame again, as the CRC is linear in the bytes.
constexpr std::uint32_t kCrc16Polynomial = 0x18005;

std::uint16_t crc16Of(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= std::uint32_t{data[i]} << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x10000)
                crc ^= kCrc16Polynomial;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// a·b modulo the polynomial.
std::uint16_t crc16Times(std::uint16_t a, std::uint16_t b)
{
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product <<= 1;
        if (product & 0x10000)
            product ^= kCrc16Polynomial;
        if ((b >> bit) & 1)
            product ^= a;
    }
    return static_cast<std::uint16_t>(product);
}

std::uint16_t crc16MovedPast(std::uint16_t crc, std::size_t bytes)
{
    std::uint16_t power = 1, square = 0x100;  // x^0; x^8, a byte
    for (; bytes > 0; bytes >>= 1) {
        if (bytes & 1)
            power = crc16Times(power, square);
        square = crc16Times(square, square);
    }
    return crc16Times(crc, power);
}

void appendCrc16(std::vector<std::uint8_t>& frame, std::size_t from)
{
    const std::uint16_t crc = crc16Of(frame.data() + from, frame.size() - from);
    bytes::appendBe16(frame, crc);
}

// The largest frame libavcodec's encoder lets a compressed frame be before it
// writes verbatim subframes instead (its ff_flac_get_max_frame_size).
std::size_t largestCompressedFrame(std::size_t samples, unsigned channels)
{
    constexpr std::size_t kBits = 16;
    std::size_t count = 16 + channels * ((7 + kBits + 7) / 8);
    count += channels == 2 ? ((2 * kBits + 1) * samples + 7) / 8 : (channels * kBits * samples + 7) / 8;
    return count + 2;
}

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(unsigned bits, std::uint32_t value)
    {
        for (unsigned i = bits; i-- > 0;) {
            byte_ = static_cast<std::uint8_t>(static_cast<unsigned>(byte_) << 1 | ((value >> i) & 1u));
            if (++filled_ == 8) {
                out_.push_back(byte_);
                filled_ = 0;
            }
        }
    }
    void padToByte()
    {
        while (filled_ != 0)
            put(1, 0);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint8_t byte_ = 0;
    unsigned filled_ = 0;
};

// After `header` (the frame's header with its CRC-8), its samples as
// verbatim subframes, as the encoder writes a frame whose compression would
// pass its limit: each channel as the header's stereo mode makes it, less
// the low bits every sample of it leaves at zero; then the CRC-16.
void appendVerbatimSubframes(std::vector<std::uint8_t>& frame, std::size_t from, const std::int16_t* samples,
                             std::size_t count, unsigned channels)
{
    enum { kLeftSide = 8, kRightSide = 9, kMidSide = 10 };
    const unsigned assignment = frame[from + 3] >> 4;
    std::vector<std::vector<std::int32_t>> subframes(channels, std::vector<std::int32_t>(count));
    std::vector<unsigned> bits(channels, 16);
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned ch = 0; ch < channels; ++ch)
            subframes[ch][i] = samples[i * channels + ch];
    if (channels == 2 && assignment >= kLeftSide) {
        std::vector<std::int32_t>& left = subframes[0];
        std::vector<std::int32_t>& right = subframes[1];
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t l = left[i], r = right[i];
            if (assignment == kMidSide) {
                left[i] = (l + r) >> 1;
                right[i] = l - r;
            } else if (assignment == kLeftSide) {
                right[i] = l - r;
            } else {
                left[i] = l - r;
            }
        }
        ++bits[assignment == kRightSide ? 0 : 1];
    }
    BitWriter out(frame);
    for (unsigned ch = 0; ch < channels; ++ch) {
        std::vector<std::int32_t>& sub = subframes[ch];
        // The encoder's own test: the bits below the lowest set one in any sample, stopping at an odd one.
        std::int32_t any = 0;
        for (std::size_t i = 0; i < count && !(any & 1); ++i)
            any |= sub[i];
        unsigned wasted = 0;
        if (any != 0 && !(any & 1)) {
            while (!((any >> wasted) & 1))
                ++wasted;
            for (std::int32_t& sample : sub)
                sample >>= wasted;
            bits[ch] -= wasted;
        }
        out.put(1, 0);
        out.put(6, kVerbatimSubframe);
        out.put(1, wasted != 0);
        if (wasted != 0)
            out.put(wasted, 1);
        for (const std::int32_t sample : sub)
            out.put(bits[ch], static_cast<std::uint32_t>(sample) & ((1u << bits[ch]) - 1));
    }
    out.padToByte();
    appendCrc16(frame, from);
}

}  // namespace

bool renumberFrame(const std::uint8_t* frame, std::size_t size, std::uint64_t number, const std::int16_t* samples,
                   std::size_t count, unsigned channels, std::size_t blockSize, std::vector<std::uint8_t>& out)
{
    if (size < 8)
        return false;
    const std::size_t numberLength = codedLength(frame[4]);
    const unsigned blockCode = frame[2] >> 4, rateCode = frame[2] & 0x0F;
    // A block size or a sample rate given after the number, where its code says so.
    const std::size_t extra = (blockCode == 6 ? 1u : blockCode == 7 ? 2u : 0u) + (rateCode == 12 ? 1u : rateCode == 13 || rateCode == 14 ? 2u : 0u);
    const std::size_t headerEnd = 4 + numberLength + extra;  // where its CRC-8 is
    if (headerEnd + 3 >= size)
        return false;
    const std::size_t from = out.size();
    out.insert(out.end(), frame, frame + 4);
    appendUtf8(out, number);
    out.insert(out.end(), frame + 4 + numberLength, frame + headerEnd);
    out.push_back(static_cast<std::uint8_t>(av_crc(av_crc_get_table(AV_CRC_8_ATM), 0, out.data() + from, out.size() - from)));
    const std::size_t newSize = size + utf8Length(number) - numberLength;
    // Numbered so, the frame may pass the encoder's limit, which makes a frame
    // verbatim instead. The encoder's limit is a whole block's, from its
    // start; it takes a short frame's own only for one that follows a longer
    // (a stream's last), not for a stream's first (one shorter than a block).
    const bool compressed = ((frame[headerEnd + 1] >> 1) & 0x3F) != kVerbatimSubframe;
    const std::size_t limitSamples = count < blockSize && number > 0 ? count : blockSize;
    if (compressed && newSize > largestCompressedFrame(limitSamples, channels)) {
        appendVerbatimSubframes(out, from, samples, count, channels);
        return true;
    }
    // The subframes as they were; the CRC-16 changed by the header alone.
    const std::size_t subframes = size - 2 - (headerEnd + 1);
    const auto changed = static_cast<std::uint16_t>(crc16Of(frame, headerEnd + 1) ^ crc16Of(out.data() + from, out.size() - from));
    const auto crc = static_cast<std::uint16_t>(bytes::be16(frame + size - 2) ^ crc16MovedPast(changed, subframes));
    out.insert(out.end(), frame + headerEnd + 1, frame + size - 2);
    bytes::appendBe16(out, crc);
    return true;
}

// --- Stretches of a stream on several threads ---------------------------------

namespace {

// Frames of a stretch: enough that handing it over costs nothing beside its encoding.
constexpr std::size_t kStretchFrames = 16;

struct Stretch {
    std::vector<std::uint8_t> samples;
    std::uint64_t firstFrame = 0;  // the stream's number of its first frame
    bool last = false;              // it ends the stream, maybe with a frame cut short
    // What it became: its frames one after another, and each one's size and samples.
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::uint32_t>> frames;
    bool ok = true;
    std::uint64_t task = 0;
    std::uint64_t md5Task = 0;  // its samples added to the stream's MD5
};

}  // namespace

struct Encoder::Stretches {
    std::vector<Codec> codecs;  // one per thread
    std::unique_ptr<work::OrderedWork> work;
    // The stream's MD5, stretch after stretch in order, on a thread of its own
    // rather than this one's, which decodes, measures and writes.
    std::unique_ptr<work::OrderedWork> md5Work;
    std::deque<std::unique_ptr<Stretch>> running;
    std::unique_ptr<Stretch> filling;
    std::size_t stretchBytes = 0;
    std::uint64_t nextFrame = 0;
    unsigned channels = 0;
    struct Md5Deleter {
        void operator()(AVMD5* state) const { av_free(state); }
    };
    std::unique_ptr<AVMD5, Md5Deleter> md5{av_md5_alloc()};
    std::uint64_t samples = 0;
    std::uint32_t smallestFrame = 0, largestFrame = 0;

    void encodeStretch(Stretch& stretch, unsigned thread)
    {
        Codec& codec = codecs[thread];
        const auto* pcm = reinterpret_cast<const std::int16_t*>(stretch.samples.data());
        std::uint64_t number = stretch.firstFrame;
        std::size_t at = 0;  // samples (per channel) of the stretch encoded so far
        const PacketOut out = [&](const AVPacket& packet) {
            const auto count = static_cast<std::size_t>(packet.duration);
            const std::size_t before = stretch.bytes.size();
            if (!renumberFrame(packet.data, static_cast<std::size_t>(packet.size), number, pcm + at * channels,
                               std::min(count, stretch.samples.size() / codec.bytesPerFrame - at), channels,
                               codec.frameSize(), stretch.bytes))
                return false;
            stretch.frames.emplace_back(stretch.bytes.size() - before, static_cast<std::uint32_t>(count));
            ++number;
            at += count;
            return true;
        };
        stretch.ok = codec.encode(stretch.samples.data(), stretch.samples.size(), out) &&
                     (!stretch.last || codec.sendPending(out));
    }

    bool give(const FrameOut& out)
    {
        Stretch* stretch = filling.get();
        stretch->firstFrame = nextFrame;
        nextFrame += (stretch->samples.size() / codecs[0].bytesPerFrame + codecs[0].frameSize() - 1) / codecs[0].frameSize();
        running.push_back(std::move(filling));
        stretch->task = work->give([this, stretch](unsigned thread) { encodeStretch(*stretch, thread); });
        stretch->md5Task = md5Work->give(
            [this, stretch](unsigned) { av_md5_update(md5.get(), stretch->samples.data(), stretch->samples.size()); });
        // A stretch in hand for each thread and one more for the first to be
        // free, while this thread takes its turn (the MD5, the writing); no
        // more, for the memory.
        while (running.size() > codecs.size() + 1)
            if (!takeOldest(out))
                return false;
        return true;
    }

    // Waits for the oldest stretch and hands its frames on in order.
    bool takeOldest(const FrameOut& out)
    {
        std::unique_ptr<Stretch> stretch = std::move(running.front());
        running.pop_front();
        work->waitFor(stretch->task);
        md5Work->waitFor(stretch->md5Task);
        if (!stretch->ok)
            return false;
        std::size_t at = 0;
        for (const auto& [size, count] : stretch->frames) {
            smallestFrame = std::min(smallestFrame, static_cast<std::uint32_t>(size));
            largestFrame = std::max(largestFrame, static_cast<std::uint32_t>(size));
            samples += count;
            if (!out(stretch->bytes.data() + at, size, count))
                return false;
            at += size;
        }
        return true;
    }
};

Encoder::Encoder() = default;

Encoder::~Encoder()
{
    // The threads end (their tasks done) before the stretches they work on go.
    if (stretches_) {
        stretches_->work.reset();
        stretches_->md5Work.reset();
    }
}

bool Encoder::open(const wav::Format& format, int level, unsigned threads)
{
    libav::silenceLog();
    auto codec = std::make_unique<Codec>();
    if (!codec->open(format, level, threads <= 1))
        return false;
    std::memcpy(streamInfo_.data(), codec->context->extradata, streamInfo_.size());
    if (threads <= 1) {
        codec_ = std::move(codec);
        return true;
    }
    auto stretches = std::make_unique<Stretches>();
    stretches->codecs.push_back(std::move(*codec));
    for (unsigned i = 1; i < threads; ++i) {
        stretches->codecs.emplace_back();
        if (!stretches->codecs.back().open(format, level, false))
            return false;
    }
    stretches->channels = format.channels;
    stretches->stretchBytes = kStretchFrames * stretches->codecs[0].frameSize() * format.blockAlign();
    stretches->smallestFrame = std::numeric_limits<std::uint32_t>::max();
    if (!stretches->md5)
        return false;
    av_md5_init(stretches->md5.get());
    stretches->work = std::make_unique<work::OrderedWork>(threads);
    stretches->md5Work = std::make_unique<work::OrderedWork>(1);
    stretches_ = std::move(stretches);
    return true;
}

bool Encoder::encode(const std::uint8_t* samples, std::size_t size, const FrameOut& out)
{
    if (codec_)
        return codec_->encode(samples, size, [&](const AVPacket& packet) { return takePacket(packet, out); });
    Stretches& s = *stretches_;
    while (size > 0) {
        if (!s.filling) {
            s.filling = std::make_unique<Stretch>();
            s.filling->samples.reserve(s.stretchBytes);
        }
        std::vector<std::uint8_t>& into = s.filling->samples;
        const std::size_t taken = std::min(size, s.stretchBytes - into.size());
        into.insert(into.end(), samples, samples + taken);
        samples += taken;
        size -= taken;
        if (into.size() == s.stretchBytes && !s.give(out))
            return false;
    }
    return true;
}

bool Encoder::finish(const FrameOut& out)
{
    if (codec_) {
        const PacketOut take = [&](const AVPacket& packet) { return takePacket(packet, out); };
        return codec_->sendPending(take) && codec_->send(nullptr, take);
    }
    Stretches& s = *stretches_;
    if (s.filling && !s.filling->samples.empty()) {
        s.filling->last = true;
        if (!s.give(out))
            return false;
    }
    while (!s.running.empty())
        if (!s.takeOldest(out))
            return false;
    // What the encoder itself puts in STREAMINFO at the end: the frames'
    // smallest and largest sizes, the samples, their MD5.
    if (s.samples > 0)
        bytes::putBe(streamInfo_.data() + 4, s.smallestFrame, 3);
    bytes::putBe(streamInfo_.data() + 7, s.largestFrame, 3);
    streamInfo_[13] = static_cast<std::uint8_t>((streamInfo_[13] & 0xF0) | ((s.samples >> 32) & 0x0F));
    bytes::putBe32(streamInfo_.data() + 14, static_cast<std::uint32_t>(s.samples));
    av_md5_final(s.md5.get(), streamInfo_.data() + 18);
    return true;
}

bool Encoder::takePacket(const AVPacket& packet, const FrameOut& out)
{
    // The last packet brings the finished STREAMINFO and no frame.
    std::size_t sideSize = 0;
    if (const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, &sideSize);
        side && sideSize >= streamInfo_.size())
        std::memcpy(streamInfo_.data(), side, streamInfo_.size());
    return packet.size == 0 ||
           out(packet.data, static_cast<std::size_t>(packet.size), static_cast<std::uint32_t>(packet.duration));
}

const char* Encoder::vendor() { return LIBAVCODEC_IDENT; }

}  // namespace sorvane::flac
