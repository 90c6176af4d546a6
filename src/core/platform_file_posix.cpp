// File operations on POSIX systems.
#include "platform_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::platform {

namespace {

FileId idOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileId> fileIdOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return idOf(st);
}

InputFile::InputFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    describe();
}

InputFile::InputFile(int fd) : fd_(fd) { describe(); }

// Both constructors end here: it records size and identity, or leaves fd_ at -1, which valid()
// tests. The size is taken once, so later growth of the file does not show in size().
void InputFile::describe()
{
    struct stat st {};
    // open() with O_RDONLY succeeds on a folder, so folders are turned away here. The fd_ test
    // comes first so that fstat never gets a failed descriptor.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0)
        return;
    size_ = static_cast<std::uint64_t>(st.st_size);
    id_ = idOf(st);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::valid() const { return fd_ >= 0; }

std::optional<std::size_t> InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // pread may return less than asked before the end, hence the loop: if 100 bytes at offset
        // 40 yield 60, the next call asks for 40 at offset 100.
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

TempOutput::TempOutput(const std::filesystem::path& target) : target_(target)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // mkostemp replaces the X's in this string itself, so afterwards it holds the real name. The
    // target's own folder is used because rename() cannot cross file systems.
    std::string pattern = (folder / ".sorvane-XXXXXX").native();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0)
        temp_ = pattern;
}

// After a successful commit both members are already reset and nothing happens here; after a
// failed one temp_ is still set, so the leftover is removed.
TempOutput::~TempOutput()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool TempOutput::valid() const { return fd_ >= 0; }

bool TempOutput::write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::rewriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // pwrite leaves the file position alone, so the next write() still appends.
        const ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::commit()
{
    // mkostemp makes the file readable by its owner only; a converted file is
    // an ordinary document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0666 & ~022 = 0644.
    if (::fchmod(fd_, 0666 & ~mask) != 0)
        return false;
    // On some file systems a failed write shows itself only when the file is closed.
    const int fd = fd_;
    // Cleared before the close so that the destructor does not close the same number again, even
    // when close() fails.
    fd_ = -1;
    if (::close(fd) != 0)
        return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return false;
    temp_.clear();
    return true;
}

}  // namespace sorvane::platform
