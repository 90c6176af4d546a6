// A folder mounted over another (FUSE) that stores one byte of every file
// wrong while saying it wrote it: the byte at SORVANE_CORRUPT_AT (4096 when
// not set; -1 for none), turned to its complement. What a failing disk or a
// card of false capacity does, for the tests of the check of a written file.
// With SORVANE_CORRUPT_AFTER_FLUSH set it stores every file as written until
// the file is first flushed (fsync), and the first byte of every write made
// to it after that wrong: a disk whose later writes go astray. Everything
// else passes through to the folder below. It has no hard links, no unnamed
// files and no rename that refuses to replace, as many FUSE file systems.
//
//   corrupting_fs BACKING MOUNTPOINT      (unmount with fusermount -u MOUNTPOINT)
#define FUSE_USE_VERSION 26
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::string backing;
off_t corruptAt = 4096;
bool afterFlush = false;
// The files flushed so far, by their number below (as they are renamed and opened again).
std::mutex flushedLock;
std::set<ino_t> flushed;

bool wasFlushed(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    std::lock_guard lock(flushedLock);
    return flushed.count(st.st_ino) > 0;
}
// Without the system's cache: every read is of what was stored, as where a
// cache has let the file's pages go (or the browser's storage, which has none).
bool uncached = false;

std::string below(const char* path) { return backing + path; }

int failed() { return -errno; }

int onGetattr(const char* path, struct stat* st) { return ::lstat(below(path).c_str(), st) == 0 ? 0 : failed(); }

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*)
{
    DIR* dir = ::opendir(below(path).c_str());
    if (!dir)
        return failed();
    while (const dirent* entry = ::readdir(dir))
        fill(buffer, entry->d_name, nullptr, 0);
    ::closedir(dir);
    return 0;
}

int onOpen(const char* path, struct fuse_file_info* fi)
{
    const int fd = ::open(below(path).c_str(), fi->flags);
    if (fd < 0)
        return failed();
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = uncached;
    return 0;
}

int onCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    const int fd = ::open(below(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0)
        return failed();
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = uncached;
    return 0;
}

int onRead(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi)
{
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? failed() : static_cast<int>(n);
}

int onWrite(const char*, const char* data, size_t size, off_t offset, struct fuse_file_info* fi)
{
    std::vector<char> stored(data, data + size);
    if (afterFlush) {
        if (size > 0 && wasFlushed(static_cast<int>(fi->fh)))
            stored[0] = static_cast<char>(~stored[0]);
    } else if (corruptAt >= offset && corruptAt < offset + static_cast<off_t>(size)) {
        stored[static_cast<size_t>(corruptAt - offset)] = static_cast<char>(~stored[static_cast<size_t>(corruptAt - offset)]);
    }
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), stored.data(), size, offset);
    return n < 0 ? failed() : static_cast<int>(n);  // said to be written as it was given
}

int onRelease(const char*, struct fuse_file_info* fi) { return ::close(static_cast<int>(fi->fh)) == 0 ? 0 : failed(); }
int onFsync(const char*, int, struct fuse_file_info* fi)
{
    const int fd = static_cast<int>(fi->fh);
    if (::fsync(fd) != 0)
        return failed();
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        std::lock_guard lock(flushedLock);
        flushed.insert(st.st_ino);
    }
    return 0;
}
int onTruncate(const char* path, off_t size) { return ::truncate(below(path).c_str(), size) == 0 ? 0 : failed(); }
int onFtruncate(const char*, off_t size, struct fuse_file_info* fi)
{
    return ::ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : failed();
}
int onUnlink(const char* path) { return ::unlink(below(path).c_str()) == 0 ? 0 : failed(); }
int onRename(const char* from, const char* to) { return ::rename(below(from).c_str(), below(to).c_str()) == 0 ? 0 : failed(); }
int onMkdir(const char* path, mode_t mode) { return ::mkdir(below(path).c_str(), mode) == 0 ? 0 : failed(); }
int onRmdir(const char* path) { return ::rmdir(below(path).c_str()) == 0 ? 0 : failed(); }
int onChmod(const char* path, mode_t mode) { return ::chmod(below(path).c_str(), mode) == 0 ? 0 : failed(); }
int onAccess(const char* path, int mask) { return ::access(below(path).c_str(), mask) == 0 ? 0 : failed(); }
int onStatfs(const char* path, struct statvfs* st) { return ::statvfs(below(path).c_str(), st) == 0 ? 0 : failed(); }
int onUtimens(const char* path, const struct timespec times[2])
{
    return ::utimensat(AT_FDCWD, below(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : failed();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: corrupting_fs BACKING MOUNTPOINT\n");
        return 2;
    }
    char real[PATH_MAX];
    if (!::realpath(argv[1], real)) {
        std::perror(argv[1]);
        return 1;
    }
    backing = real;
    if (const char* at = std::getenv("SORVANE_CORRUPT_AT"))
        corruptAt = static_cast<off_t>(std::strtoll(at, nullptr, 10));
    uncached = std::getenv("SORVANE_CORRUPT_UNCACHED") != nullptr;
    afterFlush = std::getenv("SORVANE_CORRUPT_AFTER_FLUSH") != nullptr;
    fuse_operations operations{};
    operations.getattr = onGetattr;
    operations.readdir = onReaddir;
    operations.open = onOpen;
    operations.create = onCreate;
    operations.read = onRead;
    operations.write = onWrite;
    operations.release = onRelease;
    operations.fsync = onFsync;
    operations.truncate = onTruncate;
    operations.ftruncate = onFtruncate;
    operations.unlink = onUnlink;
    operations.rename = onRename;
    operations.mkdir = onMkdir;
    operations.rmdir = onRmdir;
    operations.chmod = onChmod;
    operations.access = onAccess;
    operations.statfs = onStatfs;
    operations.utimens = onUtimens;
    char* fuseArgs[] = {argv[0], argv[2], const_cast<char*>("-o"), const_cast<char*>("default_permissions"), nullptr};
    return fuse_main(4, fuseArgs, &operations, nullptr);
}
