/*
 * Reopens an OMA file's MP3 payload with the MP3 demuxer, and with the OMA demuxer when the first
 * refuses it or finds another codec.
 */
#include "decode/mp3_stream.h"

#include "oma/oma_reader.h"

namespace sorvane::decode {

LibavInput::Opened openAsMp3File(LibavInput& container, std::uint64_t headerOffset, std::uint64_t soundEnd)
{
    const LibavInput::Opened opened = container.open("mp3", headerOffset + oma::kHeaderSize, soundEnd);
    if (opened == LibavInput::Opened::ReadFailed)
        return opened;
    if (opened == LibavInput::Opened::Ok && container.stream().codecpar->codec_id == AV_CODEC_ID_MP3)
        return opened;
    // The base moves back to the EA3 header, which the OMA demuxer needs.
    return container.open("oma", headerOffset, soundEnd);
}

}  // namespace sorvane::decode
