#include "version_win.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/frame.h>

#include "accessible.h"
#include "translate.h"


// The dialog keeps its fixed size whatever its texts: nothing fits it to them.
VersionWin::VersionWin(wxWindow* parent, wxString name, wxString version, wxString copyright)
    : wxDialog(parent, ID_VERSION_WIN, translate("このアプリについて"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR)
{
    SetSize(FromDIP(wxSize(200, 200)));  // in device-independent pixels: the same at every display scale
    SetBackgroundColour(wxColour("#FFFFFF"));
    SetForegroundColour(wxColour("#202020"));

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    const int flags = wxALIGN_CENTRE | wxTOP;
    column->Add(new NoteText(this, wxID_ANY, name), 0, flags, FromDIP(10));
    column->Add(new NoteText(this, wxID_ANY, translate("バージョン %s", {version})), 0, flags, FromDIP(5));
    // The libraries inside, with their licences (their texts come with the program).
    wxStaticText* libraries = new NoteText(this, wxID_ANY, translate("FFmpeg・LAME (LGPL)\nOpus (BSD)"),
                                               wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    column->Add(libraries, 0, flags, FromDIP(12));
    column->Add(new NoteText(this, wxID_ANY, copyright), 0, flags, FromDIP(8));
    column->Add(new wxButton(this, wxID_OK, translate("OK")), 0, flags, FromDIP(10));
}
