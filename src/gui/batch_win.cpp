#include "batch_win.h"

#include <algorithm>

#include <filesystem>
#include <string>
#include <system_error>

#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/menu.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "batch/naming.h"
#include "conv_to_wav_text.h"
#include "format_choice.h"
#include "main_frame.h"
#include "open_folder.h"
#include "platform/platform_file.h"
#include "translate.h"


namespace {

constexpr int kGaugeRange = 1000;
constexpr long kResultColumn = 1;

// The batch window's choices, kept between runs with the file dialogs' folders.
const wxString kDestinationKey = L"/Batch/Destination";
const wxString kReplaceKey = L"/Batch/Replace";
const wxString kKeepFoldersKey = L"/Batch/KeepFolders";
const wxString kNameFromTagsKey = L"/Batch/NameFromTags";
const wxString kNamePatternKey = L"/Batch/NamePattern";
const wxString kFormatKey = L"/Batch/Format";    // the format's name: "wav", "flac", "alac", "aac", "mp3", "opus"
const wxString kDefaultNamePattern = L"{artist}/{album}/{track} {title}";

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

    List = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(640, 200)), wxLC_REPORT);
    List->AppendColumn(translate("ファイル"), wxLIST_FORMAT_LEFT, FromDIP(300));
    List->AppendColumn(translate("結果"), wxLIST_FORMAT_LEFT, FromDIP(330));
    // The result column takes what the window's width leaves; the selected row's whole result is under the list.
    List->Bind(wxEVT_SIZE, &BatchWin::ListSizeEvt, this);
    List->Bind(wxEVT_LIST_KEY_DOWN, &BatchWin::ListKeyEvt, this);
    List->Bind(wxEVT_CONTEXT_MENU, &BatchWin::ListMenuEvt, this);
    List->Bind(wxEVT_LIST_ITEM_SELECTED, &BatchWin::ListSelectEvt, this);
    column->Add(List, 1, wxEXPAND | wxBOTTOM, gap);
    Details = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxST_ELLIPSIZE_MIDDLE);
    column->Add(Details, 0, wxEXPAND | wxBOTTOM, gap);

    wxBoxSizer* adding = new wxBoxSizer(wxHORIZONTAL);
    AddFilesButton = new wxButton(this, ID_BATCH_ADD_FILES, translate("ファイルを追加"));
    adding->Add(AddFilesButton, 0, wxRIGHT, gap);
    AddFolderButton = new wxButton(this, ID_BATCH_ADD_FOLDER, translate("フォルダーを追加"));
    adding->Add(AddFolderButton, 0, wxRIGHT, gap);
    RemoveButton = new wxButton(this, ID_BATCH_REMOVE, translate("削除"));
    adding->Add(RemoveButton, 0, wxRIGHT, gap);
    ClearButton = new wxButton(this, ID_BATCH_CLEAR, translate("すべて削除"));
    adding->Add(ClearButton);
    column->Add(adding, 0, wxBOTTOM, gap);

    column->Add(new wxStaticText(this, wxID_ANY, translate("保存先フォルダー")));
    wxBoxSizer* destination = new wxBoxSizer(wxHORIZONTAL);
    DestinationText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_READONLY);
    destination->Add(DestinationText, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    DestinationButton = new wxButton(this, ID_BATCH_DESTINATION, translate("参照"));
    destination->Add(DestinationButton);
    column->Add(destination, 0, wxEXPAND | wxBOTTOM, gap);

    // What the files become, and for the lossy formats how much they keep; a note says what the choice means.
    wxBoxSizer* format = new wxBoxSizer(wxHORIZONTAL);
    format->Add(new wxStaticText(this, wxID_ANY, translate("形式")), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    FormatChoice = new wxChoice(this, ID_BATCH_FORMAT);
    for (const sorvane::OutputFormatInfo& info : sorvane::outputFormats())
        FormatChoice->Append(FormatLabel(info.format));
    format->Add(FormatChoice, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    format->Add(new wxStaticText(this, wxID_ANY, translate("音質")), 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    QualityChoice = new wxChoice(this, ID_BATCH_FORMAT);
    for (const sorvane::QualityInfo& info : sorvane::qualities())
        QualityChoice->Append(QualityLabel(info.quality));
    format->Add(QualityChoice, 0, wxALIGN_CENTRE_VERTICAL);
    column->Add(format);
    FormatNoteText = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(FormatNoteText, 0, wxEXPAND | wxBOTTOM, gap);

    ReplaceBox = new wxCheckBox(this, wxID_ANY, translate("保存先にある同じ名前のファイルを置き換える"));
    column->Add(ReplaceBox, 0, wxBOTTOM, gap);
    KeepFoldersBox = new wxCheckBox(this, wxID_ANY, translate("サブフォルダーの構成を保つ"));
    column->Add(KeepFoldersBox, 0, wxBOTTOM, gap);
    // Names from the tags, by a pattern of the fields {title} {artist} {album} {track} {year} {genre} {name}.
    wxBoxSizer* naming = new wxBoxSizer(wxHORIZONTAL);
    NameFromTagsBox = new wxCheckBox(this, wxID_ANY, translate("タグから名前を付ける"));
    naming->Add(NameFromTagsBox, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    NamePatternText = new wxTextCtrl(this, wxID_ANY, kDefaultNamePattern);
    NamePatternText->SetToolTip(translate("使える欄: {title} {artist} {album} {track} {year} {genre} {name}。/ でフォルダーを作ります"));
    naming->Add(NamePatternText, 1, wxALIGN_CENTRE_VERTICAL);
    column->Add(naming, 0, wxEXPAND | wxBOTTOM, gap);

    Gauge = new wxGauge(this, wxID_ANY, kGaugeRange);
    Progress.emplace(Gauge);
    column->Add(Gauge, 0, wxEXPAND | wxBOTTOM, gap);
    Summary = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(Summary, 0, wxEXPAND | wxBOTTOM, gap);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    StartButton = new wxButton(this, ID_BATCH_START, translate("変換"));
    buttons->Add(StartButton, 0, wxRIGHT, gap);
    CancelButton = new wxButton(this, wxID_CANCEL, translate("キャンセル"));
    CancelButton->Disable();
    buttons->Add(CancelButton, 0, wxRIGHT, gap);
    CloseButton = new wxButton(this, wxID_OK, translate("閉じる"));
    buttons->Add(CloseButton);
    wxBoxSizer* footer = new wxBoxSizer(wxHORIZONTAL);
    OpenDestinationButton = new wxButton(this, ID_BATCH_OPEN_DESTINATION, translate("保存先を開く"));
    OpenDestinationButton->Disable();  // until a batch has written there
    footer->Add(OpenDestinationButton, 0, wxALIGN_CENTRE_VERTICAL);
    footer->AddStretchSpacer();
    footer->Add(buttons, 0, wxALIGN_CENTRE_VERTICAL);
    column->Add(footer, 0, wxEXPAND);

    // The destination and the options as they were left last time.
    wxConfigBase* config = wxConfigBase::Get();
    SetDestination(config->Read(kDestinationKey, wxString()));
    ReplaceBox->SetValue(config->ReadBool(kReplaceKey, false));
    KeepFoldersBox->SetValue(config->ReadBool(kKeepFoldersKey, false));
    NameFromTagsBox->SetValue(config->ReadBool(kNameFromTagsKey, false));
    NamePatternText->SetValue(config->Read(kNamePatternKey, kDefaultNamePattern));
    SetFormat(sorvane::formatCalled(config->Read(kFormatKey, L"wav").utf8_string()).value_or(sorvane::OutputFormat::Wav));
    QualityChoice->SetSelection(static_cast<int>(RememberedQuality()));
    ShowFormatNote();

    frame->Fit(this);
    AddPaths(paths);
}

void BatchWin::SetFormat(sorvane::OutputFormat format)
{
    const auto formats = sorvane::outputFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].format == format)
            FormatChoice->SetSelection(static_cast<int>(i));
    ShowFormatNote();
}

void BatchWin::FormatEvt(wxCommandEvent&) { ShowFormatNote(); }

void BatchWin::ShowFormatNote()
{
    const bool lossless = sorvane::infoOf(GetFormat()).lossless;
    QualityChoice->Enable(!lossless && FormatChoice->IsEnabled());
    FormatNoteText->SetLabel(FormatNote(GetFormat()));
    FormatNoteText->Wrap(FromDIP(460));
    Layout();
}

BatchWin::~BatchWin()
{
    cancelRequested = true;
    if (worker.joinable())
        worker.join();
}

void BatchWin::AddPaths(const wxArrayString& paths)
{
    if (IsConverting())
        return;  // the list is the running batch's until it ends
    for (const wxString& path : paths) {
        const std::filesystem::path native = NativePath(path);
        std::error_code error;
        sorvane::batch::FolderContents added;
        if (std::filesystem::is_directory(native, error))
            added = sorvane::batch::omaFilesUnder(native);
        else
            added.files.push_back({native, {}});
        for (const auto& source : added.files)
            if (sourcesMet.insert(source.file))  // listed once, by itself or through another folder
                rows.push_back({source, FromNative(source.file), wxString()});
        // What could not be read is said, not silently left out.
        for (const auto& skipped : added.skipped)
            rows.push_back({std::nullopt, FromNative(skipped.folder), SkippedFolderText(skipped.error)});
    }
    ShowRows();
}

void BatchWin::ShowRows()
{
    List->DeleteAllItems();
    for (const Row& row : rows) {
        const long item = List->InsertItem(List->GetItemCount(), row.name);
        List->SetItem(item, kResultColumn, row.result);
    }
    Details->SetLabel(wxString());
}

void BatchWin::RemoveSelected()
{
    if (IsConverting())
        return;
    std::vector<Row> kept;
    for (long item = 0; item < List->GetItemCount(); ++item)
        if (!(List->GetItemState(item, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
            kept.push_back(rows[static_cast<std::size_t>(item)]);
    rows = std::move(kept);
    sourcesMet = {};
    for (const Row& row : rows)
        if (row.source)
            sourcesMet.insert(row.source->file);
    ShowRows();
}

void BatchWin::Clear()
{
    if (IsConverting())
        return;
    rows.clear();
    sourcesMet = {};
    ShowRows();
    Summary->SetLabel(wxString());
}

void BatchWin::RemoveEvt(wxCommandEvent&) { RemoveSelected(); }

void BatchWin::ClearEvt(wxCommandEvent&) { Clear(); }

void BatchWin::ListKeyEvt(wxListEvent& event)
{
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
    menu.Append(ID_BATCH_REMOVE, translate("削除"))->Enable(List->GetSelectedItemCount() > 0);
    menu.Append(ID_BATCH_CLEAR, translate("すべて削除"))->Enable(!rows.empty());
    PopupMenu(&menu);
}

void BatchWin::ListSelectEvt(wxListEvent& event)
{
    const auto item = static_cast<std::size_t>(event.GetIndex());
    if (item < rows.size())
        Details->SetLabel(rows[item].name + L": " + rows[item].result);
}

void BatchWin::ListSizeEvt(wxSizeEvent& event)
{
    const int left = List->GetClientSize().x - List->GetColumnWidth(0);
    if (left > FromDIP(100))
        List->SetColumnWidth(kResultColumn, left);
    event.Skip();
}

void BatchWin::Lock(bool converting)
{
    for (wxWindow* control :
         std::initializer_list<wxWindow*>{AddFilesButton, AddFolderButton, RemoveButton, ClearButton, DestinationButton,
                                          FormatChoice, ReplaceBox, KeepFoldersBox, NameFromTagsBox, NamePatternText,
                                          StartButton})
        control->Enable(!converting);
    QualityChoice->Enable(!converting && !sorvane::infoOf(GetFormat()).lossless);
    CancelButton->Enable(converting);
    CloseButton->Enable(!converting);  // キャンセル stops the batch; closing would end it silently
}

void BatchWin::OpenDestinationEvt(wxCommandEvent&) { ShowFolder(this, DestinationText->GetValue()); }

void BatchWin::SetDestination(const wxString& folder)
{
    DestinationText->SetValue(folder);
    DestinationText->SetInsertionPointEnd();
    // The request for a destination no longer holds once there is one.
    if (!folder.empty() && Summary->GetLabel() == translate("保存先フォルダーを選んでください"))
        Summary->SetLabel(wxString());
}

void BatchWin::AddFilesEvt(wxCommandEvent&)
{
    wxFileDialog dialog(this, translate("変換するファイル"), wxEmptyString, wxEmptyString, OmaWildcard(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    AddPaths(paths);
}

void BatchWin::AddFolderEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, translate("変換するフォルダー"), wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString folder;
        folder.push_back(dialog.GetPath());
        AddPaths(folder);
    }
}

void BatchWin::DestinationEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, translate("保存先フォルダー"), DestinationText->GetValue());
    if (dialog.ShowModal() == wxID_OK)
        SetDestination(dialog.GetPath());
}

void BatchWin::StartEvt(wxCommandEvent&)
{
    if (IsConverting())
        return;
    std::vector<sorvane::batch::Source> planned;
    entryRows.clear();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row].source) {
            planned.push_back(*rows[row].source);
            entryRows.push_back(row);
        }
    // Said, not silently ignored: what is missing before anything can start.
    if (planned.empty()) {
        Summary->SetLabel(translate("変換するファイルを追加してください"));
        return;
    }
    if (DestinationText->IsEmpty()) {
        Summary->SetLabel(translate("保存先フォルダーを選んでください"));
        return;
    }
    const std::string pattern = NamePatternText->GetValue().utf8_string();
    if (NameFromTagsBox->IsChecked())
        if (const std::optional<std::string> unknown = sorvane::batch::unknownNameField(pattern)) {
            Summary->SetLabel(translate("%s は名前に使える欄ではありません", {wxString::FromUTF8(*unknown)}));
            return;
        }
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kDestinationKey, DestinationText->GetValue());
    config->Write(kReplaceKey, ReplaceBox->IsChecked());
    config->Write(kKeepFoldersKey, KeepFoldersBox->IsChecked());
    config->Write(kNameFromTagsKey, NameFromTagsBox->IsChecked());
    config->Write(kNamePatternKey, NamePatternText->GetValue());
    config->Write(kFormatKey, wxString::FromUTF8(sorvane::infoOf(GetFormat()).name.data()));
    RememberQuality(GetQuality());
    config->Flush();

    // With names from the tags too, each pattern's folders go below the sub-folder kept, as in sorvane-cli.
    if (!KeepFoldersBox->IsChecked())
        for (auto& source : planned)
            source.subfolder.clear();
    sorvane::batch::Options planOptions;
    planOptions.replaceExisting = ReplaceBox->IsChecked();
    planOptions.format = GetFormat();
    if (NameFromTagsBox->IsChecked()) {
        planOptions.namePattern = pattern;
        planOptions.translate = sorvane::texts::catalogTranslate;
    }
    const std::filesystem::path folder = NativePath(DestinationText->GetValue());
    // Files that would meet in one output are refused, each naming the other; the rest convert.
    const sorvane::batch::Plan plan = sorvane::batch::plan(planned, folder, planOptions);
    // The planner gives each file once: its entries say which of the rows given they are.
    plannedEntries = plan.entries;
    std::vector<bool> rowPlanned(rows.size(), false);
    std::vector<std::size_t> plannedRows;
    for (const sorvane::batch::Entry& entry : plannedEntries) {
        plannedRows.push_back(entryRows[entry.source]);
        rowPlanned[plannedRows.back()] = true;
    }
    // A row the planner passed over is another path to a file of an earlier row (a link to it).
    for (std::size_t row : entryRows)
        if (!rowPlanned[row]) {
            rows[row].result = translate("上の行と同じファイルです");
            List->SetItem(static_cast<long>(row), kResultColumn, rows[row].result);
        }
    entryRows = std::move(plannedRows);

    for (std::size_t entry = 0; entry < entryRows.size(); ++entry)
        ShowRowText(entry, translate("待機中"));
    Progress->Reset();
    Summary->SetLabel(translate("変換中"));
    Lock(true);
    OpenDestinationButton->Disable();
    cancelRequested = false;

    // The engine's reports come from its workers; the window's controls change on the GUI thread.
    auto convert = [this, plan, format = planOptions.format, quality = GetQuality()] {
        sorvane::batch::RunOptions options;
        options.format = format;
        options.quality = quality;
        options.cancel = &cancelRequested;
        options.onStart = [this](std::size_t entry) { CallAfter([this, entry] { ShowRowText(entry, translate("変換中")); }); };
        options.onResult = [this](std::size_t entry, const sorvane::batch::EntryResult& result) {
            CallAfter([this, entry, result] { ShowRowResult(entry, result); });
        };
        options.onProgress = [this](std::uint64_t done, std::uint64_t total) { Progress->Report(done, total); };
        const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, options);
        CallAfter([this, summary] { Finish(summary); });
    };
    try {
        worker = sorvane::platform::startWorkerThread(convert);
    } catch (const std::system_error&) {
        convert();  // no thread to be had: the window waits, but the files are converted
    }
}

void BatchWin::ShowRowText(std::size_t entry, const wxString& text)
{
    const std::size_t row = entryRows[entry];
    rows[row].result = text;
    List->SetItem(static_cast<long>(row), kResultColumn, text);
    if (List->GetItemState(static_cast<long>(row), wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED)
        Details->SetLabel(rows[row].name + L": " + text);
}

void BatchWin::ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result)
{
    using Kind = sorvane::batch::EntryResult::Kind;
    switch (result.kind) {
    case Kind::SkippedExisting:
        ShowRowText(entry, translate("保存先に同じ名前のファイルがあります"));
        break;
    case Kind::Clashing:
        // The advice names only what is not in use already.
        ShowRowText(entry, NameFromTagsBox->IsChecked()
                               ? translate("%s と同じ名前になるため変換しません（名前のパターンを変えると分けられます）",
                                           {FromNative(plannedEntries[entry].clashesWith.value_or(""))})
                               : translate("%s と同じ名前になるため変換しません（サブフォルダーの構成を保つか、タグから名前を付けると分けられます）",
                                           {FromNative(plannedEntries[entry].clashesWith.value_or(""))}));
        break;
    case Kind::Converted: {
        wxString text = ResultText(result.result);
        text.Replace("\n", L" ");
        if (plannedEntries[entry].replacesIncomplete && result.result.outcome == sorvane::ConvOutcome::Done)
            text = translate("%s（保存先にあった不完全なファイルを置き換えました）", {text});
        ShowRowText(entry, text);
        break;
    }
    case Kind::NotStarted:
        ShowRowText(entry, translate("変換しませんでした（中止しました）"));
        break;
    }
}

void BatchWin::Finish(const sorvane::batch::RunSummary& summary)
{
    if (worker.joinable())
        worker.join();
    // Files the batch stopped before are not waiting any more.
    for (std::size_t entry = 0; entry < summary.results.size(); ++entry)
        if (summary.results[entry].kind == sorvane::batch::EntryResult::Kind::NotStarted)
            ShowRowResult(entry, summary.results[entry]);
    Lock(false);
    OpenDestinationButton->Enable(summary.converted > 0);
    // The plural form follows the number of files in the list.
    const std::string converted = sorvane::texts::filled(
        sorvane::texts::translatePlural(NP_("%s / %s 件を変換しました", "%s / %s 件を変換しました"), summary.results.size()),
        {std::to_string(summary.converted), std::to_string(summary.results.size())});
    Summary->SetLabel(wxString::FromUTF8(converted) + (summary.cancelled ? translate("（中止しました）") : wxString()));
}

void BatchWin::CancelEvt(wxCommandEvent&)
{
    // The files being converted stop and lose their temporary files, no
    // further file is begun; the files done so far stay.
    cancelRequested = true;
    CancelButton->Disable();
}

void BatchWin::CloseEvt(wxCloseEvent& event)
{
    if (IsConverting()) {
        event.Veto();  // キャンセル first: a file is being written
        return;
    }
    EndModal(wxID_OK);
}
