// File operations on Windows, through the wide-character API so that every
// file name opens, whatever the system's code page.
#include "platform_file.h"

#include <algorithm>
#include <random>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace sorvane::platform {

namespace {

std::optional<FileId> idOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The index comes in two 32-bit halves: high 1 and low 2 make 0x100000002. It is unique only
    // within a volume, so the serial number goes with it.
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Lets other programs go on reading, writing, renaming or deleting the file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// Opens with access 0, which asks for metadata only, so a file whose contents may not be read can
// still be identified.
std::optional<FileId> fileIdOf(const std::filesystem::path& path)
{
    // Backup semantics let folders open too; links are followed.
    HANDLE handle = ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FileId> id = idOfHandle(handle);
    ::CloseHandle(handle);
    return id;
}

InputFile::InputFile(const std::filesystem::path& path)
    // Without backup semantics a folder does not open, as wanted.
    : handle_(::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
    describe();
}

// Size and identity are both required: if either query fails, the handle is closed and reset, and
// valid() turns false just as for a file that never opened.
void InputFile::describe()
{
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size;
    std::optional<FileId> id = idOfHandle(handle_);
    if (!::GetFileSizeEx(handle_, &size) || !id) {
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return;
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    id_ = *id;
}

InputFile::~InputFile()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
}

bool InputFile::valid() const { return handle_ != INVALID_HANDLE_VALUE; }

std::optional<std::size_t> InputFile::readAt(void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // The handle was not opened for overlapped use, so ReadFile still waits for its result;
        // the structure only carries the position, in two halves. Position 0x100000010 becomes
        // Offset 0x10 and OffsetHigh 1.
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // ReadFile counts in 32 bits, so a request goes out in pieces of at most 1 GiB; 2.5 GiB
        // takes at least three calls.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(handle_, out + done, want, &got, &at)) {
            // A read that starts at or past the end with an explicit position fails with this code
            // instead of returning zero bytes. It is the normal end, and what was read so far is
            // returned.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

TempOutput::TempOutput(const std::filesystem::path& target) : target_(target), handle_(INVALID_HANDLE_VALUE)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";
    std::random_device seed;
    std::mt19937_64 random(seed());
    // CREATE_NEW fails on a name that exists, so the file is ours alone.
    for (int attempt = 0; attempt < 100 && handle_ == INVALID_HANDLE_VALUE; ++attempt) {
        const std::filesystem::path candidate = folder / (L".sorvane-" + std::to_wstring(random()) + L".tmp");
        handle_ = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        // temp_ is set only once the file exists, so the destructor never deletes a file that is
        // not ours. A taken name is worth another try; other errors, such as a missing folder,
        // would meet every name alike.
        if (handle_ != INVALID_HANDLE_VALUE)
            temp_ = candidate;
        else if (::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
}

// The close must come before the delete: the file was opened with no sharing, so deleting it would
// fail while the handle is open.
TempOutput::~TempOutput()
{
    if (handle_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle_);
    if (!temp_.empty())
        ::DeleteFileW(temp_.c_str());
}

bool TempOutput::valid() const { return handle_ != INVALID_HANDLE_VALUE; }

bool TempOutput::write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        // Success with zero bytes written counts as failure, since the loop would otherwise never
        // end.
        if (!::WriteFile(handle_, in, chunk, &written, nullptr) || written == 0)
            return false;
        in += written;
        size -= written;
    }
    return true;
}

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
        if (!::WriteFile(handle_, in, chunk, &written, &at) || written == 0)
            return false;
        in += written;
        offset += written;
        size -= written;
    }
    LARGE_INTEGER zero{};
    // Moves by zero from the end, wherever the rewritten bytes lay, so write(), which passes no
    // position, appends again.
    return ::SetFilePointerEx(handle_, zero, nullptr, FILE_END) != 0;
}

bool TempOutput::commit()
{
    // A file created in the destination folder already carries the
    // permissions that folder gives new files.
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    // The unshared handle has to be closed before the move, which would otherwise be refused.
    if (!::CloseHandle(handle))
        return false;
    // Without the replace flag the move fails when the target exists. On failure temp_ stays set
    // and the destructor deletes the temporary file.
    if (!::MoveFileExW(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING))
        return false;
    temp_.clear();
    return true;
}

}  // namespace sorvane::platform
