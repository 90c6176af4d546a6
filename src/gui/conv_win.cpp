#include "conv_win.h"

#include <wx/sizer.h>

#include "conv_to_wav_text.h"
#include "main_frame.h"

namespace {

const wxSize kMessageSize(200, 50);

// Breaks `text` into lines no wider than `width` in `window`'s font, keeping
// the line breaks it has. Japanese has no spaces to break at, so a line may
// end after any character.
wxString BreakToWidth(const wxWindow* window, const wxString& text, int width)
{
    wxString broken, line;
    for (const auto& ch : text) {
        if (ch == '\n') {
            broken += line + '\n';
            line.clear();
            continue;
        }
        if (!line.empty() && window->GetTextExtent(line + ch).x > width) {
            broken += line + '\n';
            line.clear();
        }
        line += ch;
    }
    return broken + line;
}

}  // namespace

wxBEGIN_EVENT_TABLE(ConvWin, wxDialog)
    EVT_CLOSE(ConvWin::CloseEvt)
    EVT_IDLE(ConvWin::ConvFunc)
wxEND_EVENT_TABLE()

ConvWin::ConvWin(wxWindow* parent, MainFrame* frame)
    : wxDialog(parent, wxID_ANY, L"変換中", wxPoint(-1, -1), wxSize(-1, -1), wxDEFAULT_DIALOG_STYLE),
      ParentFrame(frame)
{
    SetForegroundColour(wxColour("#202020"));

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    MsgText = new wxStaticText(this, wxID_ANY, L"変換中", wxPoint(-1, -1), kMessageSize, 0);
    MsgText->SetBackgroundColour(wxColour("#FFFFFF"));
    column->Add(MsgText, 0, wxBOTTOM, 10);

    OkButton = new wxButton(this, wxID_OK, wxEmptyString);
    // The button's room stays in the layout while it is hidden, so the dialog
    // does not have to grow when the result is shown.
    column->Add(OkButton, 0, wxALIGN_CENTRE | wxBOTTOM | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 10);

    column->Fit(this);
    OkButton->Hide();
}

void ConvWin::ConvFunc(wxIdleEvent&)
{
    if (OkButton->IsShown())
        return;
    const wxString input = ParentFrame->IFText->GetValue();
    const wxString output = ParentFrame->OFText->GetValue();
    // The dialog keeps its width; the longest result texts are wider than it,
    // so they are broken into lines rather than cut off. A reason on further
    // lines may need more height: the dialog grows downwards for it.
    MsgText->SetLabel(BreakToWidth(MsgText, ConvToWav(input, output), GetClientSize().x));
    // (The label control has already resized itself to its text; the layout
    // has not.)
    const int neededHeight = MsgText->GetBestSize().y;
    if (neededHeight > kMessageSize.y) {
        MsgText->SetMinSize(wxSize(kMessageSize.x, neededHeight));
        GetSizer()->Fit(this);
    }
    OkButton->Show(true);
}

void ConvWin::CloseEvt(wxCloseEvent&)
{
    // Before the result is shown there is nothing to close to: the
    // conversion has not run yet, or is running.
    if (OkButton->IsShown())
        EndModal(wxID_OK);
}
