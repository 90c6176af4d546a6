/*
 * Rewrites an MPEG-4 file in place so that its index stands ahead of the samples, and builds the
 * tag items that can go into it. The index is read whole into memory, where the items are spliced
 * into its tag list and its chunk offsets are raised by its final length. Writing starts after
 * that: the file is lengthened, the bytes between ftyp and the old index move up, and the index
 * goes into the gap. The helpers walk the index by byte positions, so positions found before an
 * insertion hold just for what lies in front of it.
 */
#include "output/mp4_index.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace sorvane::output::mp4 {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p)
{
    // Widened before the shift: a byte of 0x80 or more, promoted to a signed int, would not fit
    // once moved up 24 bits.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }
void putBe32(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void putBe64(std::uint8_t* p, std::uint64_t v)
{
    putBe32(p, v >> 32);
    putBe32(p + 4, v & 0xFFFFFFFF);
}
// Keeps the low 32 bits of `v`. The pointer is taken after the resize, which may move the buffer.
void appendBe32(Bytes& out, std::uint64_t v)
{
    out.resize(out.size() + 4);
    putBe32(out.data() + out.size() - 4, v);
}

Bytes box(std::string_view type, const Bytes& body)
{
    Bytes out;
    // A box's size counts its own 8 bytes of size and type: a body of 4 bytes gives 12.
    appendBe32(out, 8 + body.size());
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A box inside the index: where it starts, its size and its type.
struct Box {
    std::size_t at = 0, size = 0;
    bool is(const Bytes& moov, std::string_view type) const { return std::memcmp(moov.data() + at + 4, type.data(), 4) == 0; }
};

// The boxes from `from` to `to` in `moov`; empty when their sizes do not tile the range.
std::vector<Box> children(const Bytes& moov, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (from < to) {
        if (to - from < 8)
            return {};
        const std::size_t size = be32(moov.data() + from);
        // At least 8 keeps the walk advancing, and the upper bound keeps each box inside its
        // parent, so callers may read any returned box's header unchecked.
        if (size < 8 || size > to - from)
            return {};
        boxes.push_back({from, size});
        from += size;
    }
    return boxes;
}

// Adds `delta` to every chunk offset of every track; false when one would not fit its 32 bits.
bool moveChunkOffsets(Bytes& moov, std::size_t from, std::size_t to, std::uint64_t delta)
{
    // Descends through the track boxes and passes over the rest. On false, earlier entries may
    // already have been moved, so `moov` must then be dropped.
    for (const Box& child : children(moov, from, to)) {
        if (child.is(moov, "trak") || child.is(moov, "mdia") || child.is(moov, "minf") || child.is(moov, "stbl")) {
            if (!moveChunkOffsets(moov, child.at + 8, child.at + child.size, delta))
                return false;
        } else if (child.is(moov, "stco") || child.is(moov, "co64")) {
            const bool wide = child.is(moov, "co64");
            const std::size_t entrySize = wide ? 8 : 4;
            if (child.size < 16)
                return false;
            const std::uint64_t count = be32(moov.data() + child.at + 12);
            // The table's header takes 16 bytes, the entry count being its last four: an stco of
            // 24 bytes has room for (24 - 16) / 4 = 2 entries. Dividing the room, not multiplying
            // the count, avoids overflow.
            if (count > (child.size - 16) / entrySize)
                return false;
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* entry = moov.data() + child.at + 16 + i * entrySize;
                if (wide) {
                    putBe64(entry, be64(entry) + delta);
                } else {
                    // Summed in 64 bits so that a carry shows: 0xFFFFFF00 + 0x200 is 0x100000100,
                    // which is refused.
                    const std::uint64_t moved = be32(entry) + delta;
                    if (moved > 0xFFFFFFFF)
                        return false;
                    putBe32(entry, moved);
                }
            }
        }
    }
    return true;
}

// Where moov/udta/meta/ilst ends, and the boxes that hold it (whose sizes
// grow with it); none when the index has no such list.
bool findTagList(const Bytes& moov, std::size_t& listEnd, std::vector<std::size_t>& holders)
{
    const std::string_view path[] = {"udta", "meta", "ilst"};
    std::size_t from = 8, to = moov.size();
    // The index itself, at 0, is the outermost holder; udta, meta and ilst follow, so success
    // leaves four entries with the list last.
    holders = {0};
    for (const std::string_view type : path) {
        const std::vector<Box> boxes = children(moov, from, to);
        const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.is(moov, type); });
        if (found == boxes.end())
            return false;
        holders.push_back(found->at);
        from = found->at + 8 + (type == "meta" ? 4 : 0);  // meta is a full box: a version and flags first
        to = found->at + found->size;
    }
    listEnd = to;
    return true;
}

}  // namespace

std::vector<std::uint8_t> freeformItem(const std::string& name, const std::string& value)
{
    // Four bytes of version and flags come before the text, and in "data" four more for the
    // locale. With the name "iTunSMPB" and a text of 116 characters, the boxes take 28, 20 and 132
    // bytes, and the whole item 188.
    auto fullBox = [](std::string_view type, std::uint32_t flags, std::string_view text) {
        Bytes body;
        appendBe32(body, flags);
        if (type == "data")
            appendBe32(body, 0);  // the locale
        body.insert(body.end(), text.begin(), text.end());
        return box(type, body);
    };
    Bytes body = fullBox("mean", 0, "com.apple.iTunes");
    const Bytes nameBox = fullBox("name", 0, name);
    const Bytes dataBox = fullBox("data", 1, value);  // 1: UTF-8 text
    body.insert(body.end(), nameBox.begin(), nameBox.end());
    body.insert(body.end(), dataBox.begin(), dataBox.end());
    return box("----", body);
}

std::string itunSmpb(std::uint32_t delay, std::uint32_t padding, std::uint64_t samples)
{
    char text[160];
    // Fixed-width upper-case hexadecimal, so the text is 116 characters whatever the values,
    // within the buffer. A delay of 2112 reads 00000840.
    std::snprintf(text, sizeof text,
                  " 00000000 %08" PRIX32 " %08" PRIX32 " %016" PRIX64
                  " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",
                  delay, padding, samples);
    return text;
}

bool moveIndexToFront(OutputFile& file, const std::vector<std::uint8_t>& items)
{
    // The top level: ftyp first, moov last.
    std::uint64_t at = 0, ftypEnd = 0, moovAt = 0, moovSize = 0;
    std::uint8_t head[16];
    while (at < file.size()) {
        if (file.size() - at < 8 || !file.readAt(at, head, 8))
            return false;
        std::uint64_t size = be32(head);
        // A size of 1 means that the real one follows the type as 64 bits. A size of 0, a box
        // running to the file's end, is refused below.
        if (size == 1) {
            if (!file.readAt(at + 8, head + 8, 8))
                return false;
            size = be64(head + 8);
        }
        if (size < 8 || size > file.size() - at)
            return false;
        if (at == 0 && std::memcmp(head + 4, "ftyp", 4) == 0)
            ftypEnd = size;
        if (std::memcmp(head + 4, "moov", 4) == 0) {
            moovAt = at;
            moovSize = size;
        }
        at += size;
    }
    // The index must end the file, because its old place is overwritten by the samples. The cap of
    // 256 MiB bounds what is held in memory.
    if (ftypEnd == 0 || moovAt == 0 || moovAt + moovSize != file.size() || moovSize > (256u << 20))
        return false;

    Bytes moov(static_cast<std::size_t>(moovSize));
    if (!file.readAt(moovAt, moov.data(), moov.size()))
        return false;
    if (!items.empty()) {
        std::size_t listEnd = 0;
        std::vector<std::size_t> holders;
        if (!findTagList(moov, listEnd, holders))
            return false;
        moov.insert(moov.begin() + static_cast<std::ptrdiff_t>(listEnd), items.begin(), items.end());
        // Each holder starts before the insertion point, so its position still holds. Items of 188
        // bytes add 188 to all four sizes; otherwise the boxes would no longer tile their parents.
        for (const std::size_t holder : holders)
            putBe32(moov.data() + holder, be32(moov.data() + holder) + items.size());
    }
    // Taken once the items are in, since they lengthen the move too. Changing offsets in place
    // leaves this length as it is.
    const std::uint64_t shift = moov.size();
    if (!moveChunkOffsets(moov, 8, moov.size(), shift))
        return false;

    // The file grows by what was added; the samples move up by the whole index, last block first.
    const std::vector<std::uint8_t> growth(moov.size() - static_cast<std::size_t>(moovSize));
    // Up to here the file has just been read, so an earlier false leaves it unchanged. Afterwards
    // it is exactly long enough for the last sample byte to land at its end.
    if (!growth.empty() && !file.append(growth.data(), growth.size()))
        return false;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, moovAt - ftypEnd)));
    // Source and target overlap when the move is shorter than the samples, so going from the end
    // backwards reads each block before it is overwritten. With ftypEnd 32 and moovAt 3,000,032,
    // blocks start at 1,951,456, then 902,880, then 32, the last one shorter.
    for (std::uint64_t end = moovAt; end > ftypEnd;) {
        const std::uint64_t start = std::max<std::uint64_t>(ftypEnd, end - std::min<std::uint64_t>(end, block.size()));
        const auto size = static_cast<std::size_t>(end - start);
        if (!file.readAt(start, block.data(), size) || !file.writeAt(start + shift, block.data(), size))
            return false;
        end = start;
    }
    // Comes last, because until the loop is done this range may still hold samples not yet copied.
    return file.writeAt(ftypEnd, moov.data(), moov.size());
}

}  // namespace sorvane::output::mp4
