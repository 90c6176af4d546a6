// 変換の設定…: the main window's choices for one file beyond its format,
// which the save dialog's file type gives: the quality of the lossy formats,
// the loudness values, and the check of the file written; remembered.
#pragma once

#include <optional>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include "convert/conv_options.h"

struct OneFileChoices {
    sorvane::Quality quality = sorvane::kDefaultQuality;  // for AAC, MP3 and Opus
    std::optional<sorvane::GainMode> gains;                // none: the format's own default
    bool verify = false;                                   // read the file back and check it
};

// The choices as last kept (the quality is the batch window's too).
OneFileChoices RememberedOneFileChoices();

class ConvSettingsWin : public wxDialog {
public:
    explicit ConvSettingsWin(wxWindow* parent);

    wxChoice* GetQualityChoice() const { return QualityChoice; }
    wxChoice* GetLoudnessChoice() const { return LoudnessChoice; }
    wxCheckBox* GetVerifyBox() const { return VerifyBox; }

private:
    void OkEvt(wxCommandEvent& event);

    wxChoice* QualityChoice;
    wxChoice* LoudnessChoice;  // the format's default, none, each file's own
    wxCheckBox* VerifyBox;

    wxDECLARE_EVENT_TABLE();
};
