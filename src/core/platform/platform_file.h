// The few file operations a conversion needs, over each platform's own API:
// positional reads of the input, telling whether two paths are one file, and
// an output written under a temporary name (or none) and put in place when
// complete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace sorvane::platform {

// Identifies a file whatever path, link or spelling leads to it: a device or
// volume, and the file's number on it (128 bits on Windows).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of what `path` names, following symbolic links; nothing if
// there is nothing there, it cannot be examined, or the system cannot tell
// (some network file systems give every file the number 0).
std::optional<FileId> fileIdOf(const std::filesystem::path& path);

// Two files are the same only when both identities are known and equal.
inline bool sameFile(const std::optional<FileId>& a, const std::optional<FileId>& b) { return a && b && *a == *b; }

// What is at `path` itself (a link, not what it leads to), as it is now: its
// identity and when it last changed. A file replaced meanwhile, even by one
// that got the number of the one removed, or changed meanwhile, is another
// version. Nothing if nothing is there or the system cannot tell.
struct FileVersion {
    FileId id;
    std::int64_t changed = 0;  // the system's change time, in nanoseconds
    bool operator==(const FileVersion&) const = default;
};
std::optional<FileVersion> fileVersionOf(const std::filesystem::path& path);

class InputFile {
public:
    enum class Status {
        Open,
        CannotOpen,  // missing, a folder, or no right to read it
        NotAFile,    // a FIFO, a device or a socket: nothing to convert, and reading it could wait for ever
    };

    // Opens a regular file for reading, without ever waiting for a writer.
    explicit InputFile(const std::filesystem::path& path);
#ifndef _WIN32
    // Takes over an open descriptor; for tests that need a failing input.
    explicit InputFile(int fd);
#endif
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    Status status() const { return status_; }
    bool valid() const { return status_ == Status::Open; }
    std::uint64_t size() const { return size_; }
    const std::optional<FileId>& id() const { return id_; }

    // Reads up to `size` bytes at `offset`; fewer only where the file ends.
    // Nothing on a read error.
    std::optional<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset);

    // Why the file did not open or a read failed, as an errno value
    // (EACCES, EMFILE, EIO, EISDIR for a folder, ...); 0 when nothing failed.
    int error() const { return error_; }

private:
    friend class TempOutput;  // copies from the input without reading it (copyFrom)
    void describe();

#ifdef _WIN32
    void* handle_;
#else
    int fd_;  // in the browser, the page's number for the File being read
#endif
    Status status_ = Status::CannotOpen;
    // Set by a failing read, which two threads may make at once (an MP3 stream's scan and its copy).
    std::atomic<int> error_ = 0;
    std::uint64_t size_ = 0;
    std::optional<FileId> id_;
};

// A new file that takes `target`'s place on commit(); until then the target
// is untouched, and a file that is not committed disappears. Where the system
// allows (Linux's O_TMPFILE) the new file has no name at all until commit, so
// nothing is left behind even by a killed process or a power cut; elsewhere
// it has a hidden name beside the target, which a termination signal removes
// (see removeTemporaryFilesOnTermination) and which a later run removes if
// the process was killed (see removeAbandonedTemporaryFiles). Any number may
// be open at once.
class TempOutput {
public:
    // Fails (valid() is false) when the folder cannot take a new file, or
    // when something other than a regular file or a symbolic link is at the
    // target: a folder, a FIFO, a device or a socket is never replaced.
    explicit TempOutput(const std::filesystem::path& target);
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput();

    bool valid() const;
    // Appends at the end of what was written.
    bool write(const void* data, std::size_t size);
    // Appends `size` bytes of `from` at `offset`, copied inside the system
    // (Linux's copy_file_range) without passing through the program's
    // memory. Returns how many it copied: fewer, down to none, where the
    // system cannot copy between the two files or meets an error or the
    // input's end, for the caller to go on with reads and writes of its own,
    // which tell a failed read from a failed write.
    std::uint64_t copyFrom(InputFile& from, std::uint64_t offset, std::uint64_t size);
    // Overwrites bytes already written, at `offset` from the start (a header
    // whose sizes are known only at the end); later writes still append.
    bool rewriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Reads back `size` bytes written at `offset` (a container moving its
    // index before the data it indexes).
    bool readAt(std::uint64_t offset, void* data, std::size_t size);
    // Puts the data written on the disk and lets the system's copy of it
    // go, so that readFromDisk gets what the disk really holds (a failing
    // disk may hold otherwise than it said it wrote).
    bool flushAndForget();
    // The same once the data is on the disk already (its file system flushed
    // whole, see FileSystemFlush): only the system's copy is let go.
    bool forgetFlushed();
    // Reads `size` bytes at `offset` from the disk, past the system's cache
    // (once flushAndForget has been called).
    bool readFromDisk(std::uint64_t offset, void* data, std::size_t size);

    // Lets the file's descriptor go while the file waits, whole, for its
    // turn (an album's file for the album's last one): it keeps a hidden
    // name beside the target meanwhile. reopen() takes it up again, for
    // reads and rewrites, before anything else is done with it.
    bool closeUntilNeeded();
    bool reopen();

    enum class Named {
        Yes,        // the file is at the target's name
        NameTaken,  // a file is there that may not be replaced: this one is kept, unnamed
        Failed,     // error() says why; the file is kept only for a retry
    };
    // Puts the file at the target's name, with the permissions a newly
    // created file gets there. Its data reaches the disk first where it
    // replaces a file, so that a power cut never loses both; then the
    // folder, with the name. With `replace` false the name is taken only if
    // it is free at that very moment (no file another program wrote there
    // meanwhile is ever replaced): NameTaken otherwise, for the caller to
    // choose another name (retarget) and commit again. With `flushFirst`
    // false, a new file (not one that replaces another) is named at once and
    // its folder left, for a caller that flushes many files at once
    // beforehand (FileSystemFlush) and then the folder (flushFolder).
    Named commit(bool flushFirst, bool replace);
    // Another name for the file in the same folder, after NameTaken.
    void retarget(const std::filesystem::path& target);

    // Why the file could not be made, written or put in place, as an errno
    // value (ENOSPC, EACCES, EROFS, EFBIG, EEXIST for a name taken, ...); 0
    // when nothing failed.
    int error() const { return error_; }

private:
    std::filesystem::path target_;
    int error_ = 0;
    std::filesystem::path temp_;  // empty while the file has no name
#ifdef _WIN32
    bool closed_ = false;         // closed, the file kept under its hidden name
    void* handle_;
    void* unbuffered_ = nullptr;  // the same file opened past the cache, for readFromDisk
#elif defined(__EMSCRIPTEN__)
    int output_ = -1;  // the page's number for the output it prepared under the target's name
    std::uint64_t end_ = 0;
#else
    bool placeUnderTemporaryName();
    bool nameIsDurable(bool flushFirst, bool replacing);
    // Counts `size` bytes appended; the disk is handed what is written once `writeBackStep` bytes wait.
    void appended(std::uint64_t size, std::uint64_t writeBackStep);

    int fd_ = -1;
    bool closed_ = false;            // closed, the file kept under its hidden name
    std::uint64_t written_ = 0;      // bytes appended so far
    std::uint64_t writingBack_ = 0;  // of those, the ones already handed to the disk
#endif
};

// Removes what runs of Sorvane that are no longer running left in `folder`:
// the hidden temporary files of a process that was killed on a file system
// without unnamed files. A run's hidden files are proven its own by their
// names and by a lock file of the run's beside them, which the run holds
// (an advisory lock, or on Windows an open handle) for as long as it has any
// there; only files of a run whose lock nobody holds are removed, never any
// other file. Quietly does what it can.
void removeAbandonedTemporaryFiles(const std::filesystem::path& folder);

// Whether the file system that holds `folder` (or would, for a folder not
// made yet) sees "T.wav" and "t.wav" as one name: Windows, FAT, exFAT and
// SMB shares do; so do case-folding folders of ext4.
bool foldsCase(const std::filesystem::path& folder);

// From now on the termination signals (SIGINT, SIGTERM, SIGHUP; a console's
// Ctrl-C and close on Windows) remove the temporary files being written,
// then end the process as the signal would have. On POSIX systems a thread of
// its own does that, the signals' handler only passing them on, so no other
// thread's read or write is cut short by one; writing to a closed pipe or
// past the file-size limit fails with EPIPE or EFBIG instead of ending the
// process. For the front ends; call at start, from the program's first thread.
void removeTemporaryFilesOnTermination();

// From now on the first termination signal (on Windows a console's Ctrl-C
// or Ctrl-Break) does not end the process: it sets `stop`, so that a batch
// ends soon and cleanly, and stopSignal() tells which signal it was. A second
// one ends the process at once, as removeTemporaryFilesOnTermination's
// handlers do. Call after that, from the program's first thread.
void stopOnFirstTermination(std::atomic<bool>& stop);
// The signal that set stopOnFirstTermination's flag; 0 while none has.
int stopSignal();
// Ends the process as `signal` would have, once it has stopped cleanly for it:
// the shell that started it sees it ended by the signal.
[[noreturn]] void endAsSignalled(int signal);

// Makes every file written to one file system durable at once (Linux's
// syncfs): far cheaper than flushing each of many new files. Made before the
// writes it is to cover, it reports the write errors the system met on that
// file system since (a failing disk's), which a flush made afterwards misses.
class FileSystemFlush {
public:
    // For the file system that holds `folder`, an existing folder.
    explicit FileSystemFlush(const std::filesystem::path& folder);
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;
    ~FileSystemFlush();

    bool valid() const { return fd_ >= 0; }
    // False when the data could not all be written; error() says why.
    bool flush();
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};
// Whether FileSystemFlush can do that here; elsewhere each file is flushed
// when it is put in place.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
inline constexpr bool kFlushesFileSystems = true;
#else
inline constexpr bool kFlushesFileSystems = false;
#endif

// Makes the names in `folder` durable: those of files just put there. False
// with the system's reason in `error` when the disk could not; true where
// the system keeps names durable itself.
bool flushFolder(const std::filesystem::path& folder, int& error);

// How many more files this process may open at once before the system
// refuses (EMFILE); very many where it sets no such limit.
std::size_t openFilesAvailable();

// Hands the memory that was freed back to the system where it can: the
// allocator keeps what lies between pieces still in use otherwise (glibc's
// malloc_trim). Nothing elsewhere.
void releaseFreedMemory();

// The processors this process may run on: those it is confined to (taskset,
// a container's cpuset) rather than all the machine has; at least 1.
unsigned processorsAvailable();

// The running program's own file, links resolved; empty when the system
// cannot say.
std::filesystem::path executablePath();

// Whether this build can start threads: not the browser's module, which runs
// on one thread of a Web Worker.
#ifdef __EMSCRIPTEN__
inline constexpr bool kHasWorkerThreads = false;
#else
inline constexpr bool kHasWorkerThreads = true;
#endif

// Starts `work` on a thread of its own that the termination signals never
// interrupt. Throws std::system_error when no
// thread can be started, as std::thread does.
std::thread startWorkerThread(std::function<void()> work);

}  // namespace sorvane::platform
