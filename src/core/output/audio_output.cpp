/*
 * Digests an encoder's packets, keeps the first reason an output stopped, and picks the maker for
 * each format. WAV and FLAC have makers of their own that take no quality. The other four formats
 * share makeEncodedOutput.
 */
#include "output/audio_output.h"

#include "output/encoded_output.h"
#include "output/pcm_outputs.h"

namespace sorvane::output {

void PacketDigester::add(const std::uint8_t* data, std::size_t size)
{
    // The size goes in ahead of the bytes, so moving a byte from one packet to the next changes
    // the digest. A size of 300 goes in as 44, 1, 0, 0.
    const std::uint8_t length[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                    static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    digester_.add(length, sizeof length);
    digester_.add(data, size);
    ++count_;
}

PacketsWritten PacketDigester::take()
{
    PacketsWritten written{digester_.take(), count_};
    count_ = 0;
    return written;
}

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
