// The OMA layout reader on any bytes: a verdict for every input, and for a
// readable one a payload that starts inside the file or at its end.
#include <cstdlib>

#include "memory_input.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::platform::InputFile input(fuzzing::memoryFile(data, size));
    const sorvane::oma::Layout layout = sorvane::oma::readLayout(input);
    if (layout.readable() && layout.payloadOffset > size)
        std::abort();
    if (!layout.readable() && layout.problem.outcome != sorvane::ConvOutcome::NotConvertible)
        std::abort();
    return 0;
}
