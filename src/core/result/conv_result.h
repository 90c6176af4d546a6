// What a conversion came to: the outcomes every front end turns into its
// texts (see texts/result_texts.h).
#pragma once

#include <cstdint>
#include <filesystem>

namespace sorvane {

// Everything a conversion can come to. Each value has exactly one user-visible
// text (see resultText).
enum class ConvOutcome {
    Done,            // the output file is complete at its path
    InputNotFound,   // the input is not there (missing, a folder, a path through a file)
    NotConvertible,  // not a readable OMA file, or one that cannot be converted (see ConvDetail)
    TooLarge,        // the samples would not fit the WAV header's 32-bit sizes
    SameFile,        // input and output name one file
    ReadFailed,      // the input is there but could not be opened (no right to read, in use) or failed while read
    WriteFailed,     // the output could not be created, written or put in place
    Cancelled,       // stopped on request; nothing was written
    UnwrittenFormat, // the output's name asks for a format that is not written (".ogg"), or another than the one chosen
    CheckFailed,     // the file written did not check out once read back (see ConvDetail); nothing was left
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
    NoSound,               // the stream holds no sound at all (an MP3 stream of its Info frame alone)
    LossyCoreOnly,         // converted, but only the lossy part of an ATRAC Advanced Lossless file
    EndIncomplete,         // converted every whole frame; the stream's end was cut or followed by stray bytes
    FormatCannotHold,      // the output format takes no sound of this channel count or sample rate
    ReadBackDiffers,       // CheckFailed: the disk gave back other bytes than were written
    ReadBackFailed,        // CheckFailed: the disk could not give the file back
    DecodesOtherwise,      // CheckFailed: it does not decode, or not to the source's samples or length
    Silent,                // converted, with loudness values asked for, but no sound to measure: they are 0 dB
    DamagedFramesLeftOut,  // converted without the damaged frames in the middle of the stream (cut short by more sound)
    TooShortToMeasure,     // converted, with loudness values asked for, but shorter than the measure's 400 ms: 0 dB
};

struct ConvResult {
    ConvOutcome outcome = ConvOutcome::Done;
    ConvDetail detail = ConvDetail::None;
    // The OMA codec id, for UnsupportedCodec.
    int codecId = -1;
    // What the system said, as an errno value (EACCES, ENOSPC, EMFILE, EISDIR,
    // ...): why the input could not be opened or read (InputNotFound,
    // ReadFailed) or the output written (WriteFailed); 0 when it said nothing.
    int systemError = 0;
    // Where the output went when a file had taken its name meanwhile, one
    // that it was not to replace (another program's): the first free
    // numbered name beside it. Empty when it took the name it was given.
    std::filesystem::path savedAs{};
    // How long the sound converted lasts, in seconds (Done): what a run's pace is measured against.
    double soundSeconds = 0;

    // What came of a conversion: its length, a measure of the sound, is no part of it.
    bool operator==(const ConvResult& other) const
    {
        return outcome == other.outcome && detail == other.detail && codecId == other.codecId &&
               systemError == other.systemError && savedAs == other.savedAs;
    }

    // Converted, with something a person should look at (the source cut
    // short, only the lossy part of a lossless file): a file that needs a look.
    bool convertedWithAWarning() const { return outcome == ConvOutcome::Done && detail != ConvDetail::None; }
};

}  // namespace sorvane
