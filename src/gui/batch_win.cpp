#include "batch_win.h"

#include <filesystem>
#include <system_error>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "catalog.h"
#include "conv_to_wav_text.h"
#include "main_frame.h"
#include "platform/platform_file.h"

using sorvane::texts::Tr;

namespace {

constexpr int kGaugeRange = 1000;
constexpr long kResultColumn = 1;

wxString FromNative(const std::filesystem::path& path)
{
#ifdef _WIN32
    return wxString(path.wstring());
#else
    return wxString(path.c_str(), *wxConvFileName);
#endif
}

}  // namespace

wxBEGIN_EVENT_TABLE(BatchWin, wxDialog)
    EVT_BUTTON(ID_BATCH_ADD_FILES, BatchWin::AddFilesEvt)
    EVT_BUTTON(ID_BATCH_ADD_FOLDER, BatchWin::AddFolderEvt)
    EVT_BUTTON(ID_BATCH_DESTINATION, BatchWin::DestinationEvt)
    EVT_BUTTON(ID_BATCH_START, BatchWin::StartEvt)
    EVT_BUTTON(wxID_CANCEL, BatchWin::CancelEvt)
    EVT_CLOSE(BatchWin::CloseEvt)
wxEND_EVENT_TABLE()

BatchWin::BatchWin(wxWindow* parent, const wxArrayString& paths)
    : wxDialog(parent, wxID_ANY, Tr("まとめて変換"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    const int gap = FromDIP(5);

    List = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(460, 200)), wxLC_REPORT);
    List->AppendColumn(Tr("ファイル"), wxLIST_FORMAT_LEFT, FromDIP(260));
    List->AppendColumn(Tr("結果"), wxLIST_FORMAT_LEFT, FromDIP(190));
    column->Add(List, 1, wxEXPAND | wxALL, gap);

    wxBoxSizer* adding = new wxBoxSizer(wxHORIZONTAL);
    adding->Add(new wxButton(this, ID_BATCH_ADD_FILES, Tr("ファイルを追加")), 0, wxRIGHT, gap);
    adding->Add(new wxButton(this, ID_BATCH_ADD_FOLDER, Tr("フォルダーを追加")));
    column->Add(adding, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    column->Add(new wxStaticText(this, wxID_ANY, Tr("保存先フォルダー")), 0, wxLEFT | wxRIGHT, gap);
    wxBoxSizer* destination = new wxBoxSizer(wxHORIZONTAL);
    DestinationText = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                     wxTE_READONLY);
    destination->Add(DestinationText, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, gap);
    destination->Add(new wxButton(this, ID_BATCH_DESTINATION, Tr("参照")));
    column->Add(destination, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    ReplaceBox = new wxCheckBox(this, wxID_ANY, Tr("保存先にある同じ名前のファイルを置き換える"));
    column->Add(ReplaceBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
    KeepFoldersBox = new wxCheckBox(this, wxID_ANY, Tr("サブフォルダーの構成を保つ"));
    column->Add(KeepFoldersBox, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);

    Gauge = new wxGauge(this, wxID_ANY, kGaugeRange);
    Progress.emplace(Gauge);
    column->Add(Gauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    Summary = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(Summary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    StartButton = new wxButton(this, ID_BATCH_START, Tr("変換"));
    buttons->Add(StartButton, 0, wxRIGHT, gap);
    CancelButton = new wxButton(this, wxID_CANCEL, Tr("キャンセル"));
    CancelButton->Disable();
    buttons->Add(CancelButton, 0, wxRIGHT, gap);
    CloseButton = new wxButton(this, wxID_OK, Tr("閉じる"));
    buttons->Add(CloseButton);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, gap);

    column->Fit(this);
    AddPaths(paths);
}

BatchWin::~BatchWin()
{
    cancelRequested = true;
    if (worker.joinable())
        worker.join();
}

void BatchWin::AddPaths(const wxArrayString& paths)
{
    for (const wxString& path : paths) {
        const std::filesystem::path native = NativePath(path);
        std::error_code error;
        sorvane::batch::FolderContents added;
        if (std::filesystem::is_directory(native, error))
            added = sorvane::batch::omaFilesUnder(native);
        else
            added.files.push_back({native, {}});
        for (const auto& source : added.files) {
            if (!sourcesMet.insert(source.file))
                continue;  // listed already, by itself or through another folder
            sources.push_back(source);
            sourceRows.push_back(List->InsertItem(List->GetItemCount(), FromNative(source.file)));
        }
        // What could not be read is said, not silently left out.
        for (const auto& skipped : added.skipped) {
            const long row = List->InsertItem(List->GetItemCount(), FromNative(skipped.folder));
            List->SetItem(row, kResultColumn, SkippedFolderText(skipped.error));
        }
    }
}

void BatchWin::SetDestination(const wxString& folder)
{
    DestinationText->SetValue(folder);
    DestinationText->SetInsertionPointEnd();
}

void BatchWin::AddFilesEvt(wxCommandEvent&)
{
    wxFileDialog dialog(this, Tr("変換するファイル"), wxEmptyString, wxEmptyString, OmaWildcard(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString paths;
    dialog.GetPaths(paths);
    AddPaths(paths);
}

void BatchWin::AddFolderEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, Tr("変換するフォルダー"), wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString folder;
        folder.push_back(dialog.GetPath());
        AddPaths(folder);
    }
}

void BatchWin::DestinationEvt(wxCommandEvent&)
{
    wxDirDialog dialog(this, Tr("保存先フォルダー"), DestinationText->GetValue());
    if (dialog.ShowModal() == wxID_OK)
        SetDestination(dialog.GetPath());
}

void BatchWin::StartEvt(wxCommandEvent&)
{
    if (IsConverting() || sources.empty() || DestinationText->IsEmpty())
        return;
    std::vector<sorvane::batch::Source> planned = sources;
    if (!KeepFoldersBox->IsChecked())
        for (auto& source : planned)
            source.subfolder.clear();
    sorvane::batch::Options planOptions;
    planOptions.replaceExisting = ReplaceBox->IsChecked();
    const std::filesystem::path folder = NativePath(DestinationText->GetValue());
    // Files that would meet in one output are refused, each naming the other; the rest convert.
    const sorvane::batch::Plan plan = sorvane::batch::plan(planned, folder, planOptions);
    clashes.clear();
    for (const sorvane::batch::Entry& entry : plan.entries)
        clashes.push_back(entry.clashesWith.value_or(std::filesystem::path()));

    for (long row : sourceRows)
        List->SetItem(row, kResultColumn, Tr("待機中"));
    Progress->Reset();
    Summary->SetLabel(Tr("変換中"));
    StartButton->Disable();
    CancelButton->Enable();
    CloseButton->Disable();  // キャンセル stops the batch; closing would end it silently
    cancelRequested = false;

    // The engine's reports come from its workers; the window's controls change on the GUI thread.
    auto convert = [this, plan] {
        sorvane::batch::RunOptions options;
        options.cancel = &cancelRequested;
        options.onStart = [this](std::size_t entry) { CallAfter([this, entry] { ShowRowText(entry, Tr("変換中")); }); };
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
    List->SetItem(sourceRows[entry], kResultColumn, text);
}

void BatchWin::ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result)
{
    using Kind = sorvane::batch::EntryResult::Kind;
    switch (result.kind) {
    case Kind::SkippedExisting:
        ShowRowText(entry, Tr("保存先に同じ名前のファイルがあります"));
        break;
    case Kind::Clashing:
        ShowRowText(entry, Tr("%s と同じ名前になるため変換しません（サブフォルダーの構成を保つと分けられます）",
                              {FromNative(clashes[entry])}));
        break;
    case Kind::Converted: {
        wxString text = ResultText(result.result);
        text.Replace("\n", L" ");
        ShowRowText(entry, text);
        break;
    }
    case Kind::NotStarted:
        ShowRowText(entry, wxEmptyString);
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
    StartButton->Enable();
    CancelButton->Disable();
    CloseButton->Enable();
    Summary->SetLabel(Tr("%s / %s 件を変換しました", {wxString::Format("%zu", summary.converted),
                                                     wxString::Format("%zu", summary.results.size())}) +
                      (summary.cancelled ? Tr("（中止しました）") : wxString()));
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
