// File operations on POSIX systems.
#include "platform/platform_file.h"
#include "platform/hidden_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sorvane::platform {

namespace {

FileId idOf(const struct stat& st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), 0, static_cast<std::uint64_t>(st.st_ino)};
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Keeps the termination signals away from a thread the program starts: the
// clean-up thread below takes them, so no worker's read or write is ever
// interrupted by one.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kTerminationSignals)
            sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~TerminationSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// --- Temporary names that a termination signal removes ----------------------
// The signal's handler only passes the signal on, through a pipe, to a thread
// of the program's own; that thread removes the names. So the names are kept
// in an ordinary set under an ordinary lock, as many as there are files being
// written. The thread takes the lock for good before removing them: no new
// name can appear after, and none can be renamed into place half-way.
struct TemporaryNames {
    std::mutex lock;
    std::set<std::string> names;
    // The run's lock file in each folder that holds hidden files of its own, and how many there are.
    struct FolderLock {
        int fd = -1;
        std::string path;
        std::size_t files = 0;
    };
    std::map<std::string, FolderLock> folders;
};

TemporaryNames& temporaryNames()
{
    // Never destroyed: the clean-up thread may still use it while the process exits.
    static auto* names = new TemporaryNames;
    return *names;
}

// Gives `signal` its default action back.
void restoreDefaultAction(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
}

// The flag a first termination signal sets instead of ending the process.
std::atomic<std::atomic<bool>*> stopFlag = nullptr;
std::atomic<int> stopSignalReceived = 0;

int signalPipe[2] = {-1, -1};

extern "C" void passSignalOn(int signal)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);  // async-signal-safe
    errno = savedErrno;
}

[[noreturn]] void removeTemporaryFilesAndEnd(int signal)
{
    TemporaryNames& temporary = temporaryNames();
    temporary.lock.lock();  // kept to the end
    for (const std::string& name : temporary.names)
        ::unlink(name.c_str());
    endAsSignalled(signal);
}

// Where no thread could be started to take the signals: the handler does
// the little that is needed itself. Setting the stop flag is safe there; the
// temporary names are removed only when their lock is free (the interrupted
// thread may hold it), and most outputs have no name to remove anyway.
extern "C" void takeSignalHere(int signal)
{
    std::atomic<bool>* stop = stopFlag.load();
    int none = 0;
    if (stop && stopSignalReceived.compare_exchange_strong(none, signal)) {
        stop->store(true);
        return;
    }
    TemporaryNames& temporary = temporaryNames();
    if (temporary.lock.try_lock())
        for (const std::string& name : temporary.names)
            ::unlink(name.c_str());
    endAsSignalled(signal);
}

// Whether the clean-up thread takes the signals (else the handler does, on
// whichever thread does not hold them back).
bool signalThreadRunning = false;

void takeSignals()
{
    // The one thread of the program's own that the handler runs on.
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : kTerminationSignals)
        sigaddset(&taken, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(signalPipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        const int signal = byte;
        std::atomic<bool>* stop = stopFlag.load();
        int none = 0;
        if (stop && stopSignalReceived.compare_exchange_strong(none, signal)) {
            stop->store(true);
            continue;
        }
        removeTemporaryFilesAndEnd(signal);
    }
}

// A program started from this one (a file manager, a browser) gets the
// signals as a new process has them, not as this one has set them.
extern "C" void resetSignalsInChild()
{
    for (int signal : {SIGPIPE, SIGXFSZ})
        restoreDefaultAction(signal);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

void startTakingSignals()
{
    // Writing to a closed pipe and past the file-size limit come back as
    // errors (EPIPE, EFBIG), which the program reports, instead of ending
    // it with a partial file left behind.
    for (int signal : {SIGPIPE, SIGXFSZ})
        ::signal(signal, SIG_IGN);
    ::pthread_atfork(nullptr, nullptr, resetSignalsInChild);

    // Without a pipe or a thread (ulimit -u), the handler takes them itself.
    if (::pipe2(signalPipe, O_CLOEXEC) == 0) {
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);  // a handler never waits
        try {
            startWorkerThread(takeSignals).detach();
            signalThreadRunning = true;
        } catch (const std::system_error&) {
        }
    }
    for (int signal : kTerminationSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;  // a signal the process was told to ignore (nohup) stays ignored
        struct sigaction action {};
        action.sa_handler = signalThreadRunning ? passSignalOn : takeSignalHere;
        sigemptyset(&action.sa_mask);
        // A thread the toolkit started may take the signal: its reads and
        // writes go on rather than fail.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void takeSignalsOnce()
{
    static std::once_flag started;
    std::call_once(started, startTakingSignals);
    if (!signalThreadRunning)
        return;  // this thread takes them itself
    // The program's first thread leaves them to the clean-up thread too.
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kTerminationSignals)
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

// How much written data is handed to the disk at a time, as it comes.
constexpr std::uint64_t kWriteBackStep = 8 << 20;

// --- Hidden names, and the lock that proves whose they are (hidden_names.h) -
// The lock is one of its open file description, which network file systems
// pass on to their servers.

// A lock on the whole of `fd`'s file, for this open file alone; false when another holds one.
bool lockWhole(int fd, bool wait)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The run's lock file in `folder`, made and locked when it is the folder's
// first hidden file. Called with the temporary names' lock held.
bool holdFolderLock(const std::filesystem::path& folder, int& error)
{
    TemporaryNames& temporary = temporaryNames();
    TemporaryNames::FolderLock& held = temporary.folders[folder.native()];
    if (held.files > 0) {
        ++held.files;
        return true;
    }
    held.path = (folder / hidden::lockName()).native();
    held.fd = ::open(held.path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (held.fd < 0) {
        error = errno;
        temporary.folders.erase(folder.native());
        return false;
    }
    temporary.names.insert(held.path);
    // Locked before its text is written: another run that finds the text
    // unlocked knows this one is gone. (A file system without locks leaves
    // it unlocked and textless, which no run takes for a finished one's.)
    if (lockWhole(held.fd, true)) {
        [[maybe_unused]] const ssize_t written = ::write(held.fd, hidden::kLockText.data(), hidden::kLockText.size());
    }
    held.files = 1;
    return true;
}

// One hidden file fewer in `folder`: with the last, the lock file goes. Called
// with the temporary names' lock held.
void releaseFolderLock(const std::filesystem::path& folder)
{
    TemporaryNames& temporary = temporaryNames();
    const auto found = temporary.folders.find(folder.native());
    if (found == temporary.folders.end() || --found->second.files > 0)
        return;
    ::unlink(found->second.path.c_str());
    ::close(found->second.fd);
    temporary.names.erase(found->second.path);
    temporary.folders.erase(found);
}

// A hidden name in `folder` that no file has yet.
std::string freshTemporaryName(const std::filesystem::path& folder)
{
    return (folder / hidden::fileName()).native();
}

std::filesystem::path folderOf(const std::filesystem::path& target)
{
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? "." : folder;
}

// True when something is at `path` that a converted file must never replace.
bool holdsSomethingElse(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool targetExists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<FileId> fileIdOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return idOf(st);
}

std::optional<FileVersion> fileVersionOf(const std::filesystem::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileVersion{idOf(st), std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
InputFile::InputFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
    if (fd_ < 0)
        error_ = errno;
    describe();
}

InputFile::InputFile(int fd) : fd_(fd) { describe(); }

void InputFile::describe()
{
    struct stat st {};
    status_ = Status::CannotOpen;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
        if (S_ISREG(st.st_mode))
            status_ = Status::Open;
        else if (S_ISDIR(st.st_mode))
            error_ = EISDIR;
        else
            status_ = Status::NotAFile;
    } else if (fd_ >= 0) {
        error_ = errno;
    }
    if (status_ != Status::Open) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return;
    }
    // Reads of a regular file never wait anyway; this keeps them plain.
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(st.st_size);
    id_ = idOf(st);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<std::size_t> InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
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
    if (holdsSomethingElse(target_)) {
        error_ = EISDIR;  // or another thing that is not a file: never replaced
        return;
    }
    const std::filesystem::path folder = folderOf(target_);
    // Mode 0666: the system applies the umask and the folder's default ACL,
    // as for any new file.
#ifdef O_TMPFILE
    // A file without a name can be given one through /proc only.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
        // Not a reason to try a named file: the folder itself is the trouble.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS || errno == EMFILE ||
            errno == ENFILE || errno == ENOSPC || errno == EDQUOT) {
            error_ = errno;
            return;
        }
    }
#endif
    // File systems without unnamed files (FAT, some network ones): a hidden name.
    TemporaryNames& temporary = temporaryNames();
    std::lock_guard lock(temporary.lock);
    if (!holdFolderLock(folder, error_))
        return;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string candidate = freshTemporaryName(folder);
        // The name is known to the clean-up before the file exists.
        fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = candidate;
            temporary.names.insert(candidate);
        } else {
            error_ = errno;
            if (error_ != EEXIST)
                break;
        }
    }
    if (fd_ < 0)
        releaseFolderLock(folder);
}

TempOutput::~TempOutput()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty()) {
        TemporaryNames& temporary = temporaryNames();
        std::lock_guard lock(temporary.lock);
        ::unlink(temp_.c_str());
        temporary.names.erase(temp_.native());
        releaseFolderLock(folderOf(target_));
    }
}

bool TempOutput::valid() const { return fd_ >= 0 || closed_; }

bool TempOutput::write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    const std::size_t total = size;
    while (size > 0) {
        const ssize_t n = ::write(fd_, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Nothing written and no error: no room will come by trying again.
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    appended(total, kWriteBackStep);
    return true;
}

std::uint64_t TempOutput::copyFrom(InputFile& from, std::uint64_t offset, std::uint64_t size)
{
    std::uint64_t copied = 0;
    while (copied < size && fd_ >= 0 && from.fd_ >= 0) {
        auto at = static_cast<off_t>(offset + copied);
        const ssize_t n = ::copy_file_range(from.fd_, &at, fd_, nullptr, static_cast<std::size_t>(size - copied), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Another file system (EXDEV), a kernel or file system without it
        // (ENOSYS, EOPNOTSUPP, EINVAL), an error, or the input's end: the
        // caller's own reads and writes go on from here.
        if (n <= 0)
            break;
        copied += static_cast<std::uint64_t>(n);
    }
    // A copy is made far faster than the disk writes it: the disk starts at once.
    appended(copied, 1);
    return copied;
}

// The disk starts on what is written while the rest is still being made, so
// the flush before the file is named has little left to wait for.
void TempOutput::appended(std::uint64_t size, std::uint64_t writeBackStep)
{
    written_ += size;
    if (written_ - writingBack_ >= writeBackStep) {
        ::sync_file_range(fd_, static_cast<off_t>(writingBack_), static_cast<off_t>(written_ - writingBack_),
                          SYNC_FILE_RANGE_WRITE);
        writingBack_ = written_;
    }
}

bool TempOutput::rewriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            return false;
        }
        in += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::flushAndForget()
{
    if (fd_ < 0)
        return false;
    if (::fdatasync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    // Its pages are clean now: let go, the next reads go to the disk. They are
    // asked for at once, so that the disk reads them as fast as it can rather
    // than a block at a time.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_WILLNEED);
    return true;
}

bool TempOutput::forgetFlushed()
{
    if (fd_ < 0)
        return false;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_WILLNEED);
    return true;
}

bool TempOutput::readFromDisk(std::uint64_t offset, void* data, std::size_t size) { return readAt(offset, data, size); }

bool TempOutput::closeUntilNeeded()
{
    if (fd_ < 0)
        return closed_;
    {
        TemporaryNames& temporary = temporaryNames();
        std::lock_guard lock(temporary.lock);
        if (temp_.empty() && !placeUnderTemporaryName())
            return false;
    }
    const int fd = std::exchange(fd_, -1);
    closed_ = true;
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool TempOutput::reopen()
{
    if (fd_ >= 0 || !closed_)
        return fd_ >= 0;
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    closed_ = false;
    writingBack_ = written_;
    return true;
}

void TempOutput::retarget(const std::filesystem::path& target) { target_ = target; }

// Gives an unnamed file a hidden name beside the target, from where a rename
// puts it in place (a link cannot replace an existing file), or where it
// waits without a descriptor. Called with the temporary names' lock held.
bool TempOutput::placeUnderTemporaryName()
{
    const std::filesystem::path folder = folderOf(target_);
    if (!holdFolderLock(folder, error_))
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = freshTemporaryName(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = candidate;
            temporaryNames().names.insert(candidate);
            return true;
        }
        error_ = errno;
        if (error_ != EEXIST)
            break;
    }
    releaseFolderLock(folder);
    return false;
}

namespace {

bool cannotRenameWithoutReplacing(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }
bool hasNoHardLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EMLINK; }

// Renames `from` to `to` only if nothing is at `to` at that moment: 0, or
// the errno value (EEXIST when something is).
int renameWithoutReplacing(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!cannotRenameWithoutReplacing(errno))
        return errno;
    // A file system without such a rename (FUSE's, some network ones): a
    // second name, which is never made where one is, then the first undone.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (!hasNoHardLinks(errno))
        return errno;
    // Nor hard links (FAT): the name is claimed with an empty file of our
    // own, which only then the rename replaces.
    const int claimed = ::open(to, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (claimed < 0)
        return errno;
    ::close(claimed);
    if (::rename(from, to) == 0)
        return 0;
    const int error = errno;
    ::unlink(to);
    return error;
}

}  // namespace

TempOutput::Named TempOutput::commit(bool flushFirst, bool replace)
{
    if (fd_ < 0 && !closed_)
        return Named::Failed;
    if (holdsSomethingElse(target_)) {
        error_ = EISDIR;
        return Named::Failed;
    }
    const bool there = targetExists(target_);
    if (there && !replace) {
        error_ = EEXIST;
        return Named::NameTaken;
    }
    // The data reaches the disk before the name does: otherwise a power cut
    // between the two leaves a named file of zeros or of nothing, or, for a
    // replacement, neither file.
    if (fd_ >= 0 && (there || flushFirst) && ::fdatasync(fd_) != 0) {
        error_ = errno;
        return Named::Failed;
    }

    // Until the file has its final name and no other, the clean-up waits.
    TemporaryNames& temporary = temporaryNames();
    std::unique_lock lock(temporary.lock);
    if (temp_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // A link is never made over a name that is there.
        if (!there && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            // On some file systems a failed write shows itself only when the file is closed.
            const int fd = std::exchange(fd_, -1);
            if (::close(fd) != 0) {
                error_ = errno;
                ::unlink(target_.c_str());  // a new name: no earlier file is harmed
                return Named::Failed;
            }
            lock.unlock();
            return nameIsDurable(flushFirst, false) ? Named::Yes : Named::Failed;
        }
        if (!there && errno == EEXIST && !replace) {
            error_ = EEXIST;  // taken since it was looked at
            return Named::NameTaken;
        }
        if (!placeUnderTemporaryName())
            return Named::Failed;
    }
    if (fd_ >= 0) {
        const int fd = std::exchange(fd_, -1);
        closed_ = true;
        if (::close(fd) != 0) {
            error_ = errno;
            return Named::Failed;
        }
    }
    const int renamed = replace ? (::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                                : renameWithoutReplacing(temp_.c_str(), target_.c_str());
    if (renamed != 0) {
        error_ = renamed;
        return renamed == EEXIST && !replace ? Named::NameTaken : Named::Failed;
    }
    // The name is the target's now: no signal may remove it.
    temporary.names.erase(temp_.native());
    temp_.clear();
    closed_ = false;
    releaseFolderLock(folderOf(target_));
    lock.unlock();
    return nameIsDurable(flushFirst, there) ? Named::Yes : Named::Failed;
}

// The folder holds the new name on the disk too: until it is flushed, a
// power cut can still lose a name that was said to be there. When the disk
// reports it could not, a new file is taken away again (nothing earlier was
// there to harm) and the failure is the file's.
bool TempOutput::nameIsDurable(bool flushFirst, bool replacing)
{
    if (!flushFirst && !replacing)
        return true;  // the caller flushes the folder, after many names
    int error = 0;
    if (flushFolder(folderOf(target_), error))
        return true;
    error_ = error;
    if (!replacing)
        ::unlink(target_.c_str());
    return false;
}

bool foldsCase(const std::filesystem::path& folder)
{
    // The nearest folder that exists tells for the ones to be made in it.
    std::filesystem::path existing = folder.empty() ? "." : folder;
    struct stat st {};
    while (::stat(existing.c_str(), &st) != 0 && existing.has_relative_path() && existing != existing.parent_path())
        existing = existing.parent_path().empty() ? "." : existing.parent_path();
    struct statfs fs {};
    if (::statfs(existing.c_str(), &fs) != 0)
        return false;
    constexpr unsigned long kFat = 0x4d44, kExfat = 0x2011BAB0, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (type == kFat || type == kExfat || type == kCifs || type == kSmb2)
        return true;
    // ext4 and f2fs fold case in folders flagged for it.
    const int fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    long flags = 0;
    const bool casefold = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
    ::close(fd);
    return casefold;
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
         it.increment(error))
        if (const std::string name = it->path().filename().native(); name.starts_with(hidden::kPrefix))
            names.push_back(name);
    for (const std::string& lockName : names) {
        const std::string_view run = hidden::runOfLock(lockName);
        if (run.empty() || run == hidden::runLetters())
            continue;
        const std::filesystem::path lockPath = folder / lockName;
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A run holds its lock for as long as it has files here; a file that
        // merely has such a name, and is not what a run writes, is nobody's to remove.
        struct stat st {};
        char text[hidden::kLockText.size() + 1] = {};
        const bool ended = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockWhole(fd, false) &&
                           ::pread(fd, text, sizeof text, 0) == static_cast<ssize_t>(hidden::kLockText.size()) &&
                           std::string_view(text, hidden::kLockText.size()) == hidden::kLockText;
        if (ended) {
            for (const std::string& name : names) {
                struct stat file {};
                const std::filesystem::path path = folder / name;
                if (hidden::isFileOf(name, run) && ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode))
                    ::unlink(path.c_str());
            }
            ::unlink(lockPath.c_str());  // while still held: no other run takes it for a live one's
        }
        ::close(fd);
    }
}

FileSystemFlush::FileSystemFlush(const std::filesystem::path& folder)
    : fd_(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (fd_ < 0)
        error_ = errno;
}

FileSystemFlush::~FileSystemFlush()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileSystemFlush::flush()
{
    if (fd_ < 0)
        return false;
    if (::syncfs(fd_) == 0)
        return true;
    error_ = errno;
    return false;
}

bool flushFolder(const std::filesystem::path& folder, int& error)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;  // a folder that cannot be opened for reading: its names stay as the system keeps them
    // Some file systems (FUSE's, network ones) have no flush of a folder: nothing more to do there.
    const bool flushed = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == ENOSYS;
    error = flushed ? 0 : errno;
    ::close(fd);
    return flushed;
}

void releaseFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

unsigned processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t openFilesAvailable()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    // Those open now: the highest the system hands out is below the limit, so counting them is enough.
    std::size_t open = 0;
    for (int fd = 0; fd < static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16)); ++fd)
        open += ::fcntl(fd, F_GETFD) != -1;
    const auto most = static_cast<std::size_t>(limit.rlim_cur);
    return most > open ? most - open : 0;
}

std::filesystem::path executablePath()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

std::thread startWorkerThread(std::function<void()> work)
{
    // A new thread starts with the signal mask of the thread that makes it.
    TerminationSignalsHeld held;
    return std::thread(std::move(work));
}

void removeTemporaryFilesOnTermination() { takeSignalsOnce(); }

void stopOnFirstTermination(std::atomic<bool>& stop)
{
    stopFlag = &stop;
    takeSignalsOnce();
}

int stopSignal() { return stopSignalReceived.load(); }

void endAsSignalled(int signal)
{
    restoreDefaultAction(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default is not to end the process
}

}  // namespace sorvane::platform
