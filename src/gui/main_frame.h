// The program's main window: input and output path, browse buttons, the
// convert button and the information menu.
#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/textctrl.h>

#include "convert/conv_options.h"

// Control ids of the main window.
enum MainFrameId {
    ID_INPUT_BROWSE = 10,
    ID_OUTPUT_BROWSE = 11,
    ID_CONVERT = 12,
    ID_INPUT_PATH = 20,
    ID_OUTPUT_PATH = 21,
    ID_ABOUT = 100,
    ID_BATCH = 101,
    ID_OPEN = 102,
    ID_SETTINGS = 103,
};

// The note under the open dialog's file list that says which files can be
// converted; the dialog's own title and filter stay as they are.
wxWindow* CreateReadableFilesNote(wxWindow* parent);

// The open dialog's filter: labelled "OMA ファイル (*.OMA)", finding .oma, .OMA
// and any other case.
wxString OmaWildcard();

class MainFrame : public wxFrame {
public:
    MainFrame();

    // Read by the conversion dialog, which converts what these fields hold.
    wxTextCtrl* IFText;  // input (OMA) path, read-only
    wxTextCtrl* OFText;  // output (WAV) path, read-only

    // Files dropped on the window, or given to the program at start: one
    // file is taken as 変換元, exactly as the open dialog takes it; several,
    // or a folder, go to the batch window.
    void TakeDroppedFiles(const wxArrayString& paths);

    // The input file's name up to its first dot: the name the save dialog proposes.
    const wxString& GetBaseName() const { return BaseName; }
    wxButton* GetConvButton() const { return ConvButton; }
    // What the output is written as: by the name's extension (.wav, .flac),
    // or else by the file type chosen in the save dialog.
    sorvane::OutputFormat GetOutputFormat() const;

private:
    void IFBtn(wxCommandEvent& event);
    void OFBtn(wxCommandEvent& event);
    void ConvBtn(wxCommandEvent& event);
    void CreateVerWin(wxCommandEvent& event);
    void BatchBtn(wxCommandEvent& event);
    void SettingsEvt(wxCommandEvent& event);
    // The folder of the source shown, or none.
    wxString SourceFolder() const;
    void QuitEvt(wxCommandEvent& event);
    // Enables the convert button exactly when both paths are chosen.
    void InputCheck();
    // Takes `path` as 変換元, as a chosen or dropped file.
    void TakeInput(const wxString& path);

    wxString BaseName;
    sorvane::OutputFormat ChosenType = sorvane::OutputFormat::Wav;  // the save dialog's file type
    // The source and destination last confirmed together, in the save dialog
    // or in 変換's question: a file already at the destination is replaced by
    // that source's conversion without asking again, by another's only when
    // the person says so.
    wxString ConfirmedInput, ConfirmedOutput;
    wxButton* ConvButton;

    wxDECLARE_EVENT_TABLE();
};
