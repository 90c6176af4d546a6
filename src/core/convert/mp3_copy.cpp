#include "convert/mp3_copy.h"

#include <algorithm>
#include <utility>

#include "platform/platform_file.h"

namespace sorvane {

namespace {

// Between two blocks the conversion can be cancelled and its progress shown.
constexpr std::uint64_t kBlockSize = 1 << 20;

}  // namespace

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

// The frames alone, the Info frame among them: nothing before the first
// or after the last, and no stray bytes between them.
ConvOutcome Mp3StreamCopy::copyUpTo(const mpeg::StreamLayout& sofar, std::uint64_t end)
{
    if (!std::exchange(started_, true))
        at_ = sofar.sound.begin;
    const std::vector<mpeg::ByteRange>& gaps = sofar.gaps;
    while (at_ < end) {
        if (gapsPassed_ < gaps.size() && at_ == gaps[gapsPassed_].begin) {
            at_ = gaps[gapsPassed_++].end;
            continue;
        }
        if (!keepGoing_(at_ - offset_, total_))
            return ConvOutcome::Cancelled;
        const std::uint64_t runEnd = gapsPassed_ < gaps.size() ? std::min(end, gaps[gapsPassed_].begin) : end;
        const std::uint64_t size = std::min<std::uint64_t>(kBlockSize, runEnd - at_);
        switch (file_.appendFrom(in_, at_, size)) {
        case output::OutputFile::Copied::Done: break;
        case output::OutputFile::Copied::ReadFailed: return ConvOutcome::ReadFailed;
        case output::OutputFile::Copied::WriteFailed: return ConvOutcome::WriteFailed;
        }
        at_ += size;
    }
    return ConvOutcome::Done;
}

Mp3Copy Mp3StreamCopy::finish(const mpeg::StreamLayout& layout)
{
    if (const ConvOutcome copied = copyUpTo(layout, layout.sound.end); copied != ConvOutcome::Done)
        return {copied};
    if (!output::mp3::recordFramesLength(file_, tag_))
        return {ConvOutcome::WriteFailed};
    keepGoing_(total_, total_);
    return {ConvOutcome::Done, layout.endCutShort ? ConvDetail::EndIncomplete : ConvDetail::None};
}

}  // namespace sorvane
