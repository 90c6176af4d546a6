// The Ogg files Sorvane writes (Opus), as libavformat's muxer lays them out:
// the check of such a file left by a crash.
#pragma once

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::output::ogg {

// Whether the file is an Ogg Opus file Sorvane wrote (the ENCODER comment
// of its OpusTags) whose last page does not end the file and the stream.
// Any other file, a live recording without its end-of-stream flag
// included, is its owner's: false.
bool isIncomplete(platform::InputFile& file);

}  // namespace sorvane::output::ogg
