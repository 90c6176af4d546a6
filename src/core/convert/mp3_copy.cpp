/*
 * Scans the input for its MPEG frames, then writes a new tag and copies the runs of frames between
 * the gaps the scan found. The scan is judged before the first append, so a stream that is refused
 * leaves the output untouched. Once appending has begun, a cancellation or a failure returns at
 * once, with the part written so far left in the output.
 */
#include "convert/mp3_copy.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "mpeg/stream_layout.h"
#include "output/mp3.h"
#include "platform/platform_file.h"

namespace sorvane {

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

}  // namespace

Mp3Copy copyMp3Stream(platform::InputFile& in, std::uint64_t offset, const Tags& tags, output::OutputFile& file,
                      const std::function<bool(std::uint64_t done, std::uint64_t total)>& keepGoing)
{
    const std::uint64_t end = in.size();
    // An offset past the end gives a total of 0 instead of wrapping round: with an end of 1000 and
    // an offset of 1200, 1000 - 1000.
    const std::uint64_t total = end - std::min(end, offset);
    if (!keepGoing(0, total))
        return {ConvOutcome::Cancelled};

    // Where the frames are, as the decoder and the checks see them.
    const mpeg::StreamLayout layout = mpeg::scanStream(in, offset, end);
    using Problem = mpeg::StreamLayout::Problem;
    switch (layout.problem) {
    case Problem::None: break;
    case Problem::ReadFailed: return {ConvOutcome::ReadFailed};
    case Problem::NoWholeFrame:
        return {ConvOutcome::NotConvertible, layout.endCutShort ? ConvDetail::StreamCutShort : ConvDetail::NoSound};
    case Problem::NotMpegAudio: return {ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};
    case Problem::DamagedInside: return {ConvOutcome::NotConvertible, ConvDetail::StreamCutShort};
    case Problem::TooDamaged: return {ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};
    }
    // A scan without a problem can still have found no frame of sound, so this is asked
    // separately.
    if (layout.soundFrames == 0)
        return {ConvOutcome::NotConvertible, ConvDetail::NoSound};

    const output::mp3::FrontTag tag = output::mp3::frontTag(tags);
    if (!file.append(tag.bytes.data(), tag.bytes.size()))
        return {ConvOutcome::WriteFailed};
    // The frames alone, the Info frame among them: nothing before the first
    // or after the last, and no stray bytes between them.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, layout.sound.size())));
    auto gap = layout.gaps.begin();
    // Relies on the gaps being in ascending order. With sound at [100, 1000) and a gap at [400,
    // 450), it copies 100 to 400, jumps to 450 and copies on to 1000.
    for (std::uint64_t at = layout.sound.begin; at < layout.sound.end;) {
        if (gap != layout.gaps.end() && at == gap->begin) {
            at = gap->end;
            ++gap;
            continue;
        }
        // Progress is the position in the input, so skipped bytes count as done too.
        if (!keepGoing(at - offset, total))
            return {ConvOutcome::Cancelled};
        // A read ends at the next gap at the latest, so a block holds no stray bytes and `at`
        // lands exactly on the gap's start.
        const std::uint64_t runEnd = gap != layout.gaps.end() ? gap->begin : layout.sound.end;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), runEnd - at));
        const std::optional<std::size_t> got = in.readAt(block.data(), size, at);
        if (!got || *got != size)
            return {ConvOutcome::ReadFailed};
        if (!file.append(block.data(), size))
            return {ConvOutcome::WriteFailed};
        at += size;
    }
    // Needs the tag as it was written at the front, and runs only after the last frame is
    // appended.
    if (!output::mp3::recordFramesLength(file, tag))
        return {ConvOutcome::WriteFailed};
    // The loop reports before each block and so does not reach the total itself. The answer is
    // ignored, since the copy is already complete.
    keepGoing(total, total);
    return {ConvOutcome::Done, layout.endCutShort ? ConvDetail::EndIncomplete : ConvDetail::None};
}

}  // namespace sorvane
