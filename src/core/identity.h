// The program's name and version, shared by every front end.
#pragma once

namespace sorvane {
inline constexpr const char* kAppName = "Sorvane";
inline constexpr const char* kVersion = "0.1";
}  // namespace sorvane
