#include "output/audio_output.h"

#include "output/encoded_output.h"
#include "output/pcm_outputs.h"

namespace sorvane::output {

bool AudioOutput::fail(ConvOutcome outcome, ConvDetail detail)
{
    if (outcome_ == ConvOutcome::Done) {
        outcome_ = outcome;
        detail_ = detail;
    }
    return false;
}

std::unique_ptr<AudioOutput> makeAudioOutput(OutputFormat format, Quality quality, OutputFile& file,
                                             const Tags& tags, unsigned threads)
{
    switch (format) {
    case OutputFormat::Wav: return makeWavOutput(file, tags);
    case OutputFormat::Flac: return makeFlacOutput(file, tags, threads);
    case OutputFormat::Alac:
    case OutputFormat::Aac:
    case OutputFormat::Mp3:
    case OutputFormat::Opus: break;
    }
    return makeEncodedOutput(format, quality, file, tags, threads);
}

}  // namespace sorvane::output
