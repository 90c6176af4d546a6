// Preloaded into a program under test, makes the flushes named in
// SORVANE_FAIL_FLUSH ("syncfs", "fsync", "fdatasync", or several) fail with EIO, as a
// failing disk or a write-back error makes them fail; every other call is
// the system's own.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool failing(const char* call)
{
    const char* named = std::getenv("SORVANE_FAIL_FLUSH");
    return named && std::strstr(named, call);
}

template <typename Call>
Call systems(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int syncfs(int fd)
{
    if (failing("syncfs")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("syncfs")(fd);
}

extern "C" int fsync(int fd)
{
    if (failing("fsync")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("fsync")(fd);
}

extern "C" int fdatasync(int fd)
{
    if (failing("fdatasync")) {
        errno = EIO;
        return -1;
    }
    return systems<int (*)(int)>("fdatasync")(fd);
}
