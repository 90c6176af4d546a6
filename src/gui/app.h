// The application object and the program's identity strings.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

// Shown by the About dialog only.
extern const wxString APP_NAME;
extern const wxString VERSION_NUMBER;
extern const wxString COPYRIGHT_STR;

class App : public wxApp {
public:
    // Creates and shows the main window. The base class's OnInit is not
    // called on purpose: the program takes no options, so its command line is
    // never parsed and never answered with a usage text or an error.
    bool OnInit() override;
};

wxDECLARE_APP(App);
