// The About dialog: name, version and copyright above an OK button.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class VersionWin : public wxDialog {
public:
    VersionWin(wxWindow* parent, wxString name, wxString version, wxString copyright);
};

enum { ID_VERSION_WIN = 111 };
