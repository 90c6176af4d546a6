// The batch window: many files, or folders with their sub-folders, into one
// destination folder, planned by the core's batch planner and converted by
// its engine, several files at a time. Each file's row shows its state as it
// goes: waiting, converting, then its result.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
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
    ID_BATCH_REMOVE,
    ID_BATCH_CLEAR,
    ID_BATCH_OPEN_DESTINATION,
    ID_BATCH_FORMAT,
};

class BatchWin : public wxDialog {
public:
    // `paths`: files and folders to begin with (dropped on the main window).
    BatchWin(wxWindow* parent, const wxArrayString& paths = {});
    ~BatchWin() override;

    // Adds files, and the OMA files under folders, to the list.
    void AddPaths(const wxArrayString& paths);
    void SetDestination(const wxString& folder);
    wxString GetDestination() const { return DestinationText->GetValue(); }
    bool IsConverting() const { return worker.joinable(); }

    wxListCtrl* GetList() const { return List; }
    wxChoice* GetFormatChoice() const { return FormatChoice; }
    wxChoice* GetQualityChoice() const { return QualityChoice; }
    wxStaticText* GetFormatNoteText() const { return FormatNoteText; }
    // What the files are converted into, as chosen (the choices are the formats table's, in its order).
    sorvane::OutputFormat GetFormat() const
    {
        return sorvane::outputFormats()[static_cast<std::size_t>(std::max(FormatChoice->GetSelection(), 0))].format;
    }
    void SetFormat(sorvane::OutputFormat format);
    // For the lossy formats: how much they keep.
    sorvane::Quality GetQuality() const
    {
        return sorvane::qualities()[static_cast<std::size_t>(std::max(QualityChoice->GetSelection(), 0))].quality;
    }
    wxCheckBox* GetReplaceBox() const { return ReplaceBox; }
    wxCheckBox* GetKeepFoldersBox() const { return KeepFoldersBox; }
    wxCheckBox* GetNameFromTagsBox() const { return NameFromTagsBox; }
    wxTextCtrl* GetNamePatternText() const { return NamePatternText; }
    wxGauge* GetGauge() const { return Gauge; }
    wxButton* GetStartButton() const { return StartButton; }
    wxButton* GetCancelButton() const { return CancelButton; }
    wxButton* GetCloseButton() const { return CloseButton; }
    wxStaticText* GetSummary() const { return Summary; }
    wxStaticText* GetDetails() const { return Details; }
    wxButton* GetRemoveButton() const { return RemoveButton; }
    wxButton* GetClearButton() const { return ClearButton; }
    wxButton* GetOpenDestinationButton() const { return OpenDestinationButton; }
    // Takes the selected rows off the list (the Delete key, the context menu, 削除).
    void RemoveSelected();
    // Empties the list.
    void Clear();

private:
    void AddFilesEvt(wxCommandEvent& event);
    void AddFolderEvt(wxCommandEvent& event);
    void DestinationEvt(wxCommandEvent& event);
    void StartEvt(wxCommandEvent& event);
    void CancelEvt(wxCommandEvent& event);
    void CloseEvt(wxCloseEvent& event);
    void FormatEvt(wxCommandEvent& event);
    // The note under the format, and the quality's choice only where it counts.
    void ShowFormatNote();
    void RemoveEvt(wxCommandEvent& event);
    void ClearEvt(wxCommandEvent& event);
    void OpenDestinationEvt(wxCommandEvent& event);
    void ListKeyEvt(wxListEvent& event);
    void ListMenuEvt(wxContextMenuEvent& event);
    void ListSelectEvt(wxListEvent& event);
    void ListSizeEvt(wxSizeEvent& event);
    // The list shown anew from `rows`; the adding buttons and options locked while converting.
    void ShowRows();
    void Lock(bool converting);
    void ShowRowText(std::size_t entry, const wxString& text);
    void ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result);
    void Finish(const sorvane::batch::RunSummary& summary);

    // A row of the list: a file to convert, or a folder that was passed over, with its result.
    struct Row {
        std::optional<sorvane::batch::Source> source;  // none: a folder that could not be read
        wxString name;
        wxString result;
    };
    std::vector<Row> rows;
    sorvane::batch::InputSet sourcesMet;  // each file is listed once
    std::vector<std::size_t> entryRows;  // of the running plan: each entry's row
    std::vector<sorvane::batch::Entry> plannedEntries;  // of the running plan
    std::atomic<bool> cancelRequested = false;
    std::optional<GaugeFeed> Progress;  // the engine's reports into the gauge
    std::thread worker;

    wxListCtrl* List;
    wxTextCtrl* DestinationText;
    wxChoice* FormatChoice;
    wxChoice* QualityChoice;     // enabled for the lossy formats alone
    wxStaticText* FormatNoteText;  // lossless, or smaller and changed
    wxCheckBox* ReplaceBox;
    wxCheckBox* KeepFoldersBox;
    wxCheckBox* NameFromTagsBox;
    wxTextCtrl* NamePatternText;
    wxGauge* Gauge;
    wxStaticText* Summary;
    wxStaticText* Details;  // the selected row's whole result
    wxButton* RemoveButton;
    wxButton* ClearButton;
    wxButton* AddFilesButton;
    wxButton* AddFolderButton;
    wxButton* DestinationButton;
    wxButton* OpenDestinationButton;
    wxButton* StartButton;
    wxButton* CancelButton;
    wxButton* CloseButton;

    wxDECLARE_EVENT_TABLE();
};
