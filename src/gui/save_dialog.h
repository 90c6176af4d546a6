// The main window's save dialog. Its file types are the output formats, and
// the type chosen decides the file: choosing a type changes the proposed
// name's extension at once, and the path to write always ends as the type's
// files do. The type chosen last is where the dialog opens next time, also in
// a later run of the program.
#pragma once

#include <filesystem>

#include <wx/filedlg.h>

#include "output/formats.h"

class SaveDialog : public wxFileDialog {
public:
    SaveDialog(wxWindow* parent, const wxString& folder, const wxString& proposedName, sorvane::OutputFormat type);

    // The format of the file type chosen.
    sorvane::OutputFormat ChosenFormat() const;
    // The name given, with the chosen type's extension in place of another
    // audio format's, or added.
    std::filesystem::path PathToWrite() const;

    // The type the dialog opened on last, kept between runs.
    static sorvane::OutputFormat RememberedType();
    static void RememberType(sorvane::OutputFormat type);

private:
    void SelectType(sorvane::OutputFormat type);
    // What a person sees the moment another type is chosen: the name in the
    // field takes that type's extension. Windows' own dialog does this itself.
    void FollowTypeInName();
};
