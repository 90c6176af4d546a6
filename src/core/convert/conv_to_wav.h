// Conversion of an OMA file into a RIFF/WAVE file.
//
// This is the heart of Sorvane. It knows nothing of any window toolkit so
// that every front end (the window, the command line, the tests) shares one
// code path and one set of outcomes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "convert/conv_options.h"
#include "oma/oma_reader.h"
#include "result/conv_result.h"
#include "output/wav.h"

namespace sorvane {

// Converts the OMA file at `input` into a WAV file at `output`.
//
// Checks run in this order, and the output path is touched only once all of
// them have passed: the input opens; it is an OMA file whose codec can be
// converted (and, for a compressed codec, whose decoder opens); linear PCM
// samples fit a WAV file; the two paths name different files. The WAV file
// is written to a temporary file beside the output and renamed over it only
// when complete, so a failure never leaves a partial file and never harms a
// file that was already there.
//
// Linear PCM is converted byte for byte: only whole frames of the payload, a
// trailing 1 to 3 bytes dropped, so the header always declares exactly the
// bytes that follow. Compressed codecs are decoded into 16-bit samples at the
// stream's own rate and channel count.
ConvResult convertOmaToWav(const std::filesystem::path& input,
                           const std::filesystem::path& output,
                           const ConvOptions& options = {});

// The same, into the format `options.format` names, written the same way
// through a temporary file: a WAV file as above; FLAC or Apple Lossless,
// exactly the same samples (with no 4 GiB limit); AAC, MP3 or Opus at
// `options.quality`, of exactly the source's length (Opus at 48 kHz). An MP3
// stream into MP3 is copied as it is. The tags go into each format's own.
// A name whose extension is that of another format, or of one that is not
// written (".ogg"), is refused (UnwrittenFormat) with nothing written.
ConvResult convertOma(const std::filesystem::path& input, const std::filesystem::path& output,
                      const ConvOptions& options = {});

// The threads for one file converted alone (ConvOptions::encodingThreads):
// the cores the process may use, no more than four (each holds an encoder
// and a stretch of the file in memory).
unsigned encodingThreadsForOneFile();

namespace platform {
class InputFile;
}

namespace detail {
// The linear PCM path once the input has passed every check: writes the WAV
// header and `dataSize` bytes of swapped payload read from `input` at
// `payloadOffset` to `output`, through a temporary file. Separate so that
// tests can hand it an input that fails while it is read.
ConvResult writeWav(platform::InputFile& input, std::uint64_t payloadOffset, std::uint64_t dataSize,
                    const std::filesystem::path& output, const ConvOptions& options);
}  // namespace detail

}  // namespace sorvane
