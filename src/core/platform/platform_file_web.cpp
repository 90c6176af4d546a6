// File operations in the browser: the page's Web Worker hands the module the
// person's File objects by name and prepares an output under each target's
// name (a file of the origin's private file system, or memory where the
// browser has none); web/host.js answers these calls. Inputs are read in
// slices of the File, never whole, and outputs go straight out of the
// module's memory, so neither is ever held in it.
#include "platform/platform_file.h"

#include <cerrno>
#include <limits>
#include <system_error>

extern "C" {
// The number of the File the page registered as `name`, or -1.
int sorvane_input_open(const char* name);
double sorvane_input_size(int input);
// Reads up to `size` bytes at `offset` into `buffer`: how many were read, or -1.
int sorvane_input_read(int input, void* buffer, int size, double offset);
void sorvane_input_close(int input);
// The number of the output the page prepared as `name`, or -1.
int sorvane_output_open(const char* name);
// Writes `size` bytes at `offset`: 0, or an errno value (ENOSPC...).
int sorvane_output_write(int output, const void* data, int size, double offset);
// Reads `size` bytes at `offset` back into `buffer`: 0, or an errno value.
int sorvane_output_read(int output, void* buffer, int size, double offset);
// Makes the output whole, for the page to offer: 0, or an errno value.
int sorvane_output_commit(int output);
// Lets the output go; one not committed is discarded.
void sorvane_output_close(int output);
}

namespace sorvane::platform {

std::optional<FileId> fileIdOf(const std::filesystem::path&)
{
    // The page's inputs and outputs are never one file: there is no identity to compare.
    return std::nullopt;
}

std::optional<FileVersion> fileVersionOf(const std::filesystem::path&) { return std::nullopt; }

InputFile::InputFile(const std::filesystem::path& path) : fd_(sorvane_input_open(path.c_str()))
{
    if (fd_ < 0) {
        error_ = ENOENT;
        return;
    }
    status_ = Status::Open;
    size_ = static_cast<std::uint64_t>(sorvane_input_size(fd_));
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        sorvane_input_close(fd_);
}

std::optional<std::size_t> InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size && offset + done < size_) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1u << 30));
        const int n = sorvane_input_read(fd_, static_cast<char*>(buffer) + done, chunk,
                                         static_cast<double>(offset + done));
        if (n < 0) {
            // The File changed or went away on the disk since it was picked.
            error_ = EIO;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void InputFile::describe() {}

TempOutput::TempOutput(const std::filesystem::path& target)
    : target_(target), output_(sorvane_output_open(target.c_str()))
{
    if (output_ < 0)
        error_ = EACCES;
}

TempOutput::~TempOutput()
{
    if (output_ >= 0)
        sorvane_output_close(output_);
}

bool TempOutput::valid() const { return output_ >= 0; }

bool TempOutput::write(const void* data, std::size_t size)
{
    if (!rewriteAt(end_, data, size))
        return false;
    end_ += size;
    return true;
}

// No copy inside the system here: the caller reads and writes the bytes.
std::uint64_t TempOutput::copyFrom(InputFile&, std::uint64_t, std::uint64_t) { return 0; }

bool TempOutput::rewriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    if (output_ < 0)
        return false;
    for (std::size_t done = 0; done < size;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1u << 30));
        if (const int failed = sorvane_output_write(output_, static_cast<const char*>(data) + done, chunk,
                                                    static_cast<double>(offset + done))) {
            error_ = failed;
            return false;
        }
        done += static_cast<std::size_t>(chunk);
    }
    return true;
}

bool TempOutput::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    if (output_ < 0)
        return false;
    for (std::size_t done = 0; done < size;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size - done, 1u << 30));
        if (const int failed = sorvane_output_read(output_, static_cast<char*>(data) + done, chunk,
                                                   static_cast<double>(offset + done))) {
            error_ = failed;
            return false;
        }
        done += static_cast<std::size_t>(chunk);
    }
    return true;
}

// The page's outputs live in the browser's storage, which has no cache of the
// program's to go past.
bool TempOutput::flushAndForget() { return output_ >= 0; }
bool TempOutput::forgetFlushed() { return output_ >= 0; }

bool TempOutput::readFromDisk(std::uint64_t offset, void* data, std::size_t size) { return readAt(offset, data, size); }

// The page's outputs need no descriptor of the system's: nothing to let go.
bool TempOutput::closeUntilNeeded() { return output_ >= 0; }
bool TempOutput::reopen() { return output_ >= 0; }

// Each output the page prepares is a new file of its own (worker.js): no
// other is ever at its name, and its name is the page's to give.
void TempOutput::retarget(const std::filesystem::path& target) { target_ = target; }

TempOutput::Named TempOutput::commit(bool, bool)
{
    if (output_ < 0)
        return Named::Failed;
    if (const int failed = sorvane_output_commit(output_)) {
        error_ = failed;
        return Named::Failed;
    }
    return Named::Yes;
}

// The page's storage holds no hidden file of a conversion.
void removeAbandonedTemporaryFiles(const std::filesystem::path&) {}

bool foldsCase(const std::filesystem::path&) { return false; }

// The system's allocators hand freed memory back themselves.
void releaseFreedMemory() {}

unsigned processorsAvailable() { return 1; }  // one thread of a Web Worker

std::size_t openFilesAvailable() { return std::numeric_limits<std::size_t>::max(); }

std::filesystem::path executablePath() { return {}; }

std::thread startWorkerThread(std::function<void()>)
{
    // kHasWorkerThreads keeps every caller away; this is what a system
    // without threads to give would answer.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The page's files live in the browser's storage, which has no such call.
FileSystemFlush::FileSystemFlush(const std::filesystem::path&) {}
FileSystemFlush::~FileSystemFlush() = default;
bool FileSystemFlush::flush() { return false; }

bool flushFolder(const std::filesystem::path&, int& error)
{
    error = 0;
    return true;
}

}  // namespace sorvane::platform
