#include "conv_to_wav.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform_file.h"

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
// 16-bit words so that the compiler turns the loop into vector instructions.
void swapSampleBytes(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t v;
        std::memcpy(&v, data + i, 2);
        v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
        std::memcpy(data + i, &v, 2);
    }
}

bool signaturesMatch(platform::InputFile& in)
{
    for (const Signature& sig : kOmaSignatures) {
        std::array<std::uint8_t, 4> found{};
        auto n = in.readAt(found.data(), found.size(), sig.offset);
        if (!n || *n != found.size() || found != sig.bytes)
            return false;
    }
    return true;
}

// Copies `dataSize` bytes of payload from `in` to `out`, swapped.
ConvOutcome copySwapped(platform::InputFile& in, platform::TempOutput& out, std::uint64_t dataSize,
                        const ConvOptions& options)
{
    // Whole frames per block keep every 16-bit pair inside one block.
    const std::size_t blockSize =
        std::max<std::size_t>(options.blockSize / wav::kBlockAlign * wav::kBlockAlign, wav::kBlockAlign);
    std::vector<std::uint8_t> buffer(blockSize);
    std::uint64_t offset = oma::kPayloadOffset;
    std::uint64_t left = dataSize;
    while (left > 0) {
        std::size_t chunk = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
        auto n = in.readAt(buffer.data(), chunk, offset);
        // A file that shrank since it was measured is as unreadable as one that fails.
        if (!n || *n != chunk)
            return ConvOutcome::ReadFailed;
        swapSampleBytes(buffer.data(), chunk);
        if (!out.write(buffer.data(), chunk))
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
    platform::InputFile in(input);
    if (!in.valid())
        return ConvOutcome::InputNotFound;

    if (!signaturesMatch(in) || in.size() < oma::kPayloadOffset)
        return ConvOutcome::NotConvertible;

    const std::uint64_t payloadSize = in.size() - oma::kPayloadOffset;
    const std::uint64_t dataSize = payloadSize / wav::kBlockAlign * wav::kBlockAlign;
    if (dataSize > wav::kMaxDataSize)
        return ConvOutcome::TooLarge;

    // Another spelling, a hard link or a symbolic link of the input would
    // otherwise be replaced by the output.
    if (platform::fileIdOf(output) == in.id())
        return ConvOutcome::SameFile;

    return detail::writeWav(in, dataSize, output, options);
}

namespace detail {

ConvOutcome writeWav(platform::InputFile& input, std::uint64_t dataSize, const std::filesystem::path& output,
                     const ConvOptions& options)
{
    platform::TempOutput out(output);
    if (!out.valid())
        return ConvOutcome::WriteFailed;

    const WavHeader header = makeWavHeader(static_cast<std::uint32_t>(dataSize));
    if (!out.write(header.data(), header.size()))
        return ConvOutcome::WriteFailed;

    ConvOutcome copied = copySwapped(input, out, dataSize, options);
    if (copied != ConvOutcome::Done)
        return copied;
    return out.commit() ? ConvOutcome::Done : ConvOutcome::WriteFailed;
}

}  // namespace detail

}  // namespace sorvane
