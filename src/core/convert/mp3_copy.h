// An MP3 stream written out as it is: the same frames byte for byte (its
// Info frame with the encoder's delay and padding among them, so players trim
// what they trimmed before), behind an ID3v2.4 tag; the bytes around and
// between them that are no frame (tags, padding, damaged frames) left out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "mpeg/stream_layout.h"
#include "output/mp3.h"
#include "output/output_file.h"
#include "result/conv_result.h"
#include "tags/tags.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane {

struct Mp3Copy {
    ConvOutcome outcome = ConvOutcome::Done;
    // EndIncomplete when the stream ends in a frame cut short, which is left
    // out; DamagedFramesLeftOut when frames inside it were, cut short by more sound.
    ConvDetail detail = ConvDetail::None;
};

using KeepCopying = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// The frames of an MP3 stream as its scan reads them, on the scan's thread,
// handed to the thread that copies them a mebibyte or so at a time: the copy
// writes the very bytes the scan judged, the file read once. At most a few
// mebibytes wait; the scan waits for room beyond that. Either side may stop
// the other: the copy (cancelled, or a write failed) with stop(), the scan by
// ending.
class Mp3FramesInHand : public mpeg::FrameSink {
public:
    // The scan's side.
    bool frame(const std::uint8_t* bytes, std::size_t size) override;
    void dropLast() override;
    bool keepGoing() override { return !stopped_.load(std::memory_order_relaxed); }
    // The scan is over: every frame given is settled.
    void end();

    // The copy's side: the next bytes of frames, waiting for them; false once
    // the scan has ended and all were taken.
    bool next(std::vector<std::uint8_t>& frames);
    void stop();

private:
    void handOverSettled(std::unique_lock<std::mutex>& hold);

    std::vector<std::uint8_t> filling_;  // the scan's, not yet handed over
    std::size_t lastSize_ = 0;           // its last frame, which the next settles
    std::mutex lock_;                    // guards what follows
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> handed_;
    bool ended_ = false;
    std::atomic<bool> stopped_ = false;
};

// The copy of the stream at [`offset`, the input's end) into `file`, after
// the tags: the frames handed over as the scan reads them (Mp3FramesInHand),
// or, where the stream was scanned first (no thread to scan it on), read
// again where its layout says they are. `keepGoing` is asked before each
// block (false: Cancelled) and told the bytes copied so far of all.
class Mp3StreamCopy {
public:
    Mp3StreamCopy(platform::InputFile& in, std::uint64_t offset, const Tags& tags, output::OutputFile& file,
                  KeepCopying keepGoing);

    // The tag before the frames.
    ConvOutcome begin();
    // Frames handed over by the scan, as they are.
    ConvOutcome append(const std::vector<std::uint8_t>& frames);
    // The frames' length in the tag, once the scan found the stream whole
    // (`layout`, one with sound: the decoder has refused any other) and
    // every frame it handed over is appended.
    Mp3Copy finishHanded(const mpeg::StreamLayout& layout);
    // The frames of `layout` read from the input and copied, and their length in the tag.
    Mp3Copy finish(const mpeg::StreamLayout& layout);

private:
    Mp3Copy finished(const mpeg::StreamLayout& layout);

    platform::InputFile& in_;
    std::uint64_t offset_, total_;
    const Tags& tags_;
    output::OutputFile& file_;
    KeepCopying keepGoing_;
    output::mp3::FrontTag tag_;
    std::uint64_t copied_ = 0;  // bytes of frames handed over and appended
};

}  // namespace sorvane
