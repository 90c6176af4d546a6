// The modal dialog that runs one conversion and shows its result.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

class MainFrame;

// Shows "変換中", converts the main window's two paths once the dialog is on
// screen (in its first idle event), then shows the result text and an OK button.
class ConvWin : public wxDialog {
public:
    ConvWin(wxWindow* parent, MainFrame* frame);

    wxStaticText* GetMsgText() const { return MsgText; }
    wxButton* GetOkButton() const { return OkButton; }

private:
    void ConvFunc(wxIdleEvent& event);
    void CloseEvt(wxCloseEvent& event);

    MainFrame* ParentFrame;  // not owned; outlives the dialog
    wxStaticText* MsgText;
    // Hidden until the conversion has run: its visibility is the dialog's
    // only record of whether it has.
    wxButton* OkButton;

    wxDECLARE_EVENT_TABLE();
};
