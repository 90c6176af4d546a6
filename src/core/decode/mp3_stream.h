// The MP3 payload of an OMA file is the stream of an MP3 file as it was.
// Read as MP3 files are read (libavformat's MP3 demuxer), its Info frame is
// no sound and the encoder's delay and padding that its LAME extension
// records are trimmed away, so the tracks of a gapless album join without
// silence.
#pragma once

#include <cstdint>

#include "decode/libav_input.h"
#include "mpeg/stream_layout.h"

namespace sorvane::decode {

// Opens `container` again on the frames of the payload after the EA3 header
// at `headerOffset`, as `layout` finds them, as an MP3 file: the frames alone,
// one after another, as the copy of the stream writes them (nothing before the
// first, no stray byte or damaged frame between them, no tag after the
// last). A stream the MP3 reader cannot open is opened as the OMA file it is
// instead, up to the frames' end.
LibavInput::Opened openAsMp3File(LibavInput& container, std::uint64_t headerOffset, const mpeg::StreamLayout& layout);

// The decoder for `codec`: MP3 by libavcodec's fixed-point decoder, whose
// integer arithmetic gives the same samples on every system and in the
// browser, where the floating-point one's rounding follows each
// processor's assembly; any other codec by its own. The conversion and the
// check of an output decode MP3 alike.
const AVCodec* decoderFor(AVCodecID codec);

// Whether a packet of an MP3 stream holds sound, its first bytes trimmed
// to its frame: other writers' bytes between frames (padding, a tag) come
// as packets of their own or in front of a frame; an Info frame the MP3
// reader did not take away (a stream it could not open) is no sound either,
// until sound has been seen.
bool trimmedToSound(AVPacket& packet, bool soundSeen);

}  // namespace sorvane::decode
