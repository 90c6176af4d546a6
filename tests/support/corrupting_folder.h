// A folder that stores one byte of every file wrong while saying it wrote it
// (tests/tools/corrupting_fs, a FUSE file system over a folder of its own):
// the byte at `corruptAt`, turned to its complement (none for kNowhere).
// `Uncached`: every read is of what was stored (the system keeps no copy of
// the files' pages). AfterFlush: each file is stored as written until it is
// first flushed, every write after that with its first byte wrong.
#pragma once

#include <string>

#include "fixtures.h"
#include "process.h"

namespace testsupport {

class CorruptingFolder {
public:
    enum class Cache { Kept, None };
    static constexpr long kNowhere = -1;
    struct AfterFlush {};
    explicit CorruptingFolder(AfterFlush) : CorruptingFolder(kNowhere, Cache::Kept, true) {}
    explicit CorruptingFolder(long corruptAt = 4096, Cache cache = Cache::Kept, bool afterFlush = false)
    {
        std::filesystem::create_directory(backing_);
        std::filesystem::create_directory(mounted_);
        std::vector<std::string> command = {"SORVANE_CORRUPT_AT=" + std::to_string(corruptAt)};
        if (afterFlush)
            command.push_back("SORVANE_CORRUPT_AFTER_FLUSH=1");
        if (cache == Cache::None)
            command.push_back("SORVANE_CORRUPT_UNCACHED=1");
        command.insert(command.end(), {SORVANE_CORRUPTING_FS, backing_.string(), mounted_.string()});
        mounted = run("/usr/bin/env", command).exitCode == 0;
    }
    ~CorruptingFolder()
    {
        if (mounted)
            run("/usr/bin/fusermount", {"-u", mounted_.string()});
    }
    CorruptingFolder(const CorruptingFolder&) = delete;
    CorruptingFolder& operator=(const CorruptingFolder&) = delete;

    const std::filesystem::path& path() const { return mounted_; }
    std::filesystem::path operator/(const std::string& name) const { return mounted_ / name; }
    // What the folder below holds, as stored.
    std::filesystem::path stored(const std::string& name) const { return backing_ / name; }
    bool mounted = false;

private:
    TempDir dir_;
    std::filesystem::path backing_ = dir_ / "backing";
    std::filesystem::path mounted_ = dir_ / "mounted";
};

}  // namespace testsupport
