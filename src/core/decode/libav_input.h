// An input file opened as a container by libavformat, read through the
// program's own file layer from a given offset on: libavformat sees one file
// format with nothing in front of it (no tag), and the same file the checks
// were made on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "mpeg/stream_layout.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::decode {

class LibavInput {
public:
    LibavInput(platform::InputFile& input, std::uint64_t base);
    LibavInput(const LibavInput&) = delete;
    LibavInput& operator=(const LibavInput&) = delete;
    ~LibavInput();

    enum class Opened { Ok, ReadFailed, Refused };
    // Opens (or opens again, from the start) the bytes from `base` to `end`
    // (the file's end, or before it) as the container format `name` ("oma",
    // "mp3"), expecting one stream; without those of `leftOut` (in order,
    // within them, as offsets in the file): libavformat reads the rest as one.
    Opened open(const char* name, std::uint64_t base, std::uint64_t end = UINT64_MAX,
                std::vector<mpeg::ByteRange> leftOut = {});

    AVFormatContext* format() const { return format_.get(); }
    AVStream& stream() const { return *format_->streams[0]; }
    platform::InputFile& file() const { return input_; }
    // Whether a read of the file failed (as opposed to the bytes being wrong).
    bool readFailed() const { return failed_; }
    // The bytes from the base to the end, and those read so far.
    std::uint64_t size() const;
    std::uint64_t position() const { return position_; }

private:
    static int read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    struct AvioDeleter {
        void operator()(AVIOContext* io) const;
    };
    struct FormatDeleter {
        void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
    };

    // Where the file's byte of the `position` read is, past the bytes left out.
    std::uint64_t fileOffsetOf(std::uint64_t position, std::uint64_t& runLeft) const;

    platform::InputFile& input_;
    std::uint64_t base_;
    std::uint64_t end_ = UINT64_MAX;
    std::vector<mpeg::ByteRange> leftOut_;
    std::uint64_t leftOutBytes_ = 0;
    std::uint64_t position_ = 0;
    bool failed_ = false;
    std::unique_ptr<AVIOContext, AvioDeleter> io_;
    std::unique_ptr<AVFormatContext, FormatDeleter> format_;
};

}  // namespace sorvane::decode
