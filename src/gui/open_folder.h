// Showing a folder in the desktop's file manager, for the buttons that open
// the folder of what was converted.
#pragma once

#include <functional>

#include <wx/string.h>
#include <wx/window.h>

// How a folder is opened: the desktop's file manager, or what a test puts in
// its place. False when nothing could be started to show it.
extern std::function<bool(const wxString& folder)> OpenFolder;

// Opens `folder`; where the desktop has nothing to open it with, says so in a
// dialog over `parent`, and where the folder is.
void ShowFolder(wxWindow* parent, const wxString& folder);
