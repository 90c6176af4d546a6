// What the program itself reads of MPEG audio frames: where one starts, the
// length its header declares, and whether it is an encoder's Info frame
// rather than sound. libavcodec decodes them; these tell a stream cut short
// or padded from a damaged one, which its decoder would conceal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane::mpeg {

// Whether the bytes begin with an MPEG audio frame header: the sync bits and
// no reserved value (free format, bit rate index 0, is a header too).
bool isFrameHeader(const std::uint8_t* p, std::size_t size);

// Whether 1 to 3 bytes could be the start of such a header: a stream cut there.
bool isFrameHeaderStart(const std::uint8_t* p, std::size_t size);

// The length a frame declares in its four-byte header, or 0 when the bytes
// are no such header or leave it open (free format).
std::size_t frameLength(const std::uint8_t* p, std::size_t size);

// How long the sound of the frame whose header is at `p` lasts, in seconds; 0 for no header.
double frameSeconds(const std::uint8_t* p, std::size_t size);

// Where in a packet its frame begins: at 0 for a frame alone; after the
// bytes of a tag that the parser put in front of it (the frame then ends
// exactly where the packet does); `size` when there is none.
std::size_t frameStart(const std::uint8_t* p, std::size_t size);

// Whether the frame at `p` is an encoder's Xing, Info or VBRI frame: the
// stream's length and table of contents in a frame of silence, no sound.
bool isInfoFrame(const std::uint8_t* p, std::size_t size);

// Where in the layer III frame at `p` its "Xing" or "Info" tag begins, after
// the side information; 0 when it has none.
std::size_t infoTagOffset(const std::uint8_t* p, std::size_t size);

// The most samples per channel a byte of MPEG audio can hold (MPEG-1
// layer I at 32 kbit/s and 48 kHz: 384 samples in 32 bytes), with room to spare.
inline constexpr std::uint64_t kMostSamplesPerByte = 16;

}  // namespace sorvane::mpeg
