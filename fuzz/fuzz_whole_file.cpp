// The checks that tell a finished output from one a crash or a power cut
// cut short, on any bytes: a verdict for every input, nothing read outside
// the file, and a file of zeros (what a power cut leaves where data was
// not yet written) never whole.
#include <algorithm>
#include <cstdlib>

#include "flac/flac_writer.h"
#include "memory_input.h"
#include "output/whole_file.h"
#include "platform/platform_file.h"
#include "wav/wav_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::platform::InputFile file(fuzzing::memoryFile(data, size));
    const bool whole[] = {sorvane::output::isWholeMp4File(file), sorvane::output::isWholeOggFile(file),
                          sorvane::output::isWholeMp3File(file), sorvane::wav::isWholeFile(file),
                          sorvane::flac::isWholeFile(file)};
    const bool zeros = size > 0 && std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
    if (zeros && std::any_of(std::begin(whole), std::end(whole), [](bool w) { return w; }))
        std::abort();
    return 0;
}
