// Where a file or folder dialog opens.
#pragma once

#include <initializer_list>

#include <wx/string.h>

// The first of `candidates` that is a folder now (the one last used, the
// source's), else the home folder: never none, since GTK then opens its
// Recent view, where no folder can be chosen and a typed path is ignored.
wxString FolderToOpenIn(std::initializer_list<wxString> candidates);
