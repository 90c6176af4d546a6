// The batch window: many files, or folders with their sub-folders, into one
// destination folder, planned by the core's batch planner and converted by
// its engine, several files at a time. Each file's row shows its state as it
// goes: waiting, converting, then its result.
#pragma once

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "gauge_feed.h"

enum BatchWinId {
    ID_BATCH_ADD_FILES = 200,
    ID_BATCH_ADD_FOLDER,
    ID_BATCH_DESTINATION,
    ID_BATCH_START,
};

class BatchWin : public wxDialog {
public:
    // `paths`: files and folders to begin with (dropped on the main window).
    BatchWin(wxWindow* parent, const wxArrayString& paths = {});
    ~BatchWin() override;

    // Adds files, and the OMA files under folders, to the list.
    void AddPaths(const wxArrayString& paths);
    void SetDestination(const wxString& folder);
    bool IsConverting() const { return worker.joinable(); }

    wxListCtrl* GetList() const { return List; }
    wxCheckBox* GetReplaceBox() const { return ReplaceBox; }
    wxCheckBox* GetKeepFoldersBox() const { return KeepFoldersBox; }
    wxGauge* GetGauge() const { return Gauge; }
    wxButton* GetStartButton() const { return StartButton; }
    wxButton* GetCancelButton() const { return CancelButton; }
    wxButton* GetCloseButton() const { return CloseButton; }
    wxStaticText* GetSummary() const { return Summary; }

private:
    void AddFilesEvt(wxCommandEvent& event);
    void AddFolderEvt(wxCommandEvent& event);
    void DestinationEvt(wxCommandEvent& event);
    void StartEvt(wxCommandEvent& event);
    void CancelEvt(wxCommandEvent& event);
    void CloseEvt(wxCloseEvent& event);
    void ShowRowText(std::size_t entry, const wxString& text);
    void ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result);
    void Finish(const sorvane::batch::RunSummary& summary);

    std::vector<sorvane::batch::Source> sources;
    std::vector<long> sourceRows;  // each source's row in the list, where folders that were passed over have theirs too
    sorvane::batch::InputSet sourcesMet;  // each file is listed once
    std::vector<std::filesystem::path> clashes;  // of the running plan: for each entry, the input it clashes with
    std::atomic<bool> cancelRequested = false;
    std::optional<GaugeFeed> Progress;  // the engine's reports into the gauge
    std::thread worker;

    wxListCtrl* List;
    wxTextCtrl* DestinationText;
    wxCheckBox* ReplaceBox;
    wxCheckBox* KeepFoldersBox;
    wxGauge* Gauge;
    wxStaticText* Summary;
    wxButton* StartButton;
    wxButton* CancelButton;
    wxButton* CloseButton;

    wxDECLARE_EVENT_TABLE();
};
