// The application object and the program's identity strings.
#pragma once

#include <wx/app.h>
#include <wx/string.h>

// Shown by the About dialog only.
extern const wxString APP_NAME;
extern const wxString VERSION_NUMBER;
extern const wxString COPYRIGHT_STR;

// --help and --version, answered on the terminal before the toolkit starts
// (so with no display at all); false for any other argument.
bool AnswerOnTerminal(const char* argument);

class App : public wxApp {
public:
    // Creates and shows the main window, and takes the files given on the
    // command line as dropped ones. The base class's OnInit is not called on
    // purpose: any argument is a file, never a usage error.
    bool OnInit() override;
};

wxDECLARE_APP(App);
