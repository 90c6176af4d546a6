#include "output/output_file.h"

#include <cstring>

namespace sorvane::output {

namespace {
constexpr std::size_t kWriteBlockSize = 1 << 20;
}

OutputFile::OutputFile(const std::filesystem::path& target) : target_(target), temp_(target)
{
    pending_.reserve(kWriteBlockSize);
}

bool OutputFile::append(const void* data, std::size_t size)
{
    if (failed_)
        return false;
    size_ += size;
    if (pending_.size() + size <= kWriteBlockSize) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pending_.insert(pending_.end(), bytes, bytes + size);
        return pending_.size() < kWriteBlockSize || flush();
    }
    return flush() && keep(temp_.write(data, size));
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    if (offset > size_ || size > size_ - offset)
        return keep(false);
    // Bytes still gathered are put right where they wait.
    const std::uint64_t written = size_ - pending_.size();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (offset + size > written) {
        const std::uint64_t from = offset > written ? offset : written;
        std::memcpy(pending_.data() + (from - written), bytes + (from - offset),
                    static_cast<std::size_t>(offset + size - from));
        size = static_cast<std::size_t>(from - offset);
    }
    return size == 0 || keep(temp_.rewriteAt(offset, bytes, size));
}

bool OutputFile::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    return flush() && keep(temp_.readAt(offset, data, size));
}

bool OutputFile::settle()
{
    const bool written = flush();
    std::vector<std::uint8_t>().swap(pending_);
    return written;
}

bool OutputFile::commit(bool flushFirst) { return flush() && keep(temp_.commit(flushFirst)); }

bool OutputFile::flush()
{
    if (failed_)
        return false;
    const bool written = pending_.empty() || temp_.write(pending_.data(), pending_.size());
    pending_.clear();
    return keep(written);
}

bool OutputFile::keep(bool written)
{
    if (!written)
        failed_ = true;
    return written;
}

}  // namespace sorvane::output
