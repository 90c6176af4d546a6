// The lossless formats written by the program itself: WAV, and FLAC around
// libavcodec's frames.
#pragma once

#include <memory>

#include "output/audio_output.h"

namespace sorvane::output {

// A RIFF/WAVE file: the header (with the sizes `expectedFrames` gives, put
// right at the end), the samples as they come, then the tags as chunks.
std::unique_ptr<AudioOutput> makeWavOutput(OutputFile& file, const Tags& tags);

// A FLAC file: the metadata first, with STREAMINFO and the seek table put
// right once the stream is done, the frames as they are encoded.
std::unique_ptr<AudioOutput> makeFlacOutput(OutputFile& file, const Tags& tags, unsigned threads = 1);

}  // namespace sorvane::output
