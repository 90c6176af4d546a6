// The checks that tell a file left by a crash from a whole one or from
// another program's, and the reading of an MPEG audio stream's frames that
// the MP3 check shares with the decoder and the copy, on any bytes: a
// verdict for every input, nothing read outside the file, a file of zeros
// always one to convert again, and frames and stray bytes that lie in order
// within the stream.
#include <algorithm>
#include <cstdlib>

#include "memory_input.h"
#include "mpeg/stream_layout.h"
#include "output/formats.h"
#include "platform/platform_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::platform::InputFile file(fuzzing::memoryFile(data, size));
    const bool zeros = std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
    for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats())
        if (zeros && !sorvane::isIncompleteOutput(file, format.format))
            std::abort();

    const sorvane::mpeg::StreamLayout layout = sorvane::mpeg::scanStream(file, 0, size);
    if (layout.trailingTags > size)
        std::abort();
    if (layout.ok()) {
        if (layout.sound.begin >= layout.sound.end || layout.sound.end > layout.trailingTags)
            std::abort();
        std::uint64_t at = layout.sound.begin;
        for (const sorvane::mpeg::ByteRange& gap : layout.gaps) {
            if (gap.begin <= at || gap.end <= gap.begin || gap.end >= layout.sound.end)
                std::abort();
            at = gap.end;
        }
    }
    return 0;
}
