// The fuzzer's bytes as a regular file that the platform layer opens: a
// memory file, so that nothing touches the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

// A new descriptor of a memory file holding `data`; the caller owns it.
inline int memoryFile(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("sorvane-fuzz-input", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace fuzzing
