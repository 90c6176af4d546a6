// Showing a folder in the desktop's file manager, for the buttons that open
// the folder of what was converted.
#pragma once

#include <functional>

#include <wx/string.h>

// How a folder is opened: the desktop's file manager, or what a test puts in its place.
extern std::function<void(const wxString& folder)> OpenFolder;
