/*
 * Reads and writes the remembered conversion settings and shows them in a modal dialog.
 * RememberedOneFileChoices gathers them from the stored configuration, and the constructor uses it
 * to fill the controls once these exist. Nothing is stored while the user edits: OkEvt alone
 * writes the values back, so leaving by the cancel button keeps the earlier ones. The order of
 * kLoudnessChoices ties the stored names to the positions in the loudness list.
 */
#include "conv_settings_win.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accessible.h"
#include "format_choice.h"
#include "translate.h"

namespace {

const wxString kLoudnessKey = L"/OneFile/Loudness";  // "default", "off" or "track"
const wxString kVerifyKey = L"/OneFile/Verify";
// The loudness choice's items, in its order, by the names they are kept under.
constexpr std::pair<std::optional<sorvane::GainMode>, const wchar_t*> kLoudnessChoices[] = {
    {std::nullopt, L"default"}, {sorvane::GainMode::Off, L"off"}, {sorvane::GainMode::Track, L"track"}};

}  // namespace

OneFileChoices RememberedOneFileChoices()
{
    wxConfigBase* config = wxConfigBase::Get();
    OneFileChoices choices;
    choices.quality = RememberedQuality();
    // A stored name that matches no table entry leaves gains empty, which means the same as
    // "default".
    const wxString loudness = config->Read(kLoudnessKey, L"default");
    for (const auto& [mode, name] : kLoudnessChoices)
        if (loudness == name)
            choices.gains = mode;
    choices.verify = config->ReadBool(kVerifyKey, false);
    return choices;
}

wxBEGIN_EVENT_TABLE(ConvSettingsWin, wxDialog)
    EVT_BUTTON(wxID_OK, ConvSettingsWin::OkEvt)
wxEND_EVENT_TABLE()

ConvSettingsWin::ConvSettingsWin(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, translate("変換の設定"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    wxBoxSizer* frame = new wxBoxSizer(wxVERTICAL);
    SetSizer(frame);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    frame->Add(column, wxSizerFlags(1).Expand().DoubleBorder(wxALL));
    const int gap = FromDIP(5);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, gap, gap);

    wxStaticText* qualityLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("音質"), 'Q'));
    grid->Add(qualityLabel, 0, wxALIGN_CENTRE_VERTICAL);
    QualityChoice = new wxChoice(this, wxID_ANY);
    for (const sorvane::QualityInfo& info : sorvane::qualities())
        QualityChoice->Append(QualityLabel(info.quality));
    LabelControl(qualityLabel, QualityChoice);
    grid->Add(QualityChoice, 0, wxALIGN_CENTRE_VERTICAL);
    // Fills the label column, so that the note lands under the choice and not under its label.
    grid->AddSpacer(0);
    grid->Add(new NoteText(this, wxID_ANY, translate("AAC・MP3・Opus に保存するときの音質です")), 0, wxBOTTOM, gap);

    wxStaticText* loudnessLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("音量をそろえる値"), 'U'));
    grid->Add(loudnessLabel, 0, wxALIGN_CENTRE_VERTICAL);
    LoudnessChoice = new wxChoice(this, wxID_ANY);
    // Appended in the order of kLoudnessChoices, because positions are turned into table entries
    // and back: position 2 is Track, kept as "track". A new mode needs an entry at the same place
    // in both.
    LoudnessChoice->Append(translate("形式に合わせる（WAV は入れない、ほかは曲ごと）"));
    LoudnessChoice->Append(translate("入れない"));
    LoudnessChoice->Append(translate("曲ごと"));
    LabelControl(loudnessLabel, LoudnessChoice);
    grid->Add(LoudnessChoice, 0, wxALIGN_CENTRE_VERTICAL);
    column->Add(grid, 0, wxBOTTOM, gap);

    VerifyBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("保存したファイルを読み直して確かめる"), 'K'));
    VerifyBox->SetToolTip(translate("ディスクから読み直し、書いたとおりで元の音声に戻ることを確かめます。確かめられないファイルは残しません"));
    column->Add(VerifyBox, 0, wxBOTTOM, 2 * gap);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    wxButton* ok = new wxButton(this, wxID_OK, translate("OK"));
    buttons->Add(ok, 0, wxRIGHT, gap);
    buttons->Add(new wxButton(this, wxID_CANCEL, translate("キャンセル")));
    column->Add(buttons, 0, wxEXPAND);
    ok->SetDefault();

    const OneFileChoices kept = RememberedOneFileChoices();
    // The enum value serves as the list position here, and OkEvt casts the position back, so
    // qualities() has to list the steps in enum order.
    QualityChoice->SetSelection(static_cast<int>(kept.quality));
    for (std::size_t i = 0; i < std::size(kLoudnessChoices); ++i)
        if (kLoudnessChoices[i].first == kept.gains)
            LoudnessChoice->SetSelection(static_cast<int>(i));
    VerifyBox->SetValue(kept.verify);

    FinishAccessibleNames(this);
    frame->Fit(this);
}

void ConvSettingsWin::OkEvt(wxCommandEvent&)
{
    wxConfigBase* config = wxConfigBase::Get();
    RememberQuality(static_cast<sorvane::Quality>(QualityChoice->GetSelection()));
    // GetSelection gives -1 when nothing is selected; the clamp turns that into 0, so "default" is
    // written and the table index stays in range.
    const int loudness = std::clamp(LoudnessChoice->GetSelection(), 0, int(std::size(kLoudnessChoices)) - 1);
    config->Write(kLoudnessKey, kLoudnessChoices[static_cast<std::size_t>(loudness)].second);
    config->Write(kVerifyKey, VerifyBox->IsChecked());
    // Puts the values into permanent storage now, without waiting for the configuration object to
    // be destroyed.
    config->Flush();
    EndModal(wxID_OK);
}
