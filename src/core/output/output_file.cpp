/*
 * Gathers an output's bytes in memory, sends them to a temporary file in large writes and gives
 * that file its final name at the end. A failed write sets a flag that stays set, and appending,
 * flushing and committing then refuse. Where digests are kept, appended bytes are hashed in blocks
 * of a mebibyte as they come; later overwrites are recorded beside the digests instead of being
 * hashed again, and are undone in a block read back before it is compared. The digests are taken
 * once, after the last write, since taking them resets the running one.
 */
#include "output/output_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

#include "output/formats.h"
#include "output/output_name.h"

namespace sorvane::output {

namespace {
// Both the most that pending_ gathers before a write and the largest part appendFrom() reads at a
// time.
constexpr std::size_t kWriteBlockSize = 1 << 20;
}

Digester::Digester() : state_(av_murmur3_alloc())
{
    // When the allocation failed the state stays null: add() then does nothing and take() returns
    // sixteen zero bytes.
    if (state_)
        av_murmur3_init(state_);
}

Digester::~Digester() { av_free(state_); }

void Digester::add(const void* data, std::size_t size)
{
    if (!state_ || size == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Completes the block left by the last call first. With 10 bytes waiting and 20 coming, 6 fill
    // the block, which is hashed, and the other 14 become the new tail.
    if (tailSize_ > 0) {
        const std::size_t part = std::min(size, tail_.size() - tailSize_);
        std::memcpy(tail_.data() + tailSize_, bytes, part);
        tailSize_ += part;
        bytes += part;
        size -= part;
        if (tailSize_ < tail_.size())
            return;
        av_murmur3_update(state_, tail_.data(), tail_.size());
        tailSize_ = 0;
    }
    // Clears the low four bits, which rounds down to a multiple of 16: of 37 bytes, 32 are hashed
    // now and 5 wait.
    const std::size_t whole = size & ~std::size_t{15};
    if (whole > 0)
        av_murmur3_update(state_, bytes, whole);
    tailSize_ = size - whole;
    std::memcpy(tail_.data(), bytes + whole, tailSize_);
}

Digest Digester::take()
{
    Digest digest{};
    if (state_) {
        if (tailSize_ > 0)
            av_murmur3_update(state_, tail_.data(), tailSize_);
        tailSize_ = 0;
        av_murmur3_final(state_, digest.data());
        // Begins the next digest at once, so that one Digester serves block after block.
        av_murmur3_init(state_);
    }
    return digest;
}

// The version of the file at the target's name is noted here, before any output is written, so
// that commit() can tell that file from one that came meanwhile.
OutputFile::OutputFile(const std::filesystem::path& target, bool keepDigests)
    : target_(target), temp_(target), thereAtStart_(platform::fileVersionOf(target)), keepDigests_(keepDigests)
{
    // append() never gathers more than this, so the buffer does not reallocate until settle()
    // gives it away.
    pending_.reserve(kWriteBlockSize);
}

namespace {

// Digests bytes that begin `at` bytes into a stream: each kDigestBlock's digest is taken as its last byte comes.
void digestInBlocks(std::uint64_t at, const std::uint8_t* data, std::size_t size, Digester& current,
                    std::vector<Digest>& digests)
{
    while (size > 0) {
        // What the current block still lacks. At byte 1,048,570 it is 6: of 10 bytes coming, 6
        // finish this block's digest and 4 open the next.
        const std::size_t room = OutputFile::kDigestBlock - static_cast<std::size_t>(at % OutputFile::kDigestBlock);
        const std::size_t part = std::min(room, size);
        current.add(data, part);
        if (part == room)
            digests.push_back(current.take());
        data += part;
        size -= part;
        at += part;
    }
}

}  // namespace

void OutputFile::digestAppended(const std::uint8_t* data, std::size_t size)
{
    digestInBlocks(size_, data, size, current_, digests_);  // size_ is where these bytes begin
}

bool OutputFile::append(const void* data, std::size_t size)
{
    if (failed_)
        return false;
    // Must come before size_ grows, or the bytes would be counted into the wrong block.
    if (keepDigests_)
        digestAppended(static_cast<const std::uint8_t*>(data), size);
    // Counts gathered bytes too: size_ less pending_.size() is how far the file itself reaches.
    size_ += size;
    if (pending_.size() + size <= kWriteBlockSize) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        pending_.insert(pending_.end(), bytes, bytes + size);
        return pending_.size() < kWriteBlockSize || flush();
    }
    // The gathered bytes go out first to keep the order. With 600,000 waiting, 500,000 more would
    // pass 1,048,576, so both are written now.
    return flush() && keep(temp_.write(data, size));
}

OutputFile::Copied OutputFile::appendFrom(platform::InputFile& from, std::uint64_t offset, std::uint64_t size)
{
    // The system's copy goes straight to the file, so the gathered bytes have to be there before
    // it.
    if (failed_ || !flush())
        return Copied::WriteFailed;
    std::uint64_t done = 0;
    if (!keepDigests_ && size > 0) {
        done = temp_.copyFrom(from, offset, size);
        size_ += done;
    }
    // What the system did not copy (or all of it, for the digests) goes
    // through a block of memory.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kWriteBlockSize, size - done)));
    while (done < size) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
        // A short read counts as a failed one. It does not set failed_, but the parts appended
        // before it stay in the file.
        const std::optional<std::size_t> got = from.readAt(block.data(), part, offset + done);
        if (!got || *got != part)
            return Copied::ReadFailed;
        if (!append(block.data(), part))
            return Copied::WriteFailed;
        done += part;
    }
    return Copied::Done;
}

// Splits the rewrite where the file ends and the gathered bytes begin, and with digests kept
// records it first, while the old bytes can still be read.
bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t size)
{
    // Compared by subtraction, since offset + size could wrap round and pass. A range that leaves
    // the appended bytes fails the whole output.
    if (offset > size_ || size > size_ - offset)
        return keep(false);
    const std::uint64_t written = size_ - pending_.size();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (keepDigests_ && size > 0) {
        // Rounded up, so that a partial last block has its flag too.
        const std::uint64_t blocks = (size_ + kDigestBlock - 1) / kDigestBlock;
        rewritten_.resize(static_cast<std::size_t>(blocks), false);
        for (std::uint64_t block = offset / kDigestBlock; block <= (offset + size - 1) / kDigestBlock; ++block)
            rewritten_[static_cast<std::size_t>(block)] = true;
        // Kept with the bytes it replaces: those still gathered from memory, the others from the file.
        constexpr std::size_t kMostRewriteBytes = 1 << 20;
        // Counts twice the size because the new and the replaced bytes are both held: a single
        // rewrite of 600,000 bytes is already too much. Once dropped, the records are not taken up
        // again, and the flags in rewritten_ say which blocks to digest anew.
        if (!rewritesDropped_ && rewriteBytes_ + 2 * size <= kMostRewriteBytes) {
            Rewrite rewrite{offset, std::vector<std::uint8_t>(bytes, bytes + size), std::vector<std::uint8_t>(size)};
            // With 600 bytes on file and 400 gathered, a rewrite of 100 at 550 has 50 on file; the
            // other 50 are at the start of pending_.
            const std::size_t onFile = offset >= written ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(size, written - offset));
            if (onFile > 0 && !keep(temp_.readAt(offset, rewrite.replaced.data(), onFile)))
                return false;
            if (onFile < size)
                std::memcpy(rewrite.replaced.data() + onFile, pending_.data() + (offset + onFile - written), size - onFile);
            rewriteBytes_ += 2 * size;
            rewrites_.push_back(std::move(rewrite));
        } else {
            rewritesDropped_ = true;
            std::vector<Rewrite>().swap(rewrites_);
        }
    }
    // Bytes still gathered are put right where they wait.
    if (offset + size > written) {
        const std::uint64_t from = offset > written ? offset : written;
        std::memcpy(pending_.data() + (from - written), bytes + (from - offset),
                    static_cast<std::size_t>(offset + size - from));
        // Leaves only the part before the gathered bytes for the file, which is nothing when the
        // rewrite began among them.
        size = static_cast<std::size_t>(from - offset);
    }
    return size == 0 || keep(temp_.rewriteAt(offset, bytes, size));
}

bool OutputFile::insertAt(std::uint64_t at, std::uint64_t end, const std::uint8_t* bytes, std::size_t size)
{
    // Settling empties pending_, so that the reads and writes below can go to the file directly.
    if (at > end || end + size != size_ || !settle())
        return keep(false);
    // The digests of the file as it will be, [0, at) + bytes + [at, end),
    // made from its blocks as they are read, each checked against its own.
    std::vector<Digest> digests;
    Digester current;
    std::uint64_t digested = 0;
    const auto digest = [&](const std::uint8_t* data, std::size_t count) {
        digestInBlocks(digested, data, count, current, digests);
        digested += count;
    };
    // Without records of the rewrites, or after an earlier mismatch, the old digests cannot vouch
    // for what is read, so new ones are not derived from them.
    const bool followDigests = keepDigests_ && !rewritesDropped_ && !readBackWrong_;
    if (followDigests) {
        std::vector<Digest> appended = digests_;
        if (size_ % kDigestBlock != 0)
            appended.push_back(current_.take());
        std::vector<std::uint8_t> block(kDigestBlock), asWritten(kDigestBlock);
        for (std::size_t index = 0; index < appended.size(); ++index) {
            // Every block is checked, also those past `end`: the index moved was read from them.
            const std::uint64_t start = std::uint64_t{index} * kDigestBlock;
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlock, size_ - start));
            if (!keep(temp_.readAt(start, block.data(), count)))
                return false;
            // The check works on a copy, because asAppended() puts the replaced bytes back, while
            // the new digests need the block with its rewrites in it.
            std::memcpy(asWritten.data(), block.data(), count);
            if (!asAppended(index, asWritten.data(), count))
                readBackWrong_ = true;
            Digester check;
            check.add(asWritten.data(), count);
            if (check.take() != appended[index])
                readBackWrong_ = true;
            // The file to be, in order: the bytes before `at`, the new ones there, those up to `end`.
            const std::uint64_t blockEnd = start + count;
            if (start < at)
                digest(block.data(), static_cast<std::size_t>(std::min(at, blockEnd) - start));
            // True for the one block that holds `at`, so the new bytes are digested once, between
            // the two parts of that block.
            if (start <= at && at < blockEnd)
                digest(bytes, size);
            const std::uint64_t from = std::max(start, at), to = std::min(blockEnd, end);
            if (to > from)
                digest(block.data() + (from - start), static_cast<std::size_t>(to - from));
        }
    }
    // The move itself, the last block first so that nothing is overwritten before it is read.
    std::vector<std::uint8_t> moving(static_cast<std::size_t>(std::min<std::uint64_t>(kDigestBlock, std::max<std::uint64_t>(end - at, 1))));
    for (std::uint64_t to = end; to > at;) {
        // The inner minimum keeps the subtraction from going below zero. For `at` 100 and `end`
        // 2,500,000 the blocks begin at 1,451,424, then 402,848, then 100.
        const std::uint64_t from = std::max(at, to - std::min<std::uint64_t>(to, moving.size()));
        const auto count = static_cast<std::size_t>(to - from);
        if (!keep(temp_.readAt(from, moving.data(), count)) || !keep(temp_.rewriteAt(from + size, moving.data(), count)))
            return false;
        to = from;
    }
    if (size > 0 && !keep(temp_.rewriteAt(at, bytes, size)))
        return false;
    if (!keepDigests_)
        return true;
    if (followDigests && !readBackWrong_) {
        // The new digests were made with the rewrites already in the bytes, so their records go;
        // kept, they would be undone a second time and at the old offsets.
        digests_ = std::move(digests);
        current_.swap(current);
        std::vector<Rewrite>().swap(rewrites_);
        rewriteBytes_ = 0;
        rewritten_.clear();
    } else {
        // Digested as the blocks stand now, as with too many rewrites.
        rewritesDropped_ = true;
        std::vector<Rewrite>().swap(rewrites_);
        // Flags every block, as the move shifted bytes throughout. If the file was read back
        // wrong, readBackWrong_ still makes asAppended() refuse every block.
        rewritten_.assign(static_cast<std::size_t>((size_ + kDigestBlock - 1) / kDigestBlock), true);
    }
    return true;
}

bool OutputFile::readAt(std::uint64_t offset, void* data, std::size_t size)
{
    return flush() && keep(temp_.readAt(offset, data, size));
}

bool OutputFile::settle()
{
    const bool written = flush();
    // Swapped with an empty vector because clear() would keep the mebibyte allocated.
    std::vector<std::uint8_t>().swap(pending_);
    return written;
}

bool OutputFile::commit(const Naming& naming, bool flushFirst)
{
    if (!flush())
        return false;
    using Named = platform::TempOutput::Named;
    const auto mayReplace = [&] {
        switch (naming.existing) {
        case ExistingFile::Replace: return true;
        // With nothing there at the start, a file found now is a newcomer and is not replaced.
        case ExistingFile::ReplaceWhatWasThere: {
            const std::optional<platform::FileVersion> now = platform::fileVersionOf(target_);
            return now && thereAtStart_ && *now == *thereAtStart_;
        }
        case ExistingFile::ReplaceIfIncomplete: return isIncompleteOutput(target_);
        case ExistingFile::Keep: return false;
        }
        return false;
    };
    // The permission to replace holds for the asked name alone; the numbered tries below pass
    // false.
    Named named = temp_.commit(flushFirst, mayReplace());
    // Numbered names are never another file's: only a free one is taken.
    const std::filesystem::path asked = target_;
    constexpr unsigned kMostNumbers = 10000;
    for (unsigned number = 2; named == Named::NameTaken && number <= kMostNumbers; ++number) {
        // Numbered from the asked name each time, which gives "a (3).flac" after "a (2).flac" and
        // not "a (2) (3).flac". An error other than a taken name ends the loop.
        const std::filesystem::path numbered = numberedName(asked, number);
        if (naming.reserved && naming.reserved(numbered))
            continue;
        temp_.retarget(numbered);
        named = temp_.commit(flushFirst, false);
        if (named == Named::Yes)
            target_ = numbered;
    }
    if (named != Named::Yes) {
        // Undoes the last numbered try, so that after a failure both names are again the one asked
        // for.
        temp_.retarget(asked);
        target_ = asked;
    }
    return keep(named == Named::Yes);
}

bool OutputFile::writtenDigests(std::vector<Digest>& digests)
{
    if (!keepDigests_ || !settle())
        return false;
    digests = digests_;
    if (size_ % kDigestBlock != 0)
        digests.push_back(current_.take());  // the partial last block
    if (!rewritesDropped_)
        return true;
    // Blocks rewritten since they were appended, where the rewrites were too
    // many to keep: as they stand now, which the system still holds as written.
    std::vector<std::uint8_t> block(kDigestBlock);
    Digester digester;
    // rewritten_ may be shorter than the digests when blocks were appended after the last rewrite;
    // those keep the digests they have.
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

bool OutputFile::asAppended(std::size_t index, std::uint8_t* block, std::size_t size) const
{
    if (readBackWrong_)
        return false;
    // The digests of rewritten blocks were then made from the file as it stands, so there is
    // nothing to undo.
    if (rewritesDropped_)
        return true;
    // The last rewrite first: each finds its bytes as it wrote them once those after it are undone.
    const std::uint64_t start = std::uint64_t{index} * kDigestBlock, end = start + size;
    for (auto rewrite = rewrites_.rbegin(); rewrite != rewrites_.rend(); ++rewrite) {
        // Only the part of the rewrite inside this block is compared and undone; one that crosses
        // a block's edge is handled in part with each block.
        const std::uint64_t from = std::max(start, rewrite->offset);
        const std::uint64_t to = std::min(end, rewrite->offset + rewrite->written.size());
        if (from >= to)
            continue;
        const auto count = static_cast<std::size_t>(to - from);
        const std::uint8_t* written = rewrite->written.data() + (from - rewrite->offset);
        std::uint8_t* there = block + (from - start);
        if (std::memcmp(there, written, count) != 0)
            return false;
        // If A was overwritten by B and then by C, the block holds C: undoing the later rewrite
        // gives B, which the earlier one expects, and then A.
        std::memcpy(there, rewrite->replaced.data() + (from - rewrite->offset), count);
    }
    return true;
}

bool OutputFile::flush()
{
    if (failed_)
        return false;
    const bool written = pending_.empty() || temp_.write(pending_.data(), pending_.size());
    // Emptied even after a failed write, as failed_ stops any later flush from trying again.
    pending_.clear();
    return keep(written);
}

// Passes a result through and remembers a failure; a later success does not clear it.
bool OutputFile::keep(bool written)
{
    if (!written)
        failed_ = true;
    return written;
}

}  // namespace sorvane::output
