// The few file operations a conversion needs, over each platform's own API:
// positional reads of the input, telling whether two paths are one file, and
// an output written under a temporary name and put in place when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace sorvane::platform {

// Identifies a file whatever path, link or spelling leads to it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of what `path` names, following symbolic links; nothing if
// there is nothing there (or it cannot be examined).
std::optional<FileId> fileIdOf(const std::filesystem::path& path);

class InputFile {
public:
    // Opens a file for reading. Fails (valid() is false) when there is no
    // file, it cannot be read, or it is a folder.
    explicit InputFile(const std::filesystem::path& path);
#ifndef _WIN32
    // Takes over an open descriptor; for tests that need a failing input.
    explicit InputFile(int fd);
#endif
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool valid() const;
    std::uint64_t size() const { return size_; }
    FileId id() const { return id_; }

    // Reads up to `size` bytes at `offset`; fewer only where the file ends.
    // Nothing on a read error.
    std::optional<std::size_t> readAt(void* buffer, std::size_t size, std::uint64_t offset);

private:
    void describe();

#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
    std::uint64_t size_ = 0;
    FileId id_;
};

// A new file beside `target`, under a fresh name no other file has. It takes
// the target's place on commit(); until then the target is untouched, and a
// temporary file that is not committed is removed.
class TempOutput {
public:
    explicit TempOutput(const std::filesystem::path& target);
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput();

    bool valid() const;
    // Appends at the end of what was written.
    bool write(const void* data, std::size_t size);
    // Overwrites bytes already written, at `offset` from the start (a header
    // whose sizes are known only at the end); later writes still append.
    bool rewriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Closes the file, gives it the permissions a newly created file gets and
    // renames it over the target.
    bool commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_ = -1;
#endif
};

}  // namespace sorvane::platform
