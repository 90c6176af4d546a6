// The one writer every output format writes through: a temporary file that
// takes the output's place only when complete, written in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/platform_file.h"

namespace sorvane::output {

class OutputFile {
public:
    // Prepares the temporary file beside `target`; valid() tells whether that worked.
    explicit OutputFile(const std::filesystem::path& target);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool valid() const { return temp_.valid(); }

    // Adds bytes at the end, gathered into writes of a mebibyte; a block at
    // least that large goes out at once, without a copy.
    bool append(const void* data, std::size_t size);
    // Overwrites bytes already appended (a header's sizes, known at the end).
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Reads back bytes already appended.
    bool readAt(std::uint64_t offset, void* data, std::size_t size);
    // Bytes appended so far.
    std::uint64_t size() const { return size_; }

    // Writes what is gathered and lets its buffer go: the file waits, whole,
    // to be put in place.
    bool settle();
    // Writes what is gathered and puts the file in the output's place (see
    // platform::TempOutput::commit).
    bool commit(bool flushFirst = true);
    const std::filesystem::path& target() const { return target_; }

    // Whether a write failed, and the system's reason (an errno value).
    bool failed() const { return failed_; }
    int error() const { return temp_.error(); }

private:
    bool flush();
    bool keep(bool written);

    std::filesystem::path target_;
    platform::TempOutput temp_;
    std::vector<std::uint8_t> pending_;
    std::uint64_t size_ = 0;
    bool failed_ = false;
};

}  // namespace sorvane::output
