/*
 * Opens an MP3 payload as an MP3 file of its frames alone, or else as OMA, picks the decoder, and
 * cuts each packet down to its frame.
 */
#include "decode/mp3_stream.h"

#include <utility>
#include <vector>

#include "mpeg/mpeg_audio.h"
#include "oma/oma_reader.h"

namespace sorvane::decode {

LibavInput::Opened openAsMp3File(LibavInput& container, std::uint64_t headerOffset, const mpeg::StreamLayout& layout)
{
    const std::uint64_t payload = headerOffset + oma::kHeaderSize;
    std::vector<mpeg::ByteRange> leftOut;
    // Goes in front of the gaps because the ranges must be in file order: with the payload at 1000
    // and sound from 1400, position 0 reads byte 1400.
    if (layout.sound.begin > payload)
        leftOut.push_back({payload, layout.sound.begin});
    leftOut.insert(leftOut.end(), layout.gaps.begin(), layout.gaps.end());
    const LibavInput::Opened opened = container.open("mp3", payload, layout.sound.end, std::move(leftOut));
    if (opened == LibavInput::Opened::ReadFailed)
        return opened;
    if (opened == LibavInput::Opened::Ok && container.stream().codecpar->codec_id == AV_CODEC_ID_MP3)
        return opened;
    return container.open("oma", headerOffset, layout.sound.end);
}

const AVCodec* decoderFor(AVCodecID codec)
{
    return codec == AV_CODEC_ID_MP3 ? avcodec_find_decoder_by_name("mp3") : avcodec_find_decoder(codec);
}

bool trimmedToSound(AVPacket& packet, bool soundSeen)
{
    const auto size = static_cast<std::size_t>(packet.size);
    const std::size_t frameAt = mpeg::frameStart(packet.data, size);
    if (frameAt == size || (!soundSeen && mpeg::isInfoFrame(packet.data + frameAt, size - frameAt)))
        return false;
    // Pointer and size move together: 500 bytes with the frame at 83 become 417 bytes. A rejected
    // packet is left as it was.
    packet.data += frameAt;
    packet.size -= static_cast<int>(frameAt);
    return true;
}

}  // namespace sorvane::decode
