// The modal dialog that runs one conversion and shows its result.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "conv_settings_win.h"
#include "convert/conv_options.h"
#include "gauge_feed.h"

namespace sorvane {
struct ConvResult;
}

// Shows "変換中" with a progress gauge and a キャンセル button, converts the two
// paths on a worker thread once the dialog is on screen (in its first idle
// event), so that the window stays live, then shows the result text and an
// OK button in their place (with フォルダーを開く beside it when the file was
// written). キャンセル (or Escape) stops the conversion;
// close requests before the result are ignored.
class ConvWin : public wxDialog {
public:
    enum class State {
        Waiting,     // on screen, the conversion not started yet
        Converting,  // the worker runs
        Finished,    // the result is shown
    };

    // The output is written as `format`, as `choices` say (a lossy one's
    // quality, the loudness values, the check); without it, as its name says.
    ConvWin(wxWindow* parent, const wxString& inputPath, const wxString& outputPath, sorvane::OutputFormat format,
            const OneFileChoices& choices = {});
    ConvWin(wxWindow* parent, const wxString& inputPath, const wxString& outputPath);
    ~ConvWin() override;

    State GetState() const { return state; }
    wxStaticText* GetMsgText() const { return MsgText; }
    wxButton* GetOkButton() const { return OkButton; }
    wxButton* GetOpenFolderButton() const { return OpenFolderButton; }
    wxButton* GetCancelButton() const { return CancelButton; }
    wxGauge* GetGauge() const { return Gauge; }

private:
    void ConvFunc(wxIdleEvent& event);
    void CloseEvt(wxCloseEvent& event);
    void CancelEvt(wxCommandEvent& event);
    void OpenFolderEvt(wxCommandEvent& event);
    void ShowResult(const sorvane::ConvResult& result);

    std::filesystem::path input;
    std::filesystem::path output;
    sorvane::OutputFormat format;
    OneFileChoices choices;
    State state = State::Waiting;
    std::atomic<bool> cancelRequested = false;
    std::optional<GaugeFeed> Progress;  // the worker's reports into the gauge
    std::thread worker;

    wxScrolledWindow* MsgArea;  // the message, scrolled when it is higher than the screen
    wxStaticText* MsgText;
    wxBoxSizer* ProgressRow;  // the gauge and キャンセル, in OK's place until the result
    wxGauge* Gauge;
    wxButton* CancelButton;
    wxBoxSizer* ResultRow;  // OK, and beside it フォルダーを開く once a file is written
    wxButton* OpenFolderButton;
    wxButton* OkButton;

    wxDECLARE_EVENT_TABLE();
};
