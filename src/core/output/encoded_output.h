// The formats encoded by libavcodec and laid out by libavformat's muxers:
// Apple Lossless and AAC in an MPEG-4 file, MP3 by LAME, Opus in Ogg.
#pragma once

#include <memory>

#include "output/audio_output.h"

namespace sorvane::output {

// `format` is Alac, Aac, Mp3 or Opus. Apple Lossless, whose frames are whole
// in themselves, is encoded in stretches on `threads` threads; the others,
// whose every frame follows from the ones before, on the caller's.
std::unique_ptr<AudioOutput> makeEncodedOutput(OutputFormat format, Quality quality, OutputFile& file,
                                               const Tags& tags, unsigned threads = 1);

}  // namespace sorvane::output
