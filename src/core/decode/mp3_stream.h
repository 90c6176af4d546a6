// The MP3 payload of an OMA file is the stream of an MP3 file as it was.
// Read as MP3 files are read (libavformat's MP3 demuxer), its Info frame is
// no sound and the encoder's delay and padding that its LAME extension
// records are trimmed away, so the tracks of a gapless album join without
// silence.
#pragma once

#include <cstdint>

#include "decode/libav_input.h"

namespace sorvane::decode {

// Opens `container` again on the payload after the EA3 header at
// `headerOffset`, up to `soundEnd` (where the frames end: no tag or stray
// byte after them is read), as an MP3 file. A stream the MP3 reader cannot
// open is opened as the OMA file it is instead.
LibavInput::Opened openAsMp3File(LibavInput& container, std::uint64_t headerOffset, std::uint64_t soundEnd);

}  // namespace sorvane::decode
