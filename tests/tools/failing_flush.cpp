// Preloaded into a program under test, makes the flushes named in
// SORVANE_FAIL_FLUSH ("syncfs", "fsync", "fdatasync", or several) fail with EIO, as a
// failing disk or a write-back error makes them fail; those named in
// SORVANE_SLOW_FLUSH take SORVANE_SLOW_FLUSH_MS first, as on a busy disk.
// Every other call is the system's own.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* call)
{
    const char* named = std::getenv("SORVANE_FAIL_FLUSH");
    return named && std::strstr(named, call);
}

void waitAsABusyDisk(const char* call)
{
    const char* named = std::getenv("SORVANE_SLOW_FLUSH");
    if (const char* ms = std::getenv("SORVANE_SLOW_FLUSH_MS"); ms && named && std::strstr(named, call)) {
        const long wait = std::strtol(ms, nullptr, 10);
        const timespec interval{wait / 1000, (wait % 1000) * 1000000};
        ::nanosleep(&interval, nullptr);
    }
}

template <typename Call>
Call systems(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int syncfs(int fd)
{
    waitAsABusyDisk("syncfs");
    if (failing("syncfs")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("syncfs")(fd);
}

extern "C" int fsync(int fd)
{
    waitAsABusyDisk("fsync");
    if (failing("fsync")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    waitAsABusyDisk("fdatasync");
    if (failing("fdatasync")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("fdatasync")(fd);
}
