// Whether a file of the formats written through libavformat's muxers is
// whole: what a crash or a power cut before its data reached the disk leaves
// (a file cut short, or zeros where its data belongs) is not. Files of any
// other kind are left to their owners: whole.
#pragma once

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::output {

// An MPEG-4 file (.m4a): its top-level boxes tile the file exactly, and one is its index ("moov").
bool isWholeMp4File(platform::InputFile& file);
// An Ogg file (.opus): its last page ends the file and ends the stream.
bool isWholeOggFile(platform::InputFile& file);
// An MP3 file: the ID3 tag lies within the file, sound follows it, and the
// file is as long as its Xing or Info frame says.
bool isWholeMp3File(platform::InputFile& file);

}  // namespace sorvane::output
