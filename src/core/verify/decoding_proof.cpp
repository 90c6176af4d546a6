#include "verify/decoding_proof.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

#include "work/ordered_work.h"

namespace sorvane::verify {

namespace {
// Packets handed to the thread together: a hand-over costs more than a
// packet's decoding when the cores are busy.
constexpr std::size_t kPacketsPerTask = 32;
// Tasks given but not yet run, at most: the memory stays small when the
// decoding falls behind (no core to spare); the writer then waits.
constexpr std::uint64_t kMostAhead = 4;
}  // namespace

struct DecodingProof::State {
    libav::CodecPtr codec;
    // The samples given and not yet decoded again, from `pendingAt` on; the
    // writer adds, the decoding takes.
    std::mutex pendingLock;
    std::vector<std::uint8_t> pending;
    std::size_t pendingAt = 0;
    DecodedSamples decoded{[this](const std::uint8_t* samples, std::size_t size) { return same(samples, size); }};
    std::atomic<bool> decodable{true};  // written by the decoding, read by the writer
    std::vector<libav::PacketPtr> gathered;  // for the next task
    // Last: its thread ends, its tasks done, before what they use goes.
    std::unique_ptr<work::OrderedWork> work;

    // Whether decoded samples are the next given ones; those are then let go.
    bool same(const std::uint8_t* samples, std::size_t size)
    {
        std::lock_guard lock(pendingLock);
        if (pending.size() - pendingAt < size || std::memcmp(pending.data() + pendingAt, samples, size) != 0)
            return false;
        pendingAt += size;
        // What was compared goes once it is most of what is kept.
        if (pendingAt > pending.size() / 2) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingAt));
            pendingAt = 0;
        }
        return true;
    }

    void handOver()
    {
        auto packets = std::make_shared<std::vector<libav::PacketPtr>>(std::move(gathered));
        gathered.clear();
        const std::uint64_t number = work->give([this, packets](unsigned) {
            for (libav::PacketPtr& packet : *packets)
                decode(packet.get());
        });
        if (number >= kMostAhead)
            work->waitFor(number - kMostAhead);
    }

    void decode(AVPacket* packet)
    {
        if (decodable && !(avcodec_send_packet(codec.get(), packet) >= 0 && decoded.drain(*codec)))
            decodable = false;
    }
};

DecodingProof::DecodingProof(bool threadOfItsOwn) : state_(std::make_unique<State>())
{
    if (threadOfItsOwn)
        state_->work = std::make_unique<work::OrderedWork>(1);
}

DecodingProof::~DecodingProof() = default;

void DecodingProof::given(const std::uint8_t* samples, std::size_t size)
{
    State& s = *state_;
    std::lock_guard lock(s.pendingLock);
    s.pending.insert(s.pending.end(), samples, samples + size);
}

void DecodingProof::begin(int codecId, const std::uint8_t* extradata, std::size_t size)
{
    State& s = *state_;
    libav::silenceLog();
    const AVCodec* decoder = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    s.codec.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!s.codec) {
        s.decodable = false;
        return;
    }
    if (size > 0) {
        s.codec->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (s.codec->extradata) {
            std::memcpy(s.codec->extradata, extradata, size);
            s.codec->extradata_size = static_cast<int>(size);
        }
    }
    s.decodable = avcodec_open2(s.codec.get(), decoder, nullptr) >= 0;
}

void DecodingProof::packet(const std::uint8_t* data, std::size_t size)
{
    State& s = *state_;
    if (!s.codec || !s.decodable)
        return;
    libav::PacketPtr copy(av_packet_alloc());
    if (!copy || av_new_packet(copy.get(), static_cast<int>(size)) < 0) {
        s.decodable = false;
        return;
    }
    std::memcpy(copy->data, data, size);
    if (!s.work) {
        s.decode(copy.get());
        return;
    }
    s.gathered.push_back(std::move(copy));
    if (s.gathered.size() == kPacketsPerTask)
        s.handOver();
}

bool DecodingProof::finish()
{
    State& s = *state_;
    if (!s.codec)
        return false;
    if (s.work) {
        s.handOver();
        const std::uint64_t last = s.work->give([&s](unsigned) { s.decode(nullptr); });
        s.work->waitFor(last);
    } else {
        s.decode(nullptr);
    }
    std::lock_guard lock(s.pendingLock);
    return s.decodable && s.pendingAt == s.pending.size();
}

DecodedSamples::DecodedSamples(Take take) : take_(std::move(take)), frame_(av_frame_alloc()) {}

bool DecodedSamples::drain(AVCodecContext& codec)
{
    if (!frame_)
        return false;
    for (;;) {
        const int got = avcodec_receive_frame(&codec, frame_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        frames_ += static_cast<std::uint64_t>(frame_->nb_samples);
        const bool taken = !take_ || add(*frame_);
        av_frame_unref(frame_.get());
        if (!taken)
            return false;
    }
}

bool DecodedSamples::add(const AVFrame& frame)
{
    const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    const auto count = static_cast<std::size_t>(frame.nb_samples);
    if (frame.format == AV_SAMPLE_FMT_S16)
        return take_(frame.data[0], count * channels * 2);
    if (frame.format == AV_SAMPLE_FMT_S16P && channels <= AV_NUM_DATA_POINTERS) {
        samples_.resize(count * channels * 2);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::uint8_t* plane = frame.extended_data[channel];
            for (std::size_t i = 0; i < count; ++i) {
                samples_[(i * channels + channel) * 2] = plane[i * 2];
                samples_[(i * channels + channel) * 2 + 1] = plane[i * 2 + 1];
            }
        }
        return take_(samples_.data(), samples_.size());
    }
    return converter_.convert(frame, samples_) && take_(samples_.data(), samples_.size());
}

}  // namespace sorvane::verify
