// What a conversion came to, and the texts every front end shows for it:
// written in Japanese here alone, and translated through the catalogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "texts.h"

namespace sorvane {

// Everything a conversion can come to. Each value has exactly one user-visible
// text (see resultText).
enum class ConvOutcome {
    Done,            // the WAV file is complete at the output path
    InputNotFound,   // the input could not be opened (missing, a folder, no right to read)
    NotConvertible,  // not a readable OMA file, or one that cannot be converted (see ConvDetail)
    TooLarge,        // the samples would not fit the WAV header's 32-bit sizes
    SameFile,        // input and output name one file
    ReadFailed,      // the input failed while its samples were read
    WriteFailed,     // the output could not be created, written or put in place
    Cancelled,       // stopped on request; nothing was written
};

// Why, beyond the outcome: the reason a file cannot be converted, or what a
// person should know about a file that was.
enum class ConvDetail {
    None,
    NotAFile,              // a FIFO, a device or a socket, not a file
    NotOma,                // neither an ea3 tag nor an EA3 header where one must be
    HeaderCutShort,        // the file ends inside its tag or EA3 header
    UnsupportedHeader,     // an EA3 header of an unknown version or size
    CopyProtected,         // the payload is encrypted
    UnsupportedCodec,      // a codec there is no decoder for (ConvResult::codecId names it)
    UnsupportedPcmFormat,  // linear PCM other than 16-bit stereo at 44.1 kHz
    StreamUndecodable,     // the compressed sound is damaged or not what the header says
    StreamCutShort,        // the compressed sound ends in the middle of a frame
    LossyCoreOnly,         // converted, but only the lossy part of an ATRAC Advanced Lossless file
};

struct ConvResult {
    ConvOutcome outcome = ConvOutcome::Done;
    ConvDetail detail = ConvDetail::None;
    // The OMA codec id, for UnsupportedCodec.
    int codecId = -1;

    bool operator==(const ConvResult&) const = default;
};

// The one-line text shown for an outcome, as written (Japanese, UTF-8): a
// message of the catalogs, which the front end translates.
std::string_view resultText(ConvOutcome outcome);

// The short reason that follows the outcome's text, in UTF-8, translated by
// `translate` (as written, in Japanese, without); empty when there is
// nothing to add.
std::string detailText(const ConvResult& result, const texts::Translate& translate = texts::untranslated);

// The line for a folder whose files could not be listed, with the reason.
std::string skippedFolderText(const std::error_code& error, const texts::Translate& translate = texts::untranslated);

}  // namespace sorvane
