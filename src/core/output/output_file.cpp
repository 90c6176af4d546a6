#include "output/output_file.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

namespace sorvane::output {

namespace {
constexpr std::size_t kWriteBlockSize = 1 << 20;
}

Digester::Digester() : state_(av_murmur3_alloc())
{
    if (state_)
        av_murmur3_init(state_);
}

Digester::~Digester() { av_free(state_); }

void Digester::add(const void* data, std::size_t size)
{
    if (state_ && size > 0)
        av_murmur3_update(state_, static_cast<const std::uint8_t*>(data), size);
}

Digest Digester::take()
{
    Digest digest{};
    if (state_) {
        av_murmur3_final(state_, digest.data());
        av_murmur3_init(state_);
    }
    return digest;
}

OutputFile::OutputFile(const std::filesystem::path& target, bool keepDigests)
    : target_(target), temp_(target), keepDigests_(keepDigests)
{
    pending_.reserve(kWriteBlockSize);
}

void OutputFile::digestAppended(const std::uint8_t* data, std::size_t size)
{
    // size_ is where these bytes begin; each block's digest is taken as its last byte comes.
    std::uint64_t at = size_;
    while (size > 0) {
        const std::size_t room = kDigestBlock - static_cast<std::size_t>(at % kDigestBlock);
        const std::size_t part = std::min(room, size);
        current_.add(data, part);
        if (part == room)
            digests_.push_back(current_.take());
        data += part;
        size -= part;
        at += part;
    }
}

bool OutputFile::append(const void* data, std::size_t size)
{
    if (failed_)
        return false;
    onDisk_ = false;
    if (keepDigests_)
        digestAppended(static_cast<const std::uint8_t*>(data), size);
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
    onDisk_ = false;
    if (keepDigests_ && size > 0) {
        const std::uint64_t blocks = (size_ + kDigestBlock - 1) / kDigestBlock;
        rewritten_.resize(static_cast<std::size_t>(blocks), false);
        for (std::uint64_t block = offset / kDigestBlock; block <= (offset + size - 1) / kDigestBlock; ++block)
            rewritten_[static_cast<std::size_t>(block)] = true;
    }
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

bool OutputFile::writtenDigests(std::vector<Digest>& digests)
{
    if (!keepDigests_ || !settle())
        return false;
    digests = digests_;
    if (size_ % kDigestBlock != 0)
        digests.push_back(current_.take());  // the partial last block
    // Blocks rewritten since they were appended: as they stand now, which the
    // system still holds as written.
    std::vector<std::uint8_t> block(kDigestBlock);
    Digester digester;
    for (std::size_t index = 0; index < rewritten_.size() && index < digests.size(); ++index) {
        if (!rewritten_[index])
            continue;
        const std::uint64_t at = std::uint64_t{index} * kDigestBlock;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlock, size_ - at));
        if (!keep(temp_.readAt(at, block.data(), size)))
            return false;
        digester.add(block.data(), size);
        digests[index] = digester.take();
    }
    return true;
}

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
