// File operations on Windows, through the wide-character API so that every
// file name opens, whatever the system's code page, and through "\\?\" paths
// so that paths of any length do.
#include "platform/platform_file.h"
#include "platform/hidden_names.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sorvane::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The path as the system takes it at any length: absolute, behind "\\?\"
// (or "\\?\UNC\" for a share), where no further parsing shortens it.
std::wstring longPath(const std::filesystem::path& path)
{
    const std::wstring& given = path.native();
    if (given.rfind(L"\\\\?\\", 0) == 0)
        return given;
    const DWORD needed = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return given;
    std::wstring full(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    if (written == 0 || written >= needed)
        return given;
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The 128-bit file id where the file system has one, the 64-bit index
// otherwise; nothing when the system gives none (0: some SMB servers).
std::optional<FileId> idOfHandle(HANDLE handle)
{
    FILE_ID_INFO wide{};
    if (::GetFileInformationByHandleEx(handle, FileIdInfo, &wide, sizeof wide)) {
        std::uint64_t high = 0, low = 0;
        static_assert(sizeof wide.FileId.Identifier == 16);
        std::memcpy(&low, wide.FileId.Identifier, 8);
        std::memcpy(&high, wide.FileId.Identifier + 8, 8);
        if (high != 0 || low != 0)
            return FileId{wide.VolumeSerialNumber, high, low};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (index == 0)
        return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, 0, index};
}

// --- Temporary names that a console's Ctrl-C or close removes --------------
// The console's handler runs on a thread of its own, as any thread does: the
// names it removes are kept under a lock.
std::mutex temporaryNamesLock;
std::vector<std::wstring> temporaryNames;

void rememberTemporaryName(const std::wstring& name)
{
    std::lock_guard lock(temporaryNamesLock);
    temporaryNames.push_back(name);
}

void forgetTemporaryName(const std::wstring& name)
{
    std::lock_guard lock(temporaryNamesLock);
    const auto found = std::find(temporaryNames.begin(), temporaryNames.end(), name);
    if (found != temporaryNames.end())
        temporaryNames.erase(found);
}

BOOL WINAPI removeTemporaryFilesOnConsoleEvent(DWORD)
{
    std::lock_guard lock(temporaryNamesLock);  // held to the end: no new name appears after
    for (const std::wstring& name : temporaryNames)
        ::DeleteFileW(name.c_str());  // an open file is deleted once its handle is closed, at the process's end
    return FALSE;                     // and then the system's own handling ends the process
}

// The flag a first Ctrl-C or Ctrl-Break sets instead of ending the process.
std::atomic<std::atomic<bool>*> stopFlag = nullptr;
std::atomic<int> stopSignalReceived = 0;

BOOL WINAPI stopOnConsoleInterrupt(DWORD event)
{
    std::atomic<bool>* stop = stopFlag.load();
    int none = 0;
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && stop &&
        stopSignalReceived.compare_exchange_strong(none, SIGINT)) {
        stop->store(true);
        return TRUE;  // handled: the process goes on to stop cleanly
    }
    return FALSE;  // the handler that removes the temporary files, then the system's
}

// True when something is at `path` that a converted file must never replace.
bool holdsSomethingElse(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

bool targetExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The system's error as the errno value the front ends name (EACCES, ENOSPC, ...).
int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    // Another program holds the file open and shares it with nobody: no
    // question of rights, and it passes when that program lets go.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_DIRECTORY: return EISDIR;
    default: return EIO;
    }
}


// --- Hidden names, and the lock that proves whose they are (hidden_names.h) -
// On Windows the run's lock file is held open without leave to delete it:
// another run that can open it alone, or delete it, knows this one has ended.
struct FolderLock {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;
    std::size_t files = 0;
};
std::mutex folderLocksLock;
std::map<std::wstring, FolderLock> folderLocks;

// The run's lock file in `folder`, made when it is the folder's first hidden file.
bool holdFolderLock(const std::filesystem::path& folder, int& error)
{
    std::lock_guard lock(folderLocksLock);
    FolderLock& held = folderLocks[folder.native()];
    if (held.files > 0) {
        ++held.files;
        return true;
    }
    held.path = (folder / hidden::lockName()).native();
    held.handle = ::CreateFileW(held.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held.handle == INVALID_HANDLE_VALUE) {
        error = errnoOf(::GetLastError());
        folderLocks.erase(folder.native());
        return false;
    }
    DWORD written = 0;
    ::WriteFile(held.handle, hidden::kLockText.data(), static_cast<DWORD>(hidden::kLockText.size()), &written, nullptr);
    rememberTemporaryName(held.path);
    held.files = 1;
    return true;
}

// One hidden file fewer in `folder`: with the last, the lock file goes.
void releaseFolderLock(const std::filesystem::path& folder)
{
    std::lock_guard lock(folderLocksLock);
    const auto found = folderLocks.find(folder.native());
    if (found == folderLocks.end() || --found->second.files > 0)
        return;
    ::CloseHandle(found->second.handle);
    ::DeleteFileW(found->second.path.c_str());
    forgetTemporaryName(found->second.path);
    folderLocks.erase(found);
}

}  // namespace

std::optional<FileId> fileIdOf(const std::filesystem::path& path)
{
    // Backup semantics let folders open too; links are followed.
    HANDLE handle = ::CreateFileW(longPath(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FileId> id = idOfHandle(handle);
    ::CloseHandle(handle);
    return id;
}

std::optional<FileVersion> fileVersionOf(const std::filesystem::path& path)
{
    // The name itself: a link is not followed.
    HANDLE handle = ::CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<FileId> id = idOfHandle(handle);
    FILE_BASIC_INFO basic{};
    const bool known = ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    ::CloseHandle(handle);
    if (!id || !known)
        return std::nullopt;
    return FileVersion{*id, basic.ChangeTime.QuadPart};
}

InputFile::InputFile(const std::filesystem::path& path)
    // Without backup semantics a folder does not open, as wanted.
    : handle_(::CreateFileW(longPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
    if (handle_ == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();  // before another call changes it
        const DWORD attributes = ::GetFileAttributesW(longPath(path).c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        error_ = folder ? EISDIR : errnoOf(error);
    }
    describe();
}

void InputFile::describe()
{
    status_ = Status::CannotOpen;
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    // A pipe or a device (CON, NUL, COM1) is no file to convert.
    if (::GetFileType(handle_) != FILE_TYPE_DISK) {
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        status_ = Status::NotAFile;
        return;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle_, &size)) {
        error_ = errnoOf(::GetLastError());
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return;
    }
    status_ = Status::Open;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    id_ = idOfHandle(handle_);
}

InputFile::~InputFile()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
}

std::optional<std::size_t> InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, out + done, want, &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            error_ = errnoOf(error);
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

TempOutput::TempOutput(const std::filesystem::path& target)
    : target_(longPath(target)), handle_(INVALID_HANDLE_VALUE)
{
    if (holdsSomethingElse(target_.native())) {
        error_ = EISDIR;
        return;
    }
    const std::filesystem::path folder = target_.parent_path();
    if (!holdFolderLock(folder, error_))
        return;
    // CREATE_NEW fails on a name that exists, so the file is ours alone.
    for (int attempt = 0; attempt < 100 && handle_ == INVALID_HANDLE_VALUE; ++attempt) {
        const std::filesystem::path candidate = folder / hidden::fileName();
        // Known to the console's handler before the file exists: a Ctrl-C in between leaves nothing.
        rememberTemporaryName(candidate.native());
        // Shared for deletion, so that a console's Ctrl-C may delete it while it is open, and
        // for reading, so that the check of the written file reads it past the cache (readFromDisk).
        handle_ = ::CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            temp_ = candidate;
        } else {
            const DWORD error = ::GetLastError();
            forgetTemporaryName(candidate.native());
            error_ = errnoOf(error);
            if (error != ERROR_FILE_EXISTS)
                break;
        }
    }
    if (handle_ == INVALID_HANDLE_VALUE)
        releaseFolderLock(folder);
}

TempOutput::~TempOutput()
{
    if (unbuffered_)
        ::CloseHandle(unbuffered_);
    if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
    if (!temp_.empty()) {
        forgetTemporaryName(temp_.native());
        ::DeleteFileW(temp_.c_str());
        releaseFolderLock(temp_.parent_path());
    }
}

bool TempOutput::valid() const { return handle_ != INVALID_HANDLE_VALUE || closed_; }

bool TempOutput::closeUntilNeeded()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return closed_;
    if (unbuffered_) {
        ::CloseHandle(unbuffered_);
        unbuffered_ = nullptr;
    }
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    closed_ = true;
    if (!::CloseHandle(handle)) {
        error_ = errnoOf(::GetLastError());
        return false;
    }
    return true;
}

bool TempOutput::reopen()
{
    if (handle_ != INVALID_HANDLE_VALUE || !closed_)
        return handle_ != INVALID_HANDLE_VALUE;
    handle_ = ::CreateFileW(temp_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        error_ = errnoOf(::GetLastError());
        return false;
    }
    closed_ = false;
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(handle_, zero, nullptr, FILE_END) != 0;  // writes append, as before
}

void TempOutput::retarget(const std::filesystem::path& target) { target_ = longPath(target); }

bool TempOutput::write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_, in, chunk, &written, nullptr) || written == 0) {
            const DWORD error = ::GetLastError();
            error_ = error == ERROR_SUCCESS ? ENOSPC : errnoOf(error);
            return false;
        }
        in += written;
        size -= written;
    }
    return true;
}

// No copy inside the system here: the caller reads and writes the bytes.
std::uint64_t TempOutput::copyFrom(InputFile&, std::uint64_t, std::uint64_t) { return 0; }

bool TempOutput::rewriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    // Positioned writes through an OVERLAPPED offset move the file pointer, so
    // it is put back at the end for the writes that append.
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle_, in, chunk, &written, &at) || written == 0) {
            error_ = errnoOf(::GetLastError());
            return false;
        }
        in += written;
        offset += written;
        size -= written;
    }
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(handle_, zero, nullptr, FILE_END) != 0;
}

bool TempOutput::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD read = 0;
        if (!::ReadFile(handle_, out, chunk, &read, &at) || read == 0) {
            error_ = read == 0 ? EIO : errnoOf(::GetLastError());
            return false;
        }
        out += read;
        offset += read;
        size -= read;
    }
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(handle_, zero, nullptr, FILE_END) != 0;
}

bool TempOutput::flushAndForget()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return false;
    if (!::FlushFileBuffers(handle_)) {
        error_ = errnoOf(::GetLastError());
        return false;
    }
    // Reads through a handle without buffering go to the disk, past the system's cache.
    if (!unbuffered_) {
        HANDLE reopened = ::ReOpenFile(handle_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       FILE_FLAG_NO_BUFFERING);
        if (reopened == INVALID_HANDLE_VALUE) {
            error_ = errnoOf(::GetLastError());
            return false;
        }
        unbuffered_ = reopened;
    }
    return true;
}

// (Windows flushes no file system whole: this is never the first flush.)
bool TempOutput::forgetFlushed() { return flushAndForget(); }

bool TempOutput::readFromDisk(std::uint64_t offset, void* data, std::size_t size)
{
    if (!unbuffered_)
        return readAt(offset, data, size);
    // Without buffering, reads go by whole sectors into memory aligned to them: 4 KiB covers every disk's.
    constexpr std::uint64_t kSector = 4096;
    const std::uint64_t start = offset / kSector * kSector;
    const std::uint64_t end = (offset + size + kSector - 1) / kSector * kSector;
    void* aligned = ::VirtualAlloc(nullptr, static_cast<SIZE_T>(end - start), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!aligned) {
        error_ = ENOMEM;
        return false;
    }
    bool read = true;
    std::uint64_t done = 0;
    while (done < end - start) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(start + done);
        at.OffsetHigh = static_cast<DWORD>((start + done) >> 32);
        const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(end - start - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(unbuffered_, static_cast<char*>(aligned) + done, chunk, &got, &at)) {
            const DWORD failure = ::GetLastError();
            read = failure == ERROR_HANDLE_EOF;  // asked from the end on
            if (!read)
                error_ = errnoOf(failure);
            break;
        }
        done += got;
        // Fewer bytes than whole sectors asked for: the file ends within the last. (The next
        // read would start off a sector's edge, which a read without buffering may not.)
        if (got < chunk)
            break;
    }
    if (read && done < offset + size - start) {
        read = false;  // shorter than the file was written
        error_ = EIO;
    }
    if (read)
        std::memcpy(data, static_cast<char*>(aligned) + (offset - start), size);
    ::VirtualFree(aligned, 0, MEM_RELEASE);
    return read;
}

TempOutput::Named TempOutput::commit(bool flushFirst, bool replace)
{
    if (handle_ == INVALID_HANDLE_VALUE && !closed_)
        return Named::Failed;
    if (holdsSomethingElse(target_.native())) {
        error_ = EISDIR;
        return Named::Failed;
    }
    const bool there = targetExists(target_.native());
    if (there && !replace) {
        error_ = EEXIST;
        return Named::NameTaken;
    }
    // The data reaches the disk before the name does: a power cut then never
    // leaves a named file without its data, nor loses both of a replacement.
    if (handle_ != INVALID_HANDLE_VALUE && (flushFirst || there) && !::FlushFileBuffers(handle_)) {
        error_ = errnoOf(::GetLastError());
        return Named::Failed;
    }
    if (handle_ != INVALID_HANDLE_VALUE && !closeUntilNeeded())
        return Named::Failed;
    // An indexer or a virus scanner may hold the new file for a moment:
    // a good conversion is not lost to that. A move that may not replace
    // fails on a name that is there at that very moment.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    for (int attempt = 0;; ++attempt) {
        // Write-through: the move is on the disk, the folder with it, before the call returns.
        if (::MoveFileExW(temp_.c_str(), target_.c_str(), flags))
            break;
        const DWORD error = ::GetLastError();
        if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
            error_ = EEXIST;
            return Named::NameTaken;
        }
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                          error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == 20) {
            error_ = errnoOf(error);
            return Named::Failed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A file created in the destination folder already carries the
    // permissions that folder gives new files.
    forgetTemporaryName(temp_.native());
    releaseFolderLock(temp_.parent_path());
    temp_.clear();
    closed_ = false;
    return Named::Yes;
}

void removeAbandonedTemporaryFiles(const std::filesystem::path& folder)
{
    std::error_code error;
    std::vector<std::wstring> names;
    for (std::filesystem::directory_iterator it(folder.empty() ? L"." : folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::wstring name = it->path().filename().native();
        if (name.rfind(L".sorvane-", 0) == 0)
            names.push_back(name);
    }
    const auto narrow = [](const std::wstring& name) {
        std::string ascii;
        for (const wchar_t c : name)
            ascii += c < 0x80 ? static_cast<char>(c) : '?';
        return ascii;
    };
    for (const std::wstring& lockName : names) {
        const std::string lockAscii = narrow(lockName);
        const std::string run(hidden::runOfLock(lockAscii));
        if (run.empty() || run == hidden::runLetters())
            continue;
        const std::wstring lockPath = longPath(folder / lockName);
        // Opened alone: a running Sorvane holds its lock open, and shares it with nobody but readers.
        HANDLE handle = ::CreateFileW(lockPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        char text[hidden::kLockText.size() + 1] = {};
        DWORD read = 0;
        const bool ended = ::ReadFile(handle, text, sizeof text, &read, nullptr) && read == hidden::kLockText.size() &&
                           std::string_view(text, read) == hidden::kLockText;
        ::CloseHandle(handle);
        if (!ended)
            continue;
        for (const std::wstring& name : names) {
            const std::wstring path = longPath(folder / name);
            const DWORD attributes = ::GetFileAttributesW(path.c_str());
            if (hidden::isFileOf(narrow(name), run) && attributes != INVALID_FILE_ATTRIBUTES &&
                !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                ::DeleteFileW(path.c_str());
        }
        ::DeleteFileW(lockPath.c_str());
    }
}

bool foldsCase(const std::filesystem::path&)
{
    // Windows compares names without case, whatever the file system.
    return true;
}

void removeTemporaryFilesOnTermination() { ::SetConsoleCtrlHandler(removeTemporaryFilesOnConsoleEvent, TRUE); }

void stopOnFirstTermination(std::atomic<bool>& stop)
{
    stopFlag = &stop;
    // Handlers run last installed first: this one before the one that removes the temporary files.
    ::SetConsoleCtrlHandler(stopOnConsoleInterrupt, TRUE);
}

int stopSignal() { return stopSignalReceived.load(); }

void endAsSignalled(int)
{
    // What the system's own handling of a Ctrl-C ends a console program with.
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// Flushing a volume needs administrator rights on Windows: each file is flushed when it is put in place instead.
FileSystemFlush::FileSystemFlush(const std::filesystem::path&) {}
FileSystemFlush::~FileSystemFlush() = default;
bool FileSystemFlush::flush() { return false; }

// The folder's names are flushed with each move that puts a file in place (write-through).
bool flushFolder(const std::filesystem::path&, int& error)
{
    error = 0;
    return true;
}

// The system's allocators hand freed memory back themselves.
void releaseFreedMemory() {}

unsigned processorsAvailable() { return std::max(1u, std::thread::hardware_concurrency()); }

// Handles have no limit of their own that a batch could meet.
std::size_t openFilesAvailable() { return std::numeric_limits<std::size_t>::max(); }

std::filesystem::path executablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: a longer path than MAX_PATH
    }
}

// A console's events come on a thread of their own, not as signals: there is nothing to keep away.
std::thread startWorkerThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace sorvane::platform
