/*
 * Passes MP3 frames from a scanning thread to a copying one through a bounded queue, and writes
 * them behind a tag. The scan gathers frames in a buffer of its own, which moves into the queue
 * when full; the copy takes the blocks with next(). Mp3StreamCopy needs begin() first, then either
 * append() for each block and finishHanded(), or finish() alone, which reads the frames from the
 * input. Both ways end in finished(), which completes the tag.
 */
#include "convert/mp3_copy.h"

#include <algorithm>
#include <utility>

#include "platform/platform_file.h"

namespace sorvane {

namespace {

// Between two blocks the conversion can be cancelled and its progress shown;
// a block handed over a little larger than the writer's gathering goes out without a copy.
constexpr std::uint64_t kBlockSize = 1 << 20;
// Blocks waiting for the copy, at most: the scan waits for room beyond.
constexpr std::size_t kMostBlocksInHand = 8;

}  // namespace

bool Mp3FramesInHand::frame(const std::uint8_t* bytes, std::size_t size)
{
    // Every frame given before this one is settled by it.
    if (filling_.size() > kBlockSize) {
        std::unique_lock<std::mutex> hold(lock_);
        handOverSettled(hold);
    }
    // Added after any hand-over, so the newest frame is still in filling_ if dropLast() has to
    // take it back. No lock is needed, as the copy's side does not touch filling_.
    filling_.insert(filling_.end(), bytes, bytes + size);
    lastSize_ = size;
    return keepGoing();
}

void Mp3FramesInHand::dropLast()
{
    // Cuts off the newest frame; with lastSize_ then 0, a second call in a row removes nothing.
    filling_.resize(filling_.size() - lastSize_);
    lastSize_ = 0;
}

void Mp3FramesInHand::handOverSettled(std::unique_lock<std::mutex>& hold)
{
    // Once stopped, the block is queued even without room, so the scan cannot hang here; frame()
    // then returns false.
    changed_.wait(hold, [&] { return handed_.size() < kMostBlocksInHand || stopped_.load(); });
    handed_.push_back(std::move(filling_));
    filling_ = {};
    // The 8 KiB beyond the block size leave room for the frame that takes the buffer over the
    // limit, sparing a reallocation.
    filling_.reserve(kBlockSize + (8 << 10));
    changed_.notify_all();
}

void Mp3FramesInHand::end()
{
    const std::lock_guard<std::mutex> hold(lock_);
    // The last block does not wait for room, so the queue may briefly exceed its limit by one.
    if (!filling_.empty())
        handed_.push_back(std::move(filling_));
    filling_.clear();
    lastSize_ = 0;
    ended_ = true;
    changed_.notify_all();
}

bool Mp3FramesInHand::next(std::vector<std::uint8_t>& frames)
{
    std::unique_lock<std::mutex> hold(lock_);
    // Blocks still queued when the scan ends are delivered before false is returned.
    changed_.wait(hold, [&] { return !handed_.empty() || ended_; });
    if (handed_.empty())
        return false;
    frames = std::move(handed_.front());
    handed_.pop_front();
    changed_.notify_all();
    return true;
}

void Mp3FramesInHand::stop()
{
    // Setting the flag under the lock keeps a scan about to wait for room from missing the
    // wake-up.
    const std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
}

Mp3StreamCopy::Mp3StreamCopy(platform::InputFile& in, std::uint64_t offset, const Tags& tags,
                             output::OutputFile& file, KeepCopying keepGoing)
    : in_(in), offset_(offset), total_(in.size() - std::min(in.size(), offset)), tags_(tags), file_(file),
      keepGoing_(std::move(keepGoing))
{
}

ConvOutcome Mp3StreamCopy::begin()
{
    if (!keepGoing_(0, total_))
        return ConvOutcome::Cancelled;
    tag_ = output::mp3::frontTag(tags_);
    return file_.append(tag_.bytes.data(), tag_.bytes.size()) ? ConvOutcome::Done : ConvOutcome::WriteFailed;
}

ConvOutcome Mp3StreamCopy::append(const std::vector<std::uint8_t>& frames)
{
    if (!keepGoing_(std::min(copied_, total_), total_))
        return ConvOutcome::Cancelled;
    if (!file_.append(frames.data(), frames.size()))
        return ConvOutcome::WriteFailed;
    copied_ += frames.size();
    return ConvOutcome::Done;
}

Mp3Copy Mp3StreamCopy::finishHanded(const mpeg::StreamLayout& layout) { return finished(layout); }

// The frames alone, the Info frame among them: nothing before the first
// or after the last, and no stray bytes between them.
Mp3Copy Mp3StreamCopy::finish(const mpeg::StreamLayout& layout)
{
    std::uint64_t at = layout.sound.begin;
    std::size_t gapsPassed = 0;
    while (at < layout.sound.end) {
        // With sound at [1000, 5000) and a gap at [2000, 2100), bytes 1000 to 1999 are copied,
        // `at` jumps to 2100, and the rest follows. The gaps must be in ascending order.
        if (gapsPassed < layout.gaps.size() && at == layout.gaps[gapsPassed].begin) {
            at = layout.gaps[gapsPassed++].end;
            continue;
        }
        if (!keepGoing_(at - offset_, total_))
            return {ConvOutcome::Cancelled};
        // Ending each run at the next gap makes `at` land exactly on its begin, which the equality
        // test above relies on.
        const std::uint64_t runEnd =
            gapsPassed < layout.gaps.size() ? std::min(layout.sound.end, layout.gaps[gapsPassed].begin) : layout.sound.end;
        const std::uint64_t size = std::min<std::uint64_t>(kBlockSize, runEnd - at);
        switch (file_.appendFrom(in_, at, size)) {
        case output::OutputFile::Copied::Done: break;
        case output::OutputFile::Copied::ReadFailed: return {ConvOutcome::ReadFailed};
        case output::OutputFile::Copied::WriteFailed: return {ConvOutcome::WriteFailed};
        }
        at += size;
    }
    return finished(layout);
}

Mp3Copy Mp3StreamCopy::finished(const mpeg::StreamLayout& layout)
{
    if (!output::mp3::recordFramesLength(file_, tag_))
        return {ConvOutcome::WriteFailed};
    // The answer is ignored: the file is complete by now, so this call just reports the full
    // length.
    keepGoing_(total_, total_);
    return {ConvOutcome::Done, layout.damagedFrames > 0 ? ConvDetail::DamagedFramesLeftOut
                               : layout.endCutShort     ? ConvDetail::EndIncomplete
                                                        : ConvDetail::None};
}

}  // namespace sorvane
