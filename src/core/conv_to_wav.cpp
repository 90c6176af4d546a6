#include "conv_to_wav.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane {

std::string_view resultText(ConvOutcome outcome)
{
    switch (outcome) {
    case ConvOutcome::Done: return "処理が完了しました";
    case ConvOutcome::InputNotFound: return "ファイルが見つかりません";
    case ConvOutcome::NotConvertible: return "変換できないファイルです";
    case ConvOutcome::TooLarge: return "ファイルが大きすぎて変換できません";
    case ConvOutcome::SameFile: return "変換元と保存先が同じファイルです";
    case ConvOutcome::ReadFailed: return "ファイルを読み込めませんでした";
    case ConvOutcome::WriteFailed: return "ファイルを保存できませんでした";
    }
    return {};
}

namespace {

// ---------------------------------------------------------------------------
// What an OMA(PCM) file must carry to be accepted: three four-byte signatures.

struct Signature {
    std::uint64_t offset;
    std::array<std::uint8_t, 4> bytes;
};

constexpr std::array<Signature, 3> kOmaSignatures{{
    {0, {0x65, 0x61, 0x33, 0x03}},     // "ea3" 0x03
    {1024, {0x45, 0x41, 0x33, 0x03}},  // "EA3" 0x03
    {1056, {0x04, 0x00, 0x29, 0x00}},
}};

// ---------------------------------------------------------------------------
// The one WAV format that is written, and the header derived from it.

struct PcmFormat {
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint16_t bitsPerSample;

    constexpr std::uint16_t blockAlign() const { return channels * (bitsPerSample / 8); }
    constexpr std::uint32_t byteRate() const { return sampleRate * blockAlign(); }
};

constexpr PcmFormat kOutputFormat{2, 44100, 16};
static_assert(kOutputFormat.blockAlign() == wav::kBlockAlign);

constexpr std::array<char, 4> kRiffId{'R', 'I', 'F', 'F'};
constexpr std::array<char, 4> kWaveId{'W', 'A', 'V', 'E'};
constexpr std::array<char, 4> kFmtId{'f', 'm', 't', ' '};
constexpr std::array<char, 4> kDataId{'d', 'a', 't', 'a'};
constexpr std::uint32_t kFmtChunkSize = 16;
constexpr std::uint16_t kFormatTagPcm = 1;
// Bytes of the RIFF chunk before the data chunk's payload: "WAVE", the fmt
// chunk (8 + 16) and the data chunk's own id and size (8).
constexpr std::uint32_t kRiffOverhead = 4 + (8 + kFmtChunkSize) + 8;
static_assert(kRiffOverhead + 8 == wav::kHeaderSize);

using WavHeader = std::array<std::uint8_t, wav::kHeaderSize>;

class HeaderWriter {
public:
    explicit HeaderWriter(WavHeader& out) : out_(out) {}
    void id(const std::array<char, 4>& id)
    {
        for (char c : id)
            out_[pos_++] = static_cast<std::uint8_t>(c);
    }
    void le16(std::uint16_t v)
    {
        out_[pos_++] = static_cast<std::uint8_t>(v);
        out_[pos_++] = static_cast<std::uint8_t>(v >> 8);
    }
    void le32(std::uint32_t v)
    {
        le16(static_cast<std::uint16_t>(v));
        le16(static_cast<std::uint16_t>(v >> 16));
    }
private:
    WavHeader& out_;
    std::size_t pos_ = 0;
};

// dataSize must already be validated: whole frames, at most wav::kMaxDataSize.
WavHeader makeWavHeader(std::uint32_t dataSize)
{
    WavHeader header{};
    HeaderWriter w(header);
    w.id(kRiffId);
    w.le32(kRiffOverhead + dataSize);
    w.id(kWaveId);
    w.id(kFmtId);
    w.le32(kFmtChunkSize);
    w.le16(kFormatTagPcm);
    w.le16(kOutputFormat.channels);
    w.le32(kOutputFormat.sampleRate);
    w.le32(kOutputFormat.byteRate());
    w.le16(kOutputFormat.blockAlign());
    w.le16(kOutputFormat.bitsPerSample);
    w.id(kDataId);
    w.le32(dataSize);
    return header;
}

// Big-endian 16-bit samples become little-endian ones. Written on whole
// 16-bit words so that the compiler turns the loop into vector shuffles.
void swapSampleBytes(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t v;
        std::memcpy(&v, data + i, 2);
        v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
        std::memcpy(data + i, &v, 2);
    }
}

// ---------------------------------------------------------------------------
// Thin owners of POSIX file descriptors, retrying on EINTR.

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded: on some file
    // systems a failed write shows itself only here.
    bool close()
    {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

// Reads exactly `size` bytes at `offset`, unless the file ends or fails first.
// Returns the number of bytes read, or nothing on an error.
std::optional<std::size_t> readAt(int fd, void* buffer, std::size_t size, std::uint64_t offset)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool writeAll(int fd, const void* buffer, std::size_t size)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = ::write(fd, in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool signaturesMatch(int fd)
{
    for (const Signature& sig : kOmaSignatures) {
        std::array<std::uint8_t, 4> found{};
        auto n = readAt(fd, found.data(), found.size(), sig.offset);
        if (!n || *n != found.size() || found != sig.bytes)
            return false;
    }
    return true;
}

// The file that is written in place of the output until it is complete.
// Created exclusively under a fresh name in the output's folder, so that the
// final rename stays on one file system and is atomic. Removed again unless
// committed.
class TempOutput {
public:
    explicit TempOutput(const std::filesystem::path& target) : target_(target)
    {
        std::filesystem::path folder = target.parent_path();
        if (folder.empty())
            folder = ".";
        std::string pattern = (folder / ".sorvane-XXXXXX").native();
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return;
        fd_.reset(fd);
        path_ = pattern;
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    ~TempOutput()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // Closes the file, gives it the permissions of a newly created file and
    // puts it in the output's place.
    bool commit()
    {
        // mkostemp creates the file readable by its owner only; a converted
        // file is an ordinary document.
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_.get(), 0666 & ~mask) != 0)
            return false;
        if (!fd_.close())
            return false;
        if (::rename(path_.c_str(), target_.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    std::filesystem::path target_;
    std::string path_;
    Fd fd_;
};

// Page-aligned so that the swap loop and the kernel's copies run on aligned data.
struct AlignedFree {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, AlignedFree>;

Buffer allocateBuffer(std::size_t size)
{
    return Buffer(static_cast<std::uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)));
}

// Copies `dataSize` bytes of payload from `in` to `out`, swapped.
ConvOutcome copySwapped(int in, int out, std::uint64_t dataSize, const ConvOptions& options)
{
    // Whole frames per block keep every 16-bit pair inside one block.
    const std::size_t blockSize =
        std::max<std::size_t>(options.blockSize / wav::kBlockAlign * wav::kBlockAlign, wav::kBlockAlign);
    Buffer buffer = allocateBuffer(blockSize);
    if (!buffer)
        return ConvOutcome::WriteFailed;
    std::uint64_t offset = oma::kPayloadOffset;
    std::uint64_t left = dataSize;
    while (left > 0) {
        std::size_t chunk = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
        auto n = readAt(in, buffer.get(), chunk, offset);
        // A file that shrank since it was measured is as unreadable as one that fails.
        if (!n || *n != chunk)
            return ConvOutcome::ReadFailed;
        swapSampleBytes(buffer.get(), chunk);
        if (!writeAll(out, buffer.get(), chunk))
            return ConvOutcome::WriteFailed;
        offset += chunk;
        left -= chunk;
        if (options.onProgress)
            options.onProgress(dataSize - left, dataSize);
    }
    return ConvOutcome::Done;
}

}  // namespace

ConvOutcome convertOmaToWav(const std::filesystem::path& input,
                            const std::filesystem::path& output,
                            const ConvOptions& options)
{
    Fd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat inStat {};
    if (!in.valid() || ::fstat(in.get(), &inStat) != 0 || S_ISDIR(inStat.st_mode))
        return ConvOutcome::InputNotFound;

    const auto inputSize = static_cast<std::uint64_t>(inStat.st_size);
    if (!signaturesMatch(in.get()) || inputSize < oma::kPayloadOffset)
        return ConvOutcome::NotConvertible;

    const std::uint64_t payloadSize = inputSize - oma::kPayloadOffset;
    const std::uint64_t dataSize = payloadSize / wav::kBlockAlign * wav::kBlockAlign;
    if (dataSize > wav::kMaxDataSize)
        return ConvOutcome::TooLarge;

    // Another spelling, a hard link or a symbolic link of the input would
    // otherwise be replaced by the output.
    struct stat outStat {};
    if (::stat(output.c_str(), &outStat) == 0 && outStat.st_dev == inStat.st_dev &&
        outStat.st_ino == inStat.st_ino)
        return ConvOutcome::SameFile;

    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return detail::writeWav(in.get(), dataSize, output, options);
}

namespace detail {

ConvOutcome writeWav(int input, std::uint64_t dataSize, const std::filesystem::path& output,
                     const ConvOptions& options)
{
    TempOutput out(output);
    if (!out.valid())
        return ConvOutcome::WriteFailed;

    const WavHeader header = makeWavHeader(static_cast<std::uint32_t>(dataSize));
    if (!writeAll(out.fd(), header.data(), header.size()))
        return ConvOutcome::WriteFailed;

    ConvOutcome copied = copySwapped(input, out.fd(), dataSize, options);
    if (copied != ConvOutcome::Done)
        return copied;
    return out.commit() ? ConvOutcome::Done : ConvOutcome::WriteFailed;
}

}  // namespace detail

}  // namespace sorvane
