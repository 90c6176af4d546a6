// Sorvane's mark in the files it writes: its name and version as each
// format's own encoder tag or vendor string ("Sorvane 0.1"), near the start
// of the file where a file cut short still holds it. A file already at an
// output's path is replaced as incomplete only when it is empty or all
// zeros, or when it carries this mark and its format's check finds it cut
// short: whatever other programs wrote there is their owners'.
#pragma once

#include <string>
#include <string_view>

#include "identity.h"

namespace sorvane::output {

// What the files carry: "Sorvane 0.1".
inline std::string encoderMark() { return std::string(kAppName) + " " + kVersion; }

// What every version's mark begins with: "Sorvane ".
inline std::string markPrefix() { return std::string(kAppName) + " "; }

// Whether an encoder tag or vendor string is Sorvane's, of any version.
inline bool isEncoderMark(std::string_view text) { return text.starts_with(markPrefix()); }

}  // namespace sorvane::output
