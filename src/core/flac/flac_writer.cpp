/*
 * Builds the metadata in front of a FLAC file's frames, chooses its seek points and tells whether
 * a file on disk was finished. makeMetadata() lays out the blocks with a seek table of
 * placeholders and returns the offsets of STREAMINFO and that table, since their final contents
 * depend on the encoded frames. seekSlotsFor() sizes the table beforehand, chooseSeekPoints()
 * picks from the frames afterwards, and seekTableBody() gives the same number of bytes in both
 * cases. isWholeFile() works the other way round, parsing the blocks and the last frame's header
 * and checksums.
 */
#include "flac/flac_writer.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <utility>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform_file.h"

namespace sorvane::flac {

namespace {

constexpr std::array<std::uint8_t, 4> kStreamMarker{'f', 'L', 'a', 'C'};

// Metadata block types.
enum BlockType : std::uint8_t {
    kStreamInfoBlock = 0,
    kSeekTableBlock = 3,
    kVorbisCommentBlock = 4,
    kPictureBlock = 6,
};
// Shares a byte with the block type, which takes the lower seven bits.
constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::size_t kSeekPointSize = 18;
constexpr std::uint32_t kMaxBlockBody = 0xFFFFFF;  // 24 bits of length
// Marks an unused seek point; readers skip it, and such points must come after all real ones.
constexpr std::uint64_t kPlaceholderSample = 0xFFFF'FFFF'FFFF'FFFFull;

// Appends to a vector it only refers to, so the vector must outlive the writer, and other code may
// append to the same vector between calls.
class BigEndianWriter {
public:
    explicit BigEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(v); }
    void be16(std::uint16_t v) { beN(v, 2); }
    void be24(std::uint32_t v) { beN(v, 3); }
    void be32(std::uint32_t v) { beN(v, 4); }
    void be64(std::uint64_t v) { beN(v, 8); }
    void bytes(const std::uint8_t* p, std::size_t n) { out_.insert(out_.end(), p, p + n); }

private:
    void beN(std::uint64_t v, int n)
    {
        // Highest byte first: be24(0x123456) appends 12 34 56.
        for (int i = n - 1; i >= 0; --i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Vorbis comments are little-endian, unlike the rest of FLAC. (Grown and
// then filled: GCC 12 warns of an overflow it imagines in vector::insert here.)
void le32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const std::size_t at = out.size();
    out.resize(at + 4);
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text)
{
    const std::size_t at = out.size();
    out.resize(at + text.size());
    // An empty view may hold a null pointer, which memcpy must not be given even for no bytes.
    if (!text.empty())
        std::memcpy(out.data() + at, text.data(), text.size());
}

// "3/12" as its number and its total.
std::pair<std::string, std::string> numberAndTotal(const std::string& value)
{
    // Without a slash the total is empty, and vorbisCommentFields() then leaves out its field: "3"
    // gives TRACKNUMBER=3 and no TRACKTOTAL.
    const std::size_t slash = value.find('/');
    if (slash == std::string::npos)
        return {value, {}};
    return {value.substr(0, slash), value.substr(slash + 1)};
}

}  // namespace

std::vector<std::string> vorbisCommentFields(const Tags& tags)
{
    std::vector<std::string> fields;
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            fields.push_back(std::string(name) + "=" + value);
    };
    add("TITLE", tags.title);
    add("ARTIST", tags.artist);
    add("ALBUM", tags.album);
    add("ALBUMARTIST", tags.albumArtist);
    const auto [track, tracks] = numberAndTotal(tags.track);
    add("TRACKNUMBER", track);
    add("TRACKTOTAL", tracks);
    const auto [disc, discs] = numberAndTotal(tags.disc);
    add("DISCNUMBER", disc);
    add("DISCTOTAL", discs);
    add("DATE", tags.year);
    add("GENRE", tags.genre);
    add("COMMENT", tags.comment);
    return fields;
}

namespace {

// Puts the vendor text and the fields in one block body, each text preceded by its length in
// bytes. The number of fields is written before them, so the list has to be complete, channel mask
// included, before the first byte goes out.
std::vector<std::uint8_t> vorbisComment(const Tags& tags, const char* vendor, std::uint16_t channels,
                                        std::uint32_t channelMask)
{
    std::vector<std::string> fields = vorbisCommentFields(tags);
    auto add = [&](const char* name, const std::string& value) { fields.push_back(std::string(name) + "=" + value); };
    // The mask is stored only when a reader could not infer it from the channel count. Stereo with
    // 0x3 needs no field; six channels with 0x60F differ from the default 0x3F and give "0x060F".
    if (channelMask != 0 && channelMask != defaultChannelMask(channels)) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%04X", static_cast<unsigned>(channelMask));
        add("WAVEFORMATEXTENSIBLE_CHANNEL_MASK", mask);
    }

    std::vector<std::uint8_t> body;
    const std::string_view vendorText(vendor);
    le32(body, static_cast<std::uint32_t>(vendorText.size()));
    appendText(body, vendorText);
    le32(body, static_cast<std::uint32_t>(fields.size()));
    for (const std::string& field : fields) {
        le32(body, static_cast<std::uint32_t>(field.size()));
        appendText(body, field);
    }
    return body;
}

}  // namespace

// Reads width, height and bits per pixel from the header of a PNG or JPEG without decoding it.
// Anything else, or a JPEG whose frame header is not found, gives an empty shape.
ImageShape imageShapeOf(const std::vector<std::uint8_t>& data)
{
    // Neither lambda checks bounds; the size conditions below cover each offset they are used
    // with.
    auto be16At = [&](std::size_t at) { return static_cast<std::uint32_t>(data[at] << 8 | data[at + 1]); };
    auto be32At = [&](std::size_t at) { return be16At(at) << 16 | be16At(at + 2); };
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 26 bytes reach just past the colour type at offset 25, the last byte used here.
    if (data.size() >= 26 && std::equal(kPng, kPng + 8, data.begin())) {
        static constexpr std::uint32_t kSamplesPerPixel[7] = {1, 0, 3, 1, 2, 0, 4};
        const std::uint8_t colourType = data[25];
        const std::uint32_t samples = colourType < 7 ? kSamplesPerPixel[colourType] : 0;
        // The bit depth is per sample, so 8-bit RGB gives 8 * 3 = 24. A palette image counts as 24
        // because its palette entries are 8-bit RGB, whatever the size of its indexes. An unknown
        // colour type gives 0.
        return {be32At(16), be32At(20), colourType == 3 ? 24u : data[24] * samples};
    }
    if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        // Walks the JPEG segments from just after the two-byte start marker. The bound keeps the
        // component count at offset 9 inside the data.
        for (std::size_t at = 2; at + 9 < data.size();) {
            if (data[at] != 0xFF)
                break;
            const std::uint8_t marker = data[at + 1];
            // The markers from C0 to CF start a frame, except C4 (Huffman tables), C8 (reserved)
            // and CC (arithmetic coding conditions).
            const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (startOfFrame)
                return {be16At(at + 7), be16At(at + 5), static_cast<std::uint32_t>(data[at + 4]) * data[at + 9]};
            // A segment's length counts its own two bytes but not the marker's two. Even a length
            // of 0 moves on by 2, so the loop ends.
            at += 2 + be16At(at + 2);
        }
    }
    return {};
}

// The writer and appendText() grow the same vector, so the order of the calls is the order of the
// fields in the block.
std::vector<std::uint8_t> pictureBody(const Picture& picture)
{
    std::vector<std::uint8_t> body;
    BigEndianWriter out(body);
    out.be32(picture.type);
    out.be32(static_cast<std::uint32_t>(picture.mimeType.size()));
    appendText(body, picture.mimeType);
    out.be32(static_cast<std::uint32_t>(picture.description.size()));
    appendText(body, picture.description);
    const ImageShape shape = imageShapeOf(picture.data);
    out.be32(shape.width);
    out.be32(shape.height);
    out.be32(shape.depth);
    out.be32(0);  // not an indexed-colour picture, or not known to be one
    out.be32(static_cast<std::uint32_t>(picture.data.size()));
    out.bytes(picture.data.data(), picture.data.size());
    return body;
}

namespace {

// `type` may already carry the last-block flag. The length field has 24 bits, so a body must not
// exceed kMaxBlockBody.
void appendBlock(std::vector<std::uint8_t>& file, std::uint8_t type, const std::vector<std::uint8_t>& body)
{
    BigEndianWriter out(file);
    out.u8(type);
    out.be24(static_cast<std::uint32_t>(body.size()));
    out.bytes(body.data(), body.size());
}

}  // namespace

std::uint32_t defaultChannelMask(std::uint16_t channels)
{
    // Indexed by the channel count; 0 channels, or more than 8, have no default and give 0.
    static constexpr std::uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
    return channels < 9 ? kMasks[channels] : 0;
}

// Four minutes at 44100 Hz are 10,584,000 samples: 24 steps of ten seconds, plus 2, makes 26
// points, and an eighth more makes 29 slots. The cap is what one metadata block can hold.
std::size_t seekSlotsFor(std::uint64_t expectedSamples, std::uint32_t sampleRate)
{
    constexpr std::size_t kUnknownLength = 100;  // some 17 minutes at one point every ten seconds
    if (expectedSamples == 0 || sampleRate == 0)
        return kUnknownLength;
    const std::uint64_t tenSeconds = 10ull * sampleRate;
    // A point at the start and one every ten seconds, with room for a stream a little longer than expected.
    const std::uint64_t points = expectedSamples / tenSeconds + 2;
    return static_cast<std::size_t>(std::min<std::uint64_t>(points + points / 8, (kMaxBlockBody / kSeekPointSize)));
}

// Takes targets at even spacing and gives each the last frame that starts at or before it.
// `frames` must be in order of first sample, because the search only moves forward. The result may
// have fewer points than slots.
std::vector<SeekPoint> chooseSeekPoints(const std::vector<FrameIndex>& frames, std::uint64_t totalSamples,
                                        std::uint64_t spacing, std::size_t slots)
{
    std::vector<SeekPoint> points;
    if (frames.empty() || slots == 0 || spacing == 0)
        return points;
    // Wider apart when the stream is longer than the slots allow.
    const std::uint64_t wanted = (totalSamples + spacing - 1) / spacing;
    // Both divisions round up. For 1000 samples, spacing 100 and 4 slots, 10 points are wanted, so
    // the spacing becomes 250 and the targets 0, 250, 500 and 750.
    if (wanted > slots)
        spacing = (totalSamples + slots - 1) / slots;
    std::size_t frame = 0;
    for (std::uint64_t target = 0; target < totalSamples && points.size() < slots; target += spacing) {
        while (frame + 1 < frames.size() && frames[frame + 1].firstSample <= target)
            ++frame;
        const FrameIndex& f = frames[frame];
        // With frames starting at 0, 400 and 800, those four targets fall in frames 0, 0, 400 and
        // 400, leaving two points. Seek points must not repeat a sample.
        if (!points.empty() && points.back().sample == f.firstSample)
            continue;  // two targets in one long frame: one point
        points.push_back({f.firstSample, f.offset, f.samples});
    }
    return points;
}

// Writes exactly `slots` entries, so a table filled in later fits the space reserved for it.
// `points` beyond that number are dropped.
std::vector<std::uint8_t> seekTableBody(const std::vector<SeekPoint>& points, std::size_t slots)
{
    std::vector<std::uint8_t> body;
    BigEndianWriter out(body);
    for (std::size_t i = 0; i < slots; ++i) {
        if (i < points.size()) {
            out.be64(points[i].sample);
            out.be64(points[i].offset);
            out.be16(points[i].frameSamples);
        } else {
            out.be64(kPlaceholderSample);
            out.be64(0);
            out.be16(0);
        }
    }
    return body;
}

Layout makeMetadata(const StreamInfo& streamInfo, std::size_t seekSlots, const Tags& tags, const char* vendor,
                    std::uint16_t channels, std::uint32_t channelMask)
{
    Layout layout;
    std::vector<std::uint8_t>& file = layout.bytes;
    file.assign(kStreamMarker.begin(), kStreamMarker.end());

    appendBlock(file, kStreamInfoBlock, std::vector<std::uint8_t>(streamInfo.begin(), streamInfo.end()));
    // The body was just appended at the end, so its start is found by counting back: 8 here, after
    // the marker and the block header.
    layout.streamInfoOffset = file.size() - streamInfo.size();

    layout.seekSlots = std::min<std::size_t>(seekSlots, kMaxBlockBody / kSeekPointSize);
    // Reserved with placeholders only, as no frame exists yet.
    appendBlock(file, kSeekTableBlock, seekTableBody({}, layout.seekSlots));
    layout.seekTableOffset = file.size() - layout.seekSlots * kSeekPointSize;

    // The remaining bodies are collected first, since the flag for the last block can be set only
    // once it is known which pictures stay. `later` and `types` must grow together.
    std::vector<std::vector<std::uint8_t>> later;
    later.push_back(vorbisComment(tags, vendor, channels, channelMask));
    std::vector<std::uint8_t> types{kVorbisCommentBlock};
    for (const Picture& picture : tags.pictures) {
        std::vector<std::uint8_t> body = pictureBody(picture);
        if (body.size() > kMaxBlockBody)
            continue;  // larger than a metadata block can say: left out rather than the file made unreadable
        later.push_back(std::move(body));
        types.push_back(kPictureBlock);
    }
    // Exactly one block gets the flag; without pictures it is the comment block.
    for (std::size_t i = 0; i < later.size(); ++i)
        appendBlock(file, static_cast<std::uint8_t>(types[i] | (i + 1 == later.size() ? kLastBlockFlag : 0)), later[i]);
    return layout;
}

namespace {

// FLAC's header checksum: polynomial 0x07, starting from 0, highest bit first. The cast drops the
// bit shifted out.
std::uint8_t crc8(const std::uint8_t* p, std::size_t size)
{
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

// The same scheme with 16 bits and polynomial 0x8005, for a whole frame except its two checksum
// bytes.
std::uint16_t crc16(const std::uint8_t* p, std::size_t size)
{
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// A frame header at `p` whose CRC-8 holds: the samples before the frame and
// in it (`fixedBlockSize` for a frame that gives its number, not its first
// sample). Nothing for bytes that are no frame header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> frameHeaderAt(const std::uint8_t* p, std::size_t size,
                                                                     std::uint64_t fixedBlockSize)
{
    // The sync code fills the first byte and the upper bits of the second. The lowest bit is
    // masked out because it tells fixed from variable block size, and both are accepted.
    if (size < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)
        return std::nullopt;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
    // Block code 0 is reserved and rate code 15 is invalid.
    if (blockCode == 0 || rateCode == 15)
        return std::nullopt;
    std::size_t at = 4;
    // The frame's number, or its first sample, UTF-8-coded in up to 7 bytes.
    const int ones = std::countl_one(p[at]);
    // The leading ones give the coded length: none means a single byte, 2 to 7 that many bytes. A
    // single one marks a continuation byte, which cannot come first.
    if (ones == 1 || ones > 7)
        return std::nullopt;
    const std::size_t codedLength = ones == 0 ? 1 : static_cast<std::size_t>(ones);
    if (at + codedLength > size)
        return std::nullopt;
    // The first byte keeps the bits after its length prefix, and each further byte adds six. C4 80
    // has two leading ones, so 4 << 6 | 0 gives 256.
    std::uint64_t number = ones == 0 ? p[at] : static_cast<std::uint64_t>(p[at] & (0x7F >> ones));
    for (std::size_t i = 1; i < codedLength; ++i) {
        if ((p[at + i] & 0xC0) != 0x80)
            return std::nullopt;
        number = number << 6 | (p[at + i] & 0x3F);
    }
    at += codedLength;
    // Stays 0 when the extra size bytes lie beyond `size`, and the check at the end then rejects
    // the header.
    std::uint64_t blockSize = 0;
    if (blockCode == 1) {
        blockSize = 192;
    } else if (blockCode <= 5) {
        // Codes 2 to 5 give 576, 1152, 2304 and 4608.
        blockSize = std::uint64_t{576} << (blockCode - 2);
    } else if (blockCode == 6 && at + 1 <= size) {
        // Codes 6 and 7 keep the size, less one, in one or two bytes after the coded number.
        blockSize = std::uint64_t{p[at]} + 1;
        at += 1;
    } else if (blockCode == 7 && at + 2 <= size) {
        blockSize = (std::uint64_t{p[at]} << 8 | p[at + 1]) + 1;
        at += 2;
    } else if (blockCode >= 8) {
        // Codes 8 to 15 are powers of two from 256 to 32768; code 12 gives 4096.
        blockSize = std::uint64_t{256} << (blockCode - 8);
    }
    // The sample rate itself is not needed, but its extra bytes must be passed over to reach the
    // CRC-8.
    at += rateCode == 12 ? 1 : rateCode == 13 || rateCode == 14 ? 2 : 0;
    if (blockSize == 0 || at + 1 > size || crc8(p, at) != p[at])
        return std::nullopt;
    const bool variable = p[1] & 1;
    // Frame number 256 with fixed blocks of 4096 samples starts at sample 1,048,576.
    return std::pair{variable ? number : number * fixedBlockSize, blockSize};
}

// Room for the last frame where STREAMINFO does not give the largest frame's
// size: FLAC's largest frames of 16-bit audio are far smaller.
constexpr std::uint64_t kLastFrameSearch = 1 << 20;

}  // namespace

// Judges a file by its metadata blocks and its last frame; damage in the frames between them goes
// unnoticed. A failed read gives false, just as a cut file does.
bool isWholeFile(platform::InputFile& file)
{
    std::uint8_t magic[4] = {};
    const std::optional<std::size_t> got = file.readAt(magic, sizeof magic, 0);
    if (!got || *got == 0)
        return false;
    if (std::all_of(magic, magic + *got, [](std::uint8_t b) { return b == 0; }))
        return false;  // what a power cut leaves of a file whose data never reached the disk
    // A file that starts otherwise is not FLAC and counts as whole. One shorter than the marker
    // counts as cut if its bytes begin the marker, such as "fL".
    if (*got < sizeof magic || std::memcmp(magic, kStreamMarker.data(), 4) != 0)
        return *got == sizeof magic || std::memcmp(magic, kStreamMarker.data(), *got) != 0;

    std::uint64_t at = 4;
    StreamInfo info{};
    bool sawStreamInfo = false;
    for (bool last = false; !last;) {
        std::uint8_t header[4];
        // An empty optional is unequal to any size, so this catches failed and short reads alike.
        if (file.readAt(header, sizeof header, at) != sizeof header)
            return false;
        last = (header[0] & kLastBlockFlag) != 0;
        const std::uint64_t length = std::uint64_t(header[1]) << 16 | std::uint64_t(header[2]) << 8 | header[3];
        if (at + 4 + length > file.size())
            return false;
        if ((header[0] & 0x7F) == kStreamInfoBlock) {
            if (length < info.size() || file.readAt(info.data(), info.size(), at + 4) != info.size())
                return false;
            sawStreamInfo = true;
        }
        at += 4 + length;
    }
    // The sample count is a 36-bit field: the low four bits of byte 13, then bytes 14 to 17.
    const std::uint64_t totalSamples = std::uint64_t(info[13] & 0x0F) << 32 | std::uint64_t(info[14]) << 24 |
                                       std::uint64_t(info[15]) << 16 | std::uint64_t(info[16]) << 8 | info[17];
    if (!sawStreamInfo || totalSamples == 0)
        return false;  // the count is written when the last frame is

    // The last frame: its header's CRC-8 holds, it ends the stream's samples,
    // and its CRC-16 holds to the file's last byte.
    // Only the bytes the last frame can take are read, not a library's worth on every run.
    const std::uint64_t largestFrame = std::uint64_t(info[7]) << 16 | std::uint64_t(info[8]) << 8 | info[9];
    const std::uint64_t framesSize = file.size() - at;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(
        std::min(framesSize, largestFrame > 0 ? largestFrame : kLastFrameSearch)));
    // The shortest header accepted has 6 bytes and the frame's CRC-16 takes 2.
    if (tail.size() < 8 || file.readAt(tail.data(), tail.size(), file.size() - tail.size()) != tail.size())
        return false;
    // Every frame but the last has this size in a fixed-block stream, so it turns a frame number
    // into a sample position.
    const std::uint64_t fixedBlockSize = std::uint64_t(info[0]) << 8 | info[1];
    const std::uint16_t storedCrc = static_cast<std::uint16_t>(tail[tail.size() - 2] << 8 | tail.back());
    // Tries each start from the back, as nothing in the file tells where the last frame begins.
    // The header and the sample count are compared first, so the CRC-16 over the rest runs for few
    // candidates.
    for (std::size_t start = tail.size() - 8;; --start) {
        if (const auto frame = frameHeaderAt(tail.data() + start, tail.size() - start, fixedBlockSize))
            if (frame->first + frame->second == totalSamples &&
                crc16(tail.data() + start, tail.size() - start - 2) == storedCrc)
                return true;
        // Tested before the decrement, because the unsigned index would wrap below 0.
        if (start == 0)
            return false;
    }
}

}  // namespace sorvane::flac
