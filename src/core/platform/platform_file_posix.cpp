// File operations on POSIX systems.
#include "platform/platform_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <random>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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

// Keeps the termination signals waiting while a file is between two names,
// so that a signal can leave neither behind.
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
// A signal handler may run at any moment, on a thread other than the one
// that writes the file, so it is handed only what it can read safely: names
// copied into slots that are never freed, each with a version that is odd
// while its name changes. The handler takes a name only when it read the
// same even version before and after copying it.
constexpr std::size_t kMaxTemporaryName = 4096;

struct TemporaryNameSlot {
    std::atomic<bool> claimed{false};
    std::atomic<unsigned> version{0};
    std::array<std::atomic<char>, kMaxTemporaryName> name{};
};
std::array<TemporaryNameSlot, 16> temporaryNames;

void setSlotName(TemporaryNameSlot& slot, const std::string& name)
{
    // The handler never interrupts this thread while the version is odd, so
    // on another thread it may wait for the change to end.
    TerminationSignalsHeld held;
    slot.version.fetch_add(1);  // odd: being changed
    for (std::size_t i = 0; i < name.size(); ++i)
        slot.name[i].store(name[i], std::memory_order_release);  // a reader that sees it sees the odd version too
    slot.name[name.size()].store('\0', std::memory_order_release);
    slot.version.fetch_add(1);
}

// The slot that now holds `name`, or -1 when none is free (the name is then
// not removed by a signal) or the name is too long for one.
int rememberTemporaryName(const std::string& name)
{
    if (name.size() >= kMaxTemporaryName)
        return -1;
    for (std::size_t i = 0; i < temporaryNames.size(); ++i) {
        bool free = false;
        if (temporaryNames[i].claimed.compare_exchange_strong(free, true)) {
            setSlotName(temporaryNames[i], name);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void forgetTemporaryName(int& slot)
{
    if (slot < 0)
        return;
    TemporaryNameSlot& held = temporaryNames[static_cast<std::size_t>(slot)];
    setSlotName(held, {});
    held.claimed.store(false);
    slot = -1;
}

// Gives `signal` its default action back (async-signal-safe).
void restoreDefaultAction(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
}

extern "C" void removeTemporaryFilesAndDie(int signal)
{
    for (TemporaryNameSlot& slot : temporaryNames) {
        unsigned before = slot.version.load();
        for (int wait = 0; before % 2 != 0 && wait < 10'000'000; ++wait)
            before = slot.version.load();
        if (before % 2 != 0)
            continue;
        char name[kMaxTemporaryName];
        std::size_t i = 0;
        // Acquire loads: the version is read again only after every character.
        for (; i + 1 < kMaxTemporaryName && (name[i] = slot.name[i].load(std::memory_order_acquire)) != '\0'; ++i) {
        }
        name[i] = '\0';
        if (name[0] != '\0' && slot.version.load() == before)
            ::unlink(name);  // async-signal-safe
    }
    // The signal now does what it would have done (once the handler returns, as it is held until then).
    restoreDefaultAction(signal);
    ::raise(signal);
}

// The flag a first termination signal sets instead of ending the process.
std::atomic<std::atomic<bool>*> stopFlag = nullptr;
std::atomic<int> stopSignalReceived = 0;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free,
              "read and written from a signal handler");

extern "C" void stopOrRemoveTemporaryFilesAndDie(int signal)
{
    std::atomic<bool>* stop = stopFlag.load();
    int none = 0;
    if (stop && stopSignalReceived.compare_exchange_strong(none, signal)) {
        stop->store(true);
        return;
    }
    removeTemporaryFilesAndDie(signal);
}

// Installs `handler` for every termination signal the process was not told to ignore.
void handleTerminationSignals(void (*handler)(int))
{
    for (int signal : kTerminationSignals) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN)
            continue;  // a signal the process was told to ignore (nohup) stays ignored
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (int other : kTerminationSignals)
            sigaddset(&action.sa_mask, other);  // one handler at a time
        ::sigaction(signal, &action, nullptr);
    }
}

// A hidden name beside `target` that no file has yet.
std::string freshTemporaryName(const std::filesystem::path& folder)
{
    static thread_local std::mt19937_64 random(std::random_device{}());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, 'x');
    for (char& c : suffix)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return (folder / (".sorvane-" + suffix)).native();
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

// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
InputFile::InputFile(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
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
        else if (!S_ISDIR(st.st_mode))
            status_ = Status::NotAFile;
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
    if (holdsSomethingElse(target_))
        return;
    const std::filesystem::path folder = folderOf(target_);
    // Mode 0666: the system applies the umask and the folder's default ACL,
    // as for any new file.
#ifdef O_TMPFILE
    // A file without a name can be given one through /proc only.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return;
    }
#endif
    // File systems without unnamed files (FAT, some network ones): a hidden name.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string candidate = freshTemporaryName(folder);
        TerminationSignalsHeld held;  // the name is known to the handler before the file exists
        signalSlot_ = rememberTemporaryName(candidate);
        fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_ = candidate;
        } else {
            const int error = errno;
            forgetTemporaryName(signalSlot_);
            if (error != EEXIST)
                break;
        }
    }
}

TempOutput::~TempOutput()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    forgetTemporaryName(signalSlot_);
}

bool TempOutput::valid() const { return fd_ >= 0; }

bool TempOutput::write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, in, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)  // nothing written and no error: no room will come by trying again
            return false;
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TempOutput::rewriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, in, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Gives an unnamed file a hidden name beside the target, from where a rename
// puts it in place (a link cannot replace an existing file).
bool TempOutput::placeUnderTemporaryName()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = freshTemporaryName(folderOf(target_));
        signalSlot_ = rememberTemporaryName(candidate);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = candidate;
            return true;
        }
        const int error = errno;
        forgetTemporaryName(signalSlot_);
        if (error != EEXIST)
            return false;
    }
    return false;
}

bool TempOutput::commit()
{
    if (fd_ < 0 || holdsSomethingElse(target_))
        return false;
    // Replacing a file: its data must reach the disk before the new name
    // does, or a power cut between the two could leave neither file. A new
    // name has nothing to lose and needs no flush.
    const bool replacing = targetExists(target_);
    if (replacing && ::fdatasync(fd_) != 0)
        return false;

    TerminationSignalsHeld held;  // until the file has its final name and no other
    if (temp_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        const bool linked = !replacing && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(),
                                                   AT_SYMLINK_FOLLOW) == 0;
        if (!linked && !placeUnderTemporaryName())
            return false;
        if (linked) {
            // On some file systems a failed write shows itself only when the file is closed.
            const int fd = fd_;
            fd_ = -1;
            if (::close(fd) != 0) {
                ::unlink(target_.c_str());  // a new name: no earlier file is harmed
                return false;
            }
            return true;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return false;
    // The name is the target's now: no signal may remove it.
    temp_.clear();
    forgetTemporaryName(signalSlot_);
    return true;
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

void removeTemporaryFilesOnTermination() { handleTerminationSignals(removeTemporaryFilesAndDie); }

void stopOnFirstTermination(std::atomic<bool>& stop)
{
    stopFlag = &stop;
    handleTerminationSignals(stopOrRemoveTemporaryFilesAndDie);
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
