#include "convert/mp3_copy.h"

#include <algorithm>

#include "output/mp3.h"
#include "platform/platform_file.h"

namespace sorvane {

namespace {

// Between two blocks the conversion can be cancelled and its progress shown.
constexpr std::uint64_t kBlockSize = 1 << 20;

}  // namespace

Mp3Copy copyMp3Stream(platform::InputFile& in, std::uint64_t offset, const mpeg::StreamLayout& layout,
                      const Tags& tags, output::OutputFile& file,
                      const std::function<bool(std::uint64_t done, std::uint64_t total)>& keepGoing)
{
    const std::uint64_t end = in.size();
    const std::uint64_t total = end - std::min(end, offset);
    if (!keepGoing(0, total))
        return {ConvOutcome::Cancelled};

    const output::mp3::FrontTag tag = output::mp3::frontTag(tags);
    if (!file.append(tag.bytes.data(), tag.bytes.size()))
        return {ConvOutcome::WriteFailed};
    // The frames alone, the Info frame among them: nothing before the first
    // or after the last, and no stray bytes between them.
    auto gap = layout.gaps.begin();
    for (std::uint64_t at = layout.sound.begin; at < layout.sound.end;) {
        if (gap != layout.gaps.end() && at == gap->begin) {
            at = gap->end;
            ++gap;
            continue;
        }
        if (!keepGoing(at - offset, total))
            return {ConvOutcome::Cancelled};
        const std::uint64_t runEnd = gap != layout.gaps.end() ? gap->begin : layout.sound.end;
        const std::uint64_t size = std::min<std::uint64_t>(kBlockSize, runEnd - at);
        switch (file.appendFrom(in, at, size)) {
        case output::OutputFile::Copied::Done: break;
        case output::OutputFile::Copied::ReadFailed: return {ConvOutcome::ReadFailed};
        case output::OutputFile::Copied::WriteFailed: return {ConvOutcome::WriteFailed};
        }
        at += size;
    }
    if (!output::mp3::recordFramesLength(file, tag))
        return {ConvOutcome::WriteFailed};
    keepGoing(total, total);
    return {ConvOutcome::Done, layout.endCutShort ? ConvDetail::EndIncomplete : ConvDetail::None};
}

}  // namespace sorvane
