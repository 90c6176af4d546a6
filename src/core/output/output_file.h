// The one writer every output format writes through: a temporary file that
// takes the output's place only when complete, written in large blocks; and,
// for the check of a written file, the digest of what was written, block by
// block, to hold what the disk gives back against.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "output/output_name.h"
#include "platform/platform_file.h"

struct AVMurMur3;

namespace sorvane::output {

// A 128-bit digest (MurmurHash3, as libavutil makes it).
using Digest = std::array<std::uint8_t, 16>;

// Digests of a stream of bytes, made as the bytes come.
class Digester {
public:
    Digester();
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;
    ~Digester();

    void add(const void* data, std::size_t size);
    // The digest of everything added since the last one (or the start).
    Digest take();
    void swap(Digester& other) noexcept
    {
        std::swap(state_, other.state_);
        std::swap(tail_, other.tail_);
        std::swap(tailSize_, other.tailSize_);
    }

private:
    AVMurMur3* state_;
    // libavutil's digest differs when a stream ends just as an update fills
    // its 16-byte block: it is given whole blocks alone, and the tail at the
    // end, so that any split of the same bytes digests as one piece does.
    std::array<std::uint8_t, 16> tail_{};
    std::size_t tailSize_ = 0;
};

class OutputFile {
public:
    // Bytes a digest covers: the file's first mebibyte, its second, and so on.
    static constexpr std::size_t kDigestBlock = 1 << 20;

    // Prepares the temporary file beside `target`; valid() tells whether that
    // worked. With `keepDigests`, the digests of what is written are kept.
    explicit OutputFile(const std::filesystem::path& target, bool keepDigests = false);
    // Whether it is to be checked: the digests of what is written are kept.
    bool keepsDigests() const { return keepDigests_; }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool valid() const { return temp_.valid(); }

    // Adds bytes at the end, gathered into writes of a mebibyte; a block at
    // least that large goes out at once, without a copy.
    bool append(const void* data, std::size_t size);
    // Adds `size` bytes of `from` at `offset` at the end (frames copied as
    // they are): copied by the system, without passing through the
    // program's memory, where it can and no digests are kept; read and
    // appended otherwise. Which side failed, when one did.
    enum class Copied { Done, ReadFailed, WriteFailed };
    Copied appendFrom(platform::InputFile& from, std::uint64_t offset, std::uint64_t size);
    // Overwrites bytes already appended (a header's sizes, known at the end).
    bool writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // Puts `size` bytes at `at`, the bytes [at, end) moving up to make room
    // for them; the file then ends with those, what was past `end` gone (an
    // MP4 index put before the samples it indexes). The file must have been
    // grown to its new length, end + size, first. The digests follow: each
    // block is checked against its own as it is read for them, and what
    // does not match is the disk's fault, which the check then reports.
    bool insertAt(std::uint64_t at, std::uint64_t end, const std::uint8_t* bytes, std::size_t size);
    // Reads back bytes already appended.
    bool readAt(std::uint64_t offset, void* data, std::size_t size);
    // Bytes appended so far.
    std::uint64_t size() const { return size_; }

    // Writes what is gathered and lets its buffer go: the file waits, whole,
    // to be put in place.
    bool settle();
    // Writes what is gathered and puts the file at the output's name, or,
    // where a file is there that `naming` does not let it replace, at the
    // first free numbered name beside it (target() then says which). False
    // when it could be put nowhere; error() says why. See
    // platform::TempOutput::commit for `flushFirst`.
    bool commit(const Naming& naming = {}, bool flushFirst = true);
    // The name the output takes: the one it was made for, or the one commit gave it.
    const std::filesystem::path& target() const { return target_; }
    // Another name in the same folder for the file, before it is committed.
    void retarget(const std::filesystem::path& target)
    {
        target_ = target;
        temp_.retarget(target);
    }

    // Lets the file's descriptor go while it waits, settled, for its turn;
    // reopen() takes it up again (see platform::TempOutput).
    bool closeUntilNeeded() { return settle() && keep(temp_.closeUntilNeeded()); }
    bool reopen() { return keep(temp_.reopen()); }

    // The digest of each kDigestBlock of what was written, in order, as it
    // was appended; see asAppended for the bytes rewritten since. Where the
    // rewrites were too many to keep (an MP4 index moved before the
    // samples), the blocks rewritten are digested as they stand now. Only
    // with `keepDigests`, once, after the last write; settles the file first.
    bool writtenDigests(std::vector<Digest>& digests);
    // Whether the rewritten bytes in `block` (block `index`, as read back)
    // are those written over them; if so, puts back the bytes they replaced,
    // so that the block's digest is that of what was appended.
    bool asAppended(std::size_t index, std::uint8_t* block, std::size_t size) const;
    // The file's data on the disk, and the system's copy of it let go, so
    // that it is read from the disk again (see platform::TempOutput).
    bool flushAndForget() { return settle() && keep(temp_.flushAndForget()); }
    // The same, its data flushed with its file system's already.
    bool forgetFlushed() { return settle() && keep(temp_.forgetFlushed()); }
    // Reads `size` bytes at `offset` as the disk has them (after flushAndForget).
    bool readFromDisk(std::uint64_t offset, void* data, std::size_t size) { return keep(temp_.readFromDisk(offset, data, size)); }

    // Whether a write failed, and the system's reason (an errno value).
    bool failed() const { return failed_; }
    int error() const { return temp_.error(); }

private:
    bool flush();
    bool keep(bool written);
    void digestAppended(const std::uint8_t* data, std::size_t size);

    std::filesystem::path target_;
    platform::TempOutput temp_;
    std::optional<platform::FileVersion> thereAtStart_;  // what was at the target's name when the file was begun
    std::vector<std::uint8_t> pending_;
    std::uint64_t size_ = 0;
    bool failed_ = false;

    // With digests kept: those of the whole blocks so far, the one of the
    // block being appended to, and the blocks rewritten since.
    bool keepDigests_;
    std::vector<Digest> digests_;
    Digester current_;
    std::vector<bool> rewritten_;
    // Each rewrite, with the bytes it replaced, while they are few (a
    // header's sizes): what the file must hold is known from them and the
    // digests, whatever the disk gives back.
    struct Rewrite {
        std::uint64_t offset;
        std::vector<std::uint8_t> written, replaced;
    };
    std::vector<Rewrite> rewrites_;
    std::size_t rewriteBytes_ = 0;
    bool rewritesDropped_ = false;
    bool readBackWrong_ = false;  // read back for a move, the file was not what was written
};

}  // namespace sorvane::output
