#include "batch_win.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include <wx/config.h>
#include <wx/msgdlg.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "batch/batch_texts.h"
#include "batch/naming.h"
#include "accessible.h"
#include "conv_to_wav_text.h"
#include "dialog_folder.h"
#include "format_choice.h"
#include "line_breaking.h"
#include "main_frame.h"
#include "open_folder.h"
#include "platform/platform_file.h"
#include "translate.h"

namespace {

constexpr int kGaugeRange = 1000;

// The batch window's choices, kept between runs with the file dialogs' folders.
const wxString kDestinationKey = L"/Batch/Destination";
const wxString kReplaceKey = L"/Batch/Replace";
const wxString kKeepFoldersKey = L"/Batch/KeepFolders";
const wxString kNameFromTagsKey = L"/Batch/NameFromTags";
const wxString kNamePatternKey = L"/Batch/NamePattern";
const wxString kVerifyKey = L"/Batch/Verify";
const wxString kBesideKey = L"/Batch/Beside";  // each output in its source's folder
const wxString kFormatKey = L"/Batch/Format";    // the format's name: "wav", "flac", "alac", "aac", "mp3", "opus"
const wxString kLoudnessKey = L"/Batch/Loudness";  // the loudness values written: "off", "track", "album"
// The loudness choice's items, in its order, by the names they are kept under.
constexpr std::pair<sorvane::GainMode, const wchar_t*> kLoudnessChoices[] = {
    {sorvane::GainMode::Off, L"off"}, {sorvane::GainMode::Track, L"track"}, {sorvane::GainMode::Album, L"album"}};
const wxString kDefaultNamePattern = L"{artist}/{album}/{track} {title}";
// The window's size and its columns' widths as they were left, in pixels at 96 DPI.
const wxString kWidthKey = L"/Batch/Width";
const wxString kHeightKey = L"/Batch/Height";
const wxString kFileColumnKey = L"/Batch/FileColumn";
const wxString kOutputColumnKey = L"/Batch/OutputColumn";
const wxString kResultColumnKey = L"/Batch/ResultColumn";
const wxString kListWidthKey = L"/Batch/ListWidth";  // what the columns shared
const wxString kAddedFromKey = L"/Batch/AddedFrom";  // where the file and folder dialogs open

}  // namespace

wxBEGIN_EVENT_TABLE(BatchWin, wxDialog)
    EVT_BUTTON(ID_BATCH_REMOVE, BatchWin::RemoveEvt)
    EVT_BUTTON(ID_BATCH_CLEAR, BatchWin::ClearEvt)
    EVT_BUTTON(ID_BATCH_OPEN_DESTINATION, BatchWin::OpenDestinationEvt)
    EVT_BUTTON(ID_BATCH_ADD_FILES, BatchWin::AddFilesEvt)
    EVT_BUTTON(ID_BATCH_ADD_FOLDER, BatchWin::AddFolderEvt)
    EVT_BUTTON(ID_BATCH_DESTINATION, BatchWin::DestinationEvt)
    EVT_BUTTON(ID_BATCH_START, BatchWin::StartEvt)
    EVT_BUTTON(wxID_CANCEL, BatchWin::CancelEvt)
    EVT_CHOICE(ID_BATCH_FORMAT, BatchWin::FormatEvt)
    EVT_CHECKBOX(ID_BATCH_NEEDS_A_LOOK, BatchWin::NeedsALookEvt)
    EVT_BUTTON(ID_BATCH_SAVE_LIST, BatchWin::SaveListEvt)
    EVT_CLOSE(BatchWin::CloseEvt)
wxEND_EVENT_TABLE()

BatchWin::BatchWin(wxWindow* parent, const wxArrayString& paths)
    : wxDialog(parent, wxID_ANY, translate("まとめて変換"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    // The platform's usual margin round the window's contents; `gap` between them.
    wxBoxSizer* frame = new wxBoxSizer(wxVERTICAL);
    SetSizer(frame);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    frame->Add(column, wxSizerFlags(1).Expand().DoubleBorder(wxALL));
    const int gap = FromDIP(5);

    List = new BatchList(this, rows);
    wxConfigBase* config = wxConfigBase::Get();
    List->AppendColumn(translate("ファイル"), BatchRow::FileColumn, FromDIP(int(config->ReadLong(kFileColumnKey, 260))));
    List->AppendColumn(translate("結果"), BatchRow::ResultColumn, FromDIP(int(config->ReadLong(kResultColumnKey, 230))));
    List->AppendColumn(translate("保存先"), BatchRow::OutputColumn, FromDIP(int(config->ReadLong(kOutputColumnKey, 150))));
    // The widths they were left at were the shares of the list's width then.
    List->ColumnsSharedOut(FromDIP(int(config->ReadLong(kListWidthKey, 640))));
    NameControl(List, translate("変換するファイル"));
    // The columns share the window's width; the selected row's whole result is under the list.
    List->Bind(wxEVT_SIZE, &BatchWin::ListSizeEvt, this);
    List->Bind(wxEVT_KEY_DOWN, &BatchWin::ListKeyEvt, this);
    List->Bind(wxEVT_CONTEXT_MENU, &BatchWin::ListMenuEvt, this);
    List->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &BatchWin::ListSelectEvt, this);
    // Each row's whole text as a tooltip where the pointer rests.
    GetListArea()->Bind(wxEVT_MOTION, &BatchWin::ListMotionEvt, this);
    column->Add(List, 1, wxEXPAND | wxBOTTOM, gap);
    NeedsALookBox = new wxCheckBox(this, ID_BATCH_NEEDS_A_LOOK, WithMnemonic(translate("見ておくべき行だけ表示"), 'H'));
    NeedsALookBox->SetToolTip(translate("変換できなかったファイル、著作権保護のファイル、警告つきで変換したファイル"));
    column->Add(NeedsALookBox, 0, wxBOTTOM, gap);
    // The selected row's whole text, in as many lines as it needs.
    Details = new NoteText(this, wxID_ANY, wxEmptyString);
    column->Add(Details, 0, wxEXPAND | wxBOTTOM, gap);

    wxBoxSizer* adding = new wxBoxSizer(wxHORIZONTAL);
    AddFilesButton = new wxButton(this, ID_BATCH_ADD_FILES, WithMnemonic(translate("ファイルを追加"), 'A'));
    adding->Add(AddFilesButton, 0, wxRIGHT, gap);
    AddFolderButton = new wxButton(this, ID_BATCH_ADD_FOLDER, WithMnemonic(translate("フォルダーを追加"), 'F'));
    adding->Add(AddFolderButton, 0, wxRIGHT, gap);
    RemoveButton = new wxButton(this, ID_BATCH_REMOVE, WithMnemonic(translate("削除"), 'R'));
    adding->Add(RemoveButton, 0, wxRIGHT, gap);
    ClearButton = new wxButton(this, ID_BATCH_CLEAR, WithMnemonic(translate("すべて削除"), 'L'));
    adding->Add(ClearButton);
    column->Add(adding, 0, wxBOTTOM, gap);

    wxStaticText* destinationLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("保存先フォルダー"), 'D'));
    column->Add(destinationLabel);
    wxBoxSizer* destination = new wxBoxSizer(wxHORIZONTAL);
    // Chosen with 参照, or typed or pasted: checked when 変換 is pressed.
    DestinationText = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    destination->Add(DestinationText, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    LabelControl(destinationLabel, DestinationText);
    DestinationButton = new wxButton(this, ID_BATCH_DESTINATION, WithMnemonic(translate("参照"), 'B'));
    DescribeControl(DestinationButton, WithoutMnemonic(destinationLabel->GetLabel()));
    destination->Add(DestinationButton);
    column->Add(destination, 0, wxEXPAND | wxBOTTOM, gap);
    // Or each file beside its source, as a person converting in place expects.
    BesideBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("変換元と同じフォルダーに保存する"), 'I'));
    column->Add(BesideBox, 0, wxBOTTOM, gap);

    // What the files become, and for the lossy formats how much they keep; a note says what the choice means.
    wxBoxSizer* format = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* formatLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("形式"), 'T'));
    format->Add(formatLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    FormatChoice = new wxChoice(this, ID_BATCH_FORMAT);
    LabelControl(formatLabel, FormatChoice);
    for (const sorvane::OutputFormatInfo& info : sorvane::outputFormats())
        FormatChoice->Append(FormatLabel(info.format));
    format->Add(FormatChoice, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    wxStaticText* qualityLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("音質"), 'Q'));
    format->Add(qualityLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    QualityChoice = new wxChoice(this, ID_BATCH_FORMAT);
    LabelControl(qualityLabel, QualityChoice);
    for (const sorvane::QualityInfo& info : sorvane::qualities())
        QualityChoice->Append(QualityLabel(info.quality));
    format->Add(QualityChoice, 0, wxALIGN_CENTRE_VERTICAL);
    column->Add(format);
    FormatNoteText = new NoteText(this, wxID_ANY, wxEmptyString);
    column->Add(FormatNoteText, 0, wxEXPAND | wxBOTTOM, gap);
    // What players level the files' loudness by: information in the tags, the sound never changed.
    wxBoxSizer* loudness = new wxBoxSizer(wxHORIZONTAL);
    wxStaticText* loudnessLabel = new wxStaticText(this, wxID_ANY, WithMnemonic(translate("音量をそろえる値"), 'U'));
    loudness->Add(loudnessLabel, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    LoudnessChoice = new wxChoice(this, wxID_ANY);
    LabelControl(loudnessLabel, LoudnessChoice);
    LoudnessChoice->Append(translate("入れない"));
    LoudnessChoice->Append(translate("曲ごと"));
    LoudnessChoice->Append(translate("曲ごととアルバムごと"));
    LoudnessChoice->SetToolTip(translate("音量を測り、プレーヤーが音量をそろえるための値（ReplayGain 2.0、Opus の R128、Apple の "
                                         "Sound Check）をタグに入れます。音声そのものは変えません。アルバムは同じアルバム名と"
                                         "アーティストの、それがなければ同じフォルダーのファイルです"));
    loudness->Add(LoudnessChoice, 0, wxALIGN_CENTRE_VERTICAL);
    column->Add(loudness, 0, wxBOTTOM, gap);

    ReplaceBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("保存先にある同じ名前のファイルを置き換える"), 'W'));
    column->Add(ReplaceBox, 0, wxBOTTOM, gap);
    KeepFoldersBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("サブフォルダーの構成を保つ"), 'E'));
    column->Add(KeepFoldersBox, 0, wxBOTTOM, gap);
    // On by default: a batch is where a person retires the sources.
    VerifyBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("保存したファイルを読み直して確かめる"), 'K'));
    VerifyBox->SetToolTip(translate("ディスクから読み直し、書いたとおりで元の音声に戻ることを確かめます。確かめられないファイルは残しません"));
    column->Add(VerifyBox, 0, wxBOTTOM, gap);
    // Names from the tags, by a pattern of the fields {title} {artist} {album} {track} {year} {genre} {name}.
    wxBoxSizer* naming = new wxBoxSizer(wxHORIZONTAL);
    NameFromTagsBox = new wxCheckBox(this, wxID_ANY, WithMnemonic(translate("タグから名前を付ける"), 'N'));
    naming->Add(NameFromTagsBox, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    NamePatternText = new wxTextCtrl(this, wxID_ANY, kDefaultNamePattern);
    LabelControl(NameFromTagsBox, NamePatternText);
    NamePatternText->SetToolTip(translate("使える欄: {title} {artist} {album} {track} {year} {genre} {name}。/ でフォルダーを作ります"));
    naming->Add(NamePatternText, 1, wxALIGN_CENTRE_VERTICAL);
    column->Add(naming, 0, wxEXPAND | wxBOTTOM, gap);

    Gauge = new wxGauge(this, wxID_ANY, kGaugeRange);
    NameControl(Gauge, translate("進み具合"));
    Progress.emplace(Gauge);
    column->Add(Gauge, 0, wxEXPAND | wxBOTTOM, gap);
    Summary = new NoteText(this, wxID_ANY, wxEmptyString);
    MarkAsStatus(Summary);
    column->Add(Summary, 0, wxEXPAND | wxBOTTOM, gap);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    StartButton = new wxButton(this, ID_BATCH_START, WithMnemonic(translate("変換"), 'C'));
    buttons->Add(StartButton, 0, wxRIGHT, gap);
    CancelButton = new wxButton(this, wxID_CANCEL, translate("キャンセル"));
    CancelButton->Disable();
    buttons->Add(CancelButton, 0, wxRIGHT, gap);
    CloseButton = new wxButton(this, wxID_OK, translate("閉じる"));
    buttons->Add(CloseButton);
    wxBoxSizer* footer = new wxBoxSizer(wxHORIZONTAL);
    OpenDestinationButton = new wxButton(this, ID_BATCH_OPEN_DESTINATION, WithMnemonic(translate("保存先を開く"), 'P'));
    OpenDestinationButton->Disable();  // until a batch has written there
    footer->Add(OpenDestinationButton, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    SaveListButton = new wxButton(this, ID_BATCH_SAVE_LIST, WithMnemonic(translate("一覧を保存…"), 'S'));
    SaveListButton->Disable();  // until there are rows
    footer->Add(SaveListButton, 0, wxALIGN_CENTRE_VERTICAL);
    footer->AddStretchSpacer();
    footer->Add(buttons, 0, wxALIGN_CENTRE_VERTICAL);
    // Tab goes along the last row as it is laid out: these come before 変換.
    OpenDestinationButton->MoveBeforeInTabOrder(StartButton);
    SaveListButton->MoveBeforeInTabOrder(StartButton);
    column->Add(footer, 0, wxEXPAND);

    // The destination and the options as they were left last time.
    SetDestination(config->Read(kDestinationKey, wxString()));
    ReplaceBox->SetValue(config->ReadBool(kReplaceKey, false));
    KeepFoldersBox->SetValue(config->ReadBool(kKeepFoldersKey, false));
    VerifyBox->SetValue(config->ReadBool(kVerifyKey, true));
    BesideBox->SetValue(config->ReadBool(kBesideKey, false));
    ShowDestinationChoice();
    NameFromTagsBox->SetValue(config->ReadBool(kNameFromTagsKey, false));
    NamePatternText->SetValue(config->Read(kNamePatternKey, kDefaultNamePattern));
    // The loudness values as chosen once; until then, the format's default.
    wxString loudnessKept;
    loudnessChosen = config->Read(kLoudnessKey, &loudnessKept);
    SetFormat(sorvane::formatCalled(config->Read(kFormatKey, L"wav").utf8_string()).value_or(sorvane::OutputFormat::Wav));
    QualityChoice->SetSelection(static_cast<int>(RememberedQuality()));
    for (const auto& [mode, name] : kLoudnessChoices)
        if (loudnessChosen && loudnessKept == name)
            SetLoudness(mode);
    ShowFormatNote();
    // Kept the moment they change, not only when a batch starts.
    for (wxWindow* option : std::initializer_list<wxWindow*>{ReplaceBox, KeepFoldersBox, VerifyBox, NameFromTagsBox, BesideBox})
        option->Bind(wxEVT_CHECKBOX, &BatchWin::OptionEvt, this);
    QualityChoice->Bind(wxEVT_CHOICE, &BatchWin::OptionEvt, this);
    LoudnessChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        loudnessChosen = true;
        SaveOptions();
    });
    NamePatternText->Bind(wxEVT_TEXT, &BatchWin::OptionEvt, this);
    DestinationText->Bind(wxEVT_TEXT, &BatchWin::OptionEvt, this);

    statusTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowRunStatus(); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        CallAfter([this] {  // broken again to the new width
            ShowDetails();
            ShowSummary(summaryText);
        });
    });

    FinishAccessibleNames(this);
    frame->Fit(this);
    // As large as it was left, never smaller than its contents need.
    const wxSize remembered = FromDIP(wxSize(int(config->ReadLong(kWidthKey, 0)), int(config->ReadLong(kHeightKey, 0))));
    wxSize size = GetSize();
    size.IncTo(remembered);
    SetSize(size);
    AddPaths(paths);
}

// The inner window that draws the rows: mouse movement and tooltips belong there, not to the list
// round it.
wxWindow* BatchWin::GetListArea() const { return List->GetMainWindow(); }

sorvane::GainMode BatchWin::GetLoudness() const
{
    // With nothing selected GetSelection gives -1, which the clamp turns into 0, Off; the upper
    // bound keeps the index inside the table.
    return kLoudnessChoices[static_cast<std::size_t>(std::clamp(LoudnessChoice->GetSelection(), 0, int(std::size(kLoudnessChoices)) - 1))].first;
}

void BatchWin::OptionEvt(wxCommandEvent& event)
{
    event.Skip();
    ShowDestinationChoice();
    SaveOptions();
    PreviewOutputs();
}

void BatchWin::ShowDestinationChoice(bool running)
{
    // Beside the sources: no destination folder to choose, nor sub-folders to keep there.
    const bool intoFolder = !BesideBox->IsChecked() && !running;
    DestinationText->Enable(intoFolder);
    DestinationButton->Enable(intoFolder);
    KeepFoldersBox->Enable(intoFolder);
}

void BatchWin::SaveOptions()
{
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kDestinationKey, DestinationText->GetValue());
    config->Write(kReplaceKey, ReplaceBox->IsChecked());
    config->Write(kKeepFoldersKey, KeepFoldersBox->IsChecked());
    config->Write(kVerifyKey, VerifyBox->IsChecked());
    config->Write(kBesideKey, BesideBox->IsChecked());
    config->Write(kNameFromTagsKey, NameFromTagsBox->IsChecked());
    config->Write(kNamePatternKey, NamePatternText->GetValue());
    config->Write(kFormatKey, wxString::FromUTF8(sorvane::infoOf(GetFormat()).name.data()));
    RememberQuality(GetQuality());
    if (loudnessChosen)
        for (const auto& [mode, name] : kLoudnessChoices)
            if (mode == GetLoudness())
                config->Write(kLoudnessKey, name);
    config->Flush();
}

void BatchWin::SetFormat(sorvane::OutputFormat format)
{
    const auto formats = sorvane::outputFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].format == format)
            FormatChoice->SetSelection(static_cast<int>(i));
    FollowTheFormatsLoudness();
    ShowFormatNote();
}

void BatchWin::FormatEvt(wxCommandEvent&)
{
    FollowTheFormatsLoudness();
    ShowFormatNote();
    SaveOptions();
    PreviewOutputs();
}

void BatchWin::SetLoudness(sorvane::GainMode mode)
{
    for (std::size_t i = 0; i < std::size(kLoudnessChoices); ++i)
        if (kLoudnessChoices[i].first == mode)
            LoudnessChoice->SetSelection(static_cast<int>(i));
}

void BatchWin::FollowTheFormatsLoudness()
{
    if (!loudnessChosen)
        SetLoudness(sorvane::defaultGains(GetFormat(), true));
}

void BatchWin::ShowFormatNote()
{
    // Quality means nothing for a lossless format. While a batch runs FormatChoice is disabled,
    // and the quality stays disabled with it.
    const bool lossless = sorvane::infoOf(GetFormat()).lossless;
    QualityChoice->Enable(!lossless && FormatChoice->IsEnabled());
    FormatNoteText->SetLabel(FormatNote(GetFormat()));
    // Wrap breaks the label text just set, so it has to follow SetLabel; the new number of lines
    // can change the height, hence the Layout.
    FormatNoteText->Wrap(FromDIP(460));
    Layout();
}

void BatchWin::SaveLayout()
{
    wxConfigBase* config = wxConfigBase::Get();
    const wxSize size = ToDIP(GetSize());
    config->Write(kWidthKey, size.x);
    config->Write(kHeightKey, size.y);
    config->Write(kFileColumnKey, ToDIP(List->GetColumnWidth(BatchRow::FileColumn)));
    config->Write(kOutputColumnKey, ToDIP(List->GetColumnWidth(BatchRow::OutputColumn)));
    config->Write(kResultColumnKey, ToDIP(List->GetColumnWidth(BatchRow::ResultColumn)));
    config->Write(kListWidthKey, ToDIP(List->ColumnsSharedOut()));
    config->Flush();
}

BatchWin::~BatchWin()
{
    SaveLayout();
    previewPlanner.Stop();
    cancelRequested = true;
    if (worker.joinable())
        worker.join();
}

void BatchWin::AddPaths(const wxArrayString& paths)
{
    if (IsConverting())
        return;  // the list is the running batch's until it ends
    rows.Add(paths);
    ShowRows();
    PreviewOutputs();
}

void BatchWin::ShowRows()
{
    List->ShowRows(NeedsALookBox->IsChecked());
    ShowDetails();
    SaveListButton->Enable(!rows.empty() && !IsConverting());
}

void BatchWin::RefreshRow(std::size_t row)
{
    if (List->RowChanged(row))
        ShowDetails();
}

void BatchWin::ShowDetails()
{
    const std::vector<long> selected = List->SelectedItems();
    wxString text;
    if (const BatchRow* row = List->RowAt(selected.empty() ? -1 : selected.front()))
        text = row->name + L": " + row->Text();
    // As wide as the list above it, whose width the window always has laid out.
    const wxString broken = BreakToWidth(Details, text, List->GetSize().x);
    if (broken == Details->GetLabel())
        return;
    Details->SetLabel(broken);
    Layout();
}

void BatchWin::NeedsALookEvt(wxCommandEvent&) { ShowRows(); }

void BatchWin::ListMotionEvt(wxMouseEvent& event)
{
    event.Skip();
    // GTK gives the position in the rows' own window, under the header; the list takes its own.
    const long item = List->ItemAt(List->ScreenToClient(wxGetMousePosition()));
    wxString tip;
    if (const BatchRow* row = List->RowAt(item))
        tip = row->name + L"\n" + row->Text();
    if (GetListArea()->GetToolTipText() != tip)
        GetListArea()->SetToolTip(tip);
}

void BatchWin::SaveListEvt(wxCommandEvent&)
{
    wxFileDialog dialog(this, translate("一覧を保存"), FolderToOpenIn({DestinationText->GetValue()}), translate("変換結果.csv"),
                        translate("CSV ファイル (*.csv)") + L"|*.csv", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // UTF-8 with its byte order mark: spreadsheets read the names in any language then.
    const std::string text = rows.AsCsv().utf8_string();
    std::ofstream file(NativePath(dialog.GetPath()), std::ios::binary | std::ios::trunc);
    file << "\xEF\xBB\xBF" << text;
    file.close();
    if (!file)
        wxMessageDialog(this, translate("一覧を保存できませんでした: %s", {dialog.GetPath()}), translate("一覧を保存"),
                        wxOK | wxICON_ERROR)
            .ShowModal();
}

void BatchWin::RemoveSelected()
{
    if (IsConverting())
        return;
    rows.Remove(List->SelectedRows());
    ShowRows();
    PreviewOutputs();
}

void BatchWin::Clear()
{
    if (IsConverting())
        return;
    rows.Clear();
    ShowRows();
    ShowSummary(wxString());
    PreviewOutputs();
}

void BatchWin::RemoveEvt(wxCommandEvent&) { RemoveSelected(); }

void BatchWin::ClearEvt(wxCommandEvent&) { Clear(); }

void BatchWin::ListKeyEvt(wxKeyEvent& event)
{
    // Other keys are passed on, or the arrow keys would stop working in the list.
    if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_BACK)
        RemoveSelected();
    else
        event.Skip();
}

void BatchWin::ListMenuEvt(wxContextMenuEvent&)
{
    if (IsConverting())
        return;
    wxMenu menu;
    menu.Append(ID_BATCH_REMOVE, translate("削除"))->Enable(List->GetSelectedItemsCount() > 0);
    menu.Append(ID_BATCH_CLEAR, translate("すべて削除"))->Enable(!rows.empty());
    PopupMenu(&menu);
}

void BatchWin::ListSelectEvt(wxDataViewEvent&) { ShowDetails(); }

void BatchWin::ListSizeEvt(wxSizeEvent& event)
{
    List->KeepColumnShares();
    event.Skip();
}

void BatchWin::Lock(bool running)
{
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{AddFilesButton, AddFolderButton, RemoveButton, ClearButton, BesideBox, FormatChoice,
                                          LoudnessChoice, ReplaceBox, VerifyBox, NameFromTagsBox, NamePatternText, StartButton,
                                          SaveListButton})
        control->Enable(!running);
    ShowDestinationChoice(running);
    QualityChoice->Enable(!running && !sorvane::infoOf(GetFormat()).lossless);
    CancelButton->Enable(running);
    CloseButton->Enable(!running);  // キャンセル stops the batch; closing would end it silently
}

void BatchWin::OpenDestinationEvt(wxCommandEvent&)
{
    // Where the last run wrote, whatever has been typed in the field since;
    // beside the sources, the folder of the first file there.
    wxString folder = runDestination.empty() ? DestinationText->GetValue() : FromNative(runDestination);
    if (runBeside)
        for (const BatchRow& row : rows)
            if (row.OutputThere()) {
                folder = FromNative(NativePath(row.output).parent_path());
                break;
            }
    ShowFolder(this, folder);
}

void BatchWin::SetDestination(const wxString& folder)
{
    DestinationText->ChangeValue(folder);
    DestinationText->SetInsertionPointEnd();
    PreviewOutputs();
    // The request for a destination no longer holds once there is one.
    if (!folder.empty() && summaryText == translate("保存先フォルダーを選んでください"))
        ShowSummary(wxString());
}

void BatchWin::AddFilesEvt(wxCommandEvent&)
{
    wxFileDialog dialog(this, translate("変換するファイル"), FolderToOpenIn({wxConfigBase::Get()->Read(kAddedFromKey)}),
                        wxEmptyString, OmaWildcard(), wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    RememberAddedFrom(dialog.GetDirectory());
    AddPathsAndSay(paths);
}

void BatchWin::AddFolderEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, translate("変換するフォルダー"), FolderToOpenIn({wxConfigBase::Get()->Read(kAddedFromKey)}),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString folder;
        folder.push_back(dialog.GetPath());
        // Next time among the folder's neighbours, where the next album is.
        RememberAddedFrom(FromNative(NativePath(dialog.GetPath()).parent_path()));
        AddPathsAndSay(folder);
    }
}

void BatchWin::RememberAddedFrom(const wxString& folder)
{
    if (folder.empty())
        return;
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kAddedFromKey, folder);
    config->Flush();
}

void BatchWin::AddPathsAndSay(const wxArrayString& paths)
{
    if (IsConverting())
        return;
    const BatchRows::Added added = rows.Add(paths);
    ShowRows();
    PreviewOutputs();
    // A folder without one is said, not silently added as nothing.
    if (added.found == 0) {
        ShowSummary(translate("OMA ファイルは見つかりませんでした"));
        return;
    }
    auto counted = [](const char* message, std::size_t n) {
        return wxString::FromUTF8(sorvane::texts::filled(sorvane::texts::translatePlural(message, n), {std::to_string(n)}));
    };
    wxString said = counted(NP_("OMA ファイルを %s 件追加しました", "OMA ファイルを %s 件追加しました"), added.added);
    if (added.found > added.added)
        said += counted(NP_("（%s 件はすでに一覧にあります）", "（%s 件はすでに一覧にあります）"), added.found - added.added);
    ShowSummary(said);
}

void BatchWin::DestinationEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, translate("保存先フォルダー"), FolderToOpenIn({DestinationText->GetValue()}));
    if (dialog.ShowModal() == wxID_OK) {
        SetDestination(dialog.GetPath());
        SaveOptions();
    }
}

void BatchWin::StartEvt(wxCommandEvent&)
{
    if (IsConverting())
        return;
    BatchRows::Sources planned = rows.ToConvert();
    // Said, not silently ignored: what is missing before anything can start.
    if (planned.sources.empty()) {
        ShowSummary(translate("変換するファイルを追加してください"));
        return;
    }
    const wxString destination = DestinationText->GetValue().Strip(wxString::both);
    if (BesideBox->IsChecked()) {
        // Each file's folder is its destination.
    } else if (destination.empty()) {
        ShowSummary(translate("保存先フォルダーを選んでください"));
        return;
    }
    // A typed folder: a whole path (a relative one would go where the program happens to run),
    // and no file of that name. One that is not there yet is made.
    else if (!NativePath(destination).is_absolute()) {
        ShowSummary(translate("保存先フォルダーは完全なパスで入力してください"));
        return;
    } else if (std::error_code error; std::filesystem::exists(NativePath(destination), error) &&
                                      !std::filesystem::is_directory(NativePath(destination), error)) {
        ShowSummary(translate("%s はフォルダーではありません", {destination}));
        return;
    } else if (destination != DestinationText->GetValue()) {
        SetDestination(destination);
    }
    const std::string pattern = NamePatternText->GetValue().utf8_string();
    if (NameFromTagsBox->IsChecked())
        if (const std::optional<std::string> unknown = sorvane::batch::unknownNameField(pattern)) {
            ShowSummary(translate("%s は名前に使える欄ではありません", {wxString::FromUTF8(*unknown)}));
            return;
        }
    SaveOptions();

    previewPlanner.Forget();  // the plan of the run is made now
    const PlanInput input = WhatToPlan();
    // Files that would meet in one output: the later ones numbered, "01 (2).wav".
    const sorvane::batch::Plan plan = sorvane::batch::plan(input.sources.sources, input.destination, input.options);
    plannedEntries = plan.entries;
    runDestination = input.destination;
    runBeside = input.options.besideSources;
    entryRows = rows.Wait(plan, input.sources, input.destination);

    sorvane::batch::RunOptions options;
    options.format = input.options.format;
    options.quality = GetQuality();
    options.gains = GetLoudness();
    options.gainsAsked = loudnessChosen;
    options.verify = VerifyBox->IsChecked();
    Run(plan, options);
}

BatchWin::PlanInput BatchWin::WhatToPlan() const
{
    PlanInput input{rows.ToConvert(), NativePath(DestinationText->GetValue()), {}};
    // Beside the sources, each row shows its output by its place in its source's folder.
    input.options.besideSources = BesideBox->IsChecked();
    if (input.options.besideSources)
        input.destination.clear();
    // With names from the tags too, each pattern's folders go below the sub-folder kept, as in sorvane-cli.
    if (!KeepFoldersBox->IsChecked() || input.options.besideSources)
        for (auto& source : input.sources.sources)
            source.subfolder.clear();
    input.options.replaceExisting = ReplaceBox->IsChecked();
    input.options.format = GetFormat();
    if (NameFromTagsBox->IsChecked()) {
        input.options.namePattern = NamePatternText->GetValue().utf8_string();
        input.options.translate = sorvane::texts::catalogTranslate;
    }
    return input;
}

void BatchWin::PreviewOutputs()
{
    if (IsConverting())
        return;
    PlanInput input = WhatToPlan();
    const bool patternKnown =
        !input.options.namePattern || !sorvane::batch::unknownNameField(*input.options.namePattern);
    if (input.sources.sources.empty() || !(input.options.besideSources || input.destination.is_absolute()) || !patternKnown) {
        previewPlanner.Forget();
        ShowPreview({std::move(input), {}});
        return;
    }
    previewPlanner.Ask([input = std::move(input)] {
        sorvane::batch::Plan plan = sorvane::batch::plan(input.sources.sources, input.destination, input.options);
        return PlannedPreview{input, std::move(plan)};
    });
}

void BatchWin::ShowPreview(const PlannedPreview& preview)
{
    if (IsConverting())
        return;
    rows.Preview(preview.plan.entries.empty() ? nullptr : &preview.plan, preview.input.sources, preview.input.destination);
    ShowRows();
}

void BatchWin::Run(const sorvane::batch::Plan& plan, sorvane::batch::RunOptions options)
{
    ShowRows();
    Progress->Reset();
    filesDone = 0;
    converting.clear();
    bytesDone = 0;
    bytesTotal = 0;
    startedAt = wxGetUTCTimeMillis();
    timeLeft = {};
    Lock(true);
    OpenDestinationButton->Disable();
    ShowRunStatus();
    statusTimer.Start(500);
    cancelRequested = false;

    // The engine's reports come from its workers; the window's controls change on the GUI thread.
    options.cancel = &cancelRequested;
    options.onStart = [this](std::size_t entry) {
        CallAfter([this, entry] {
            rows[entryRows[entry]].Start();
            RefreshRow(entryRows[entry]);
            converting.push_back(entry);
        });
    };
    // Each row the moment its file ends, whatever the files before it are doing.
    options.onDone = [this, verify = options.verify](std::size_t entry, const sorvane::batch::EntryResult& result) {
        CallAfter([this, entry, result, verify] {
            const bool counted = rows[entryRows[entry]].state == BatchRow::State::WaitingForAlbum;
            ShowRowResult(entry, result, verify);
            converting.erase(std::remove(converting.begin(), converting.end(), entry), converting.end());
            filesDone += !counted;
        });
    };
    // A file of an album, converted: counted as done while it waits for the others.
    options.onWaitingForAlbum = [this](std::size_t entry) {
        CallAfter([this, entry] {
            rows[entryRows[entry]].WaitForAlbum();
            RefreshRow(entryRows[entry]);
            converting.erase(std::remove(converting.begin(), converting.end(), entry), converting.end());
            ++filesDone;
        });
    };
    options.onProgress = [this](std::uint64_t done, std::uint64_t total) {
        bytesDone = done;
        bytesTotal = total;
        Progress->Report(done, total);
    };
    auto convert = [this, plan, options] {
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
        CallAfter([this, summary, verify = options.verify] { Finish(summary, verify); });
    };
    try {
        worker = sorvane::platform::startWorkerThread(convert);
    } catch (const std::system_error&) {
        convert();  // no thread to be had: the window waits, but the files are converted
    }
}

void BatchWin::ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result, bool verified)
{
    rows[entryRows[entry]].Finish(plannedEntries[entry], result, verified, runDestination);
    RefreshRow(entryRows[entry]);
}

void BatchWin::Finish(const sorvane::batch::RunSummary& summary, bool verified)
{
    if (worker.joinable())
        worker.join();
    // Files the batch stopped before are not waiting any more.
    for (std::size_t entry = 0; entry < summary.results.size(); ++entry)
        if (summary.results[entry].kind == sorvane::batch::EntryResult::Kind::NotStarted)
            ShowRowResult(entry, summary.results[entry], verified);
    statusTimer.Stop();
    Lock(false);
    SaveListButton->Enable(!rows.empty());
    // Where a file was written, or every file was there already.
    OpenDestinationButton->Enable(summary.converted + summary.warned + summary.skipped > 0);
    // As the command line sums it up.
    ShowSummary(wxString::FromUTF8(
        sorvane::batch::summaryText(summary, sorvane::texts::catalogTranslate, sorvane::texts::translatePlural)));
}

void BatchWin::ShowSummary(const wxString& text)
{
    // The unbroken text is kept apart from the label: it can be broken again for another width,
    // and SetDestination can compare it with a whole sentence.
    summaryText = text;
    // As wide as the list above it: a long summary takes a second line rather than being cut.
    const wxString broken = BreakToWidth(Summary, text, List->GetSize().x);
    if (broken == Summary->GetLabel())
        return;
    Summary->SetLabel(broken);
    Layout();
}

void BatchWin::ShowRunStatus()
{
    // Counts the files of the plan, not the rows: unreadable folders and second paths to the same
    // file are not in it. With 12 planned and 3 done the line begins "3 / 12 件".
    const std::size_t all = entryRows.size();
    wxString status = wxString::FromUTF8(sorvane::texts::filled(
        sorvane::texts::translatePlural(NP_("%s / %s 件", "%s / %s 件"), all), {std::to_string(filesDone), std::to_string(all)}));
    // The file converting longest: a large one stays in view while small ones pass.
    if (!converting.empty())
        status += L"  " + translate("変換中: %s", {FromNative(plannedEntries[converting.front()].input.filename())});
    const double elapsed = double((wxGetUTCTimeMillis() - startedAt).GetValue()) / 1000.0;
    // There may be no estimate yet; the status then goes without a time.
    if (const std::optional<double> left = timeLeft.update(elapsed, bytesDone, bytesTotal))
        status += L"  " + wxString::FromUTF8(sorvane::batch::timeLeftText(*left, sorvane::texts::translatePlural));
    ShowSummary(status);
}

void BatchWin::CancelEvt(wxCommandEvent&)
{
    // The files being converted stop and lose their temporary files, no
    // further file is begun; the files done so far stay.
    cancelRequested = true;
    // The press only asks for the stop; the window stays locked until the run has ended and Finish
    // unlocks it. Disabled at once, the button shows that the request was taken, and Lock enables
    // it again for the next batch.
    CancelButton->Disable();
}

void BatchWin::CloseEvt(wxCloseEvent& event)
{
    if (IsConverting()) {
        event.Veto();  // キャンセル first: a file is being written
        return;
    }
    // The window is expected to be running modally: ending that loop is what returns control to
    // the code that opened it.
    EndModal(wxID_OK);
}
