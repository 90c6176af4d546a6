// The batch window: many files, or folders with their sub-folders, into one
// destination folder, planned by the core's batch planner and converted by
// its engine, several files at a time. Each file's row shows its state as it
// goes: waiting, converting, then its result the moment it has one. Made for
// libraries of thousands: the list draws only the rows in view, shows the
// ones that need a look (failed, copy-protected, converted with a warning)
// alone at a click, and is saved as CSV.
#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "batch/batch_texts.h"
#include "batch_list.h"
#include "batch_rows.h"
#include "gauge_feed.h"
#include "latest_only_worker.h"

enum BatchWinId {
    ID_BATCH_ADD_FILES = 200,
    ID_BATCH_ADD_FOLDER,
    ID_BATCH_DESTINATION,
    ID_BATCH_START,
    ID_BATCH_REMOVE,
    ID_BATCH_CLEAR,
    ID_BATCH_OPEN_DESTINATION,
    ID_BATCH_FORMAT,
    ID_BATCH_NEEDS_A_LOOK,
    ID_BATCH_SAVE_LIST,
};

class BatchWin : public wxDialog {
public:
    // `paths`: files and folders to begin with (dropped on the main window).
    BatchWin(wxWindow* parent, const wxArrayString& paths = {});
    ~BatchWin() override;

    // Adds files, and the OMA files under folders, to the list.
    void AddPaths(const wxArrayString& paths);
    // The same, saying how many OMA files it found (Add Files, Add Folder).
    void AddPathsAndSay(const wxArrayString& paths);
    void SetDestination(const wxString& folder);
    wxString GetDestination() const { return DestinationText->GetValue(); }
    bool IsConverting() const { return worker.joinable(); }
    // The summary line as said, before it is broken to the window's width.
    const wxString& GetSummaryText() const { return summaryText; }

    BatchList* GetList() const { return List; }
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
    wxChoice* GetLoudnessChoice() const { return LoudnessChoice; }
    // The loudness values written, as chosen: none, each file's, or each file's and its album's.
    // Until a person chooses, the format's default (sorvane::defaultGains), following the format.
    sorvane::GainMode GetLoudness() const;
    void SetLoudness(sorvane::GainMode mode);
    wxCheckBox* GetReplaceBox() const { return ReplaceBox; }
    wxCheckBox* GetKeepFoldersBox() const { return KeepFoldersBox; }
    wxCheckBox* GetBesideBox() const { return BesideBox; }
    wxCheckBox* GetVerifyBox() const { return VerifyBox; }
    wxCheckBox* GetNameFromTagsBox() const { return NameFromTagsBox; }
    wxTextCtrl* GetNamePatternText() const { return NamePatternText; }
    wxTextCtrl* GetDestinationText() const { return DestinationText; }
    wxGauge* GetGauge() const { return Gauge; }
    wxButton* GetStartButton() const { return StartButton; }
    wxButton* GetCancelButton() const { return CancelButton; }
    wxButton* GetCloseButton() const { return CloseButton; }
    wxStaticText* GetSummary() const { return Summary; }
    wxStaticText* GetDetails() const { return Details; }
    wxButton* GetRemoveButton() const { return RemoveButton; }
    wxButton* GetClearButton() const { return ClearButton; }
    wxButton* GetOpenDestinationButton() const { return OpenDestinationButton; }
    wxButton* GetSaveListButton() const { return SaveListButton; }
    wxCheckBox* GetNeedsALookBox() const { return NeedsALookBox; }
    // The window the list's rows are drawn in, where the pointer's tooltip is.
    wxWindow* GetListArea() const;
    // The status line's text while a batch runs, made anew from what the engine has said.
    void ShowRunStatus();
    // Takes the selected rows off the list (the Delete key, the context menu, 削除).
    void RemoveSelected();
    // Empties the list.
    void Clear();

private:
    void AddFilesEvt(wxCommandEvent& event);
    void AddFolderEvt(wxCommandEvent& event);
    void DestinationEvt(wxCommandEvent& event);
    void StartEvt(wxCommandEvent& event);
    // The plan run on the worker thread, its reports shown as they come.
    void Run(const sorvane::batch::Plan& plan, sorvane::batch::RunOptions options);
    void CancelEvt(wxCommandEvent& event);
    void CloseEvt(wxCloseEvent& event);
    void FormatEvt(wxCommandEvent& event);
    // The note under the format, and the quality's choice only where it counts.
    void ShowFormatNote();
    // The loudness values the format has by default, where none were chosen.
    void FollowTheFormatsLoudness();
    void RemoveEvt(wxCommandEvent& event);
    void ClearEvt(wxCommandEvent& event);
    void OpenDestinationEvt(wxCommandEvent& event);
    void ListKeyEvt(wxKeyEvent& event);
    void ListMenuEvt(wxContextMenuEvent& event);
    void ListSelectEvt(wxDataViewEvent& event);
    void ListSizeEvt(wxSizeEvent& event);
    void ListMotionEvt(wxMouseEvent& event);
    void NeedsALookEvt(wxCommandEvent& event);
    void SaveListEvt(wxCommandEvent& event);
    void OptionEvt(wxCommandEvent& event);
    // The destination and the options as they are now, kept for the next time.
    void SaveOptions();
    // Where the file and folder dialogs open next time.
    void RememberAddedFrom(const wxString& folder);
    // The selected row's whole text under the list, in as many lines as it needs.
    void ShowDetails();
    // The list shown anew from `rows`; the adding buttons and options locked while converting.
    void ShowRows();
    void Lock(bool converting);
    // The destination folder's controls, and the sub-folders', enabled where the files go into a folder.
    void ShowDestinationChoice(bool running = false);
    // `verified`: the run read its outputs back and proved them.
    void ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result, bool verified);
    void Finish(const sorvane::batch::RunSummary& summary, bool verified);
    // The line under the gauge, broken to the list's width (again when the window's width changes).
    void ShowSummary(const wxString& text);
    // The window's size and the widths of its columns, for the next time it opens.
    void SaveLayout();
    // A row's change shown, with the selection's whole text where it is that row.
    void RefreshRow(std::size_t row);

    // What a plan is made of, as the window's list and options are now.
    struct PlanInput {
        BatchRows::Sources sources;
        std::filesystem::path destination;
        sorvane::batch::Options options;
    };
    PlanInput WhatToPlan() const;
    // The outputs the rows not converted yet would have, shown greyed; planned anew on every change.
    void PreviewOutputs();
    struct PlannedPreview {
        PlanInput input;
        sorvane::batch::Plan plan;
    };
    void ShowPreview(const PlannedPreview& preview);

    BatchRows rows;
    bool loudnessChosen = false;  // by a person, once: kept then whatever the format
    std::vector<std::size_t> entryRows;  // of the running plan: each entry's row
    std::vector<sorvane::batch::Entry> plannedEntries;  // of the running plan
    std::filesystem::path runDestination;               // of the running plan (none beside the sources)
    bool runBeside = false;                             // the running plan's outputs beside their sources
    std::atomic<bool> cancelRequested = false;
    std::optional<GaugeFeed> Progress;  // the engine's reports into the gauge
    std::thread worker;
    // What the status line says while a batch runs.
    wxTimer statusTimer;
    wxLongLong startedAt = 0;
    sorvane::batch::TimeLeftEstimate timeLeft;
    wxString summaryText;  // the summary line as said, before it is broken to the width
    std::size_t filesDone = 0;
    std::vector<std::size_t> converting;  // the entries being converted, in the order they began
    std::atomic<std::uint64_t> bytesDone = 0, bytesTotal = 0;

    BatchList* List;
    wxTextCtrl* DestinationText;
    wxChoice* FormatChoice;
    wxChoice* QualityChoice;     // enabled for the lossy formats alone
    wxStaticText* FormatNoteText;  // lossless, or smaller and changed
    wxChoice* LoudnessChoice;      // the loudness values written, if any
    wxCheckBox* ReplaceBox;
    wxCheckBox* KeepFoldersBox;
    wxCheckBox* BesideBox;  // each output in its source's folder, no destination folder
    wxCheckBox* VerifyBox;
    wxCheckBox* NameFromTagsBox;
    wxTextCtrl* NamePatternText;
    wxGauge* Gauge;
    wxStaticText* Summary;
    wxStaticText* Details;  // the selected row's whole result
    wxCheckBox* NeedsALookBox;
    wxButton* SaveListButton;
    wxButton* RemoveButton;
    wxButton* ClearButton;
    wxButton* AddFilesButton;
    wxButton* AddFolderButton;
    wxButton* DestinationButton;
    wxButton* OpenDestinationButton;
    wxButton* StartButton;
    wxButton* CancelButton;
    wxButton* CloseButton;

    // Last, so that it stops (and hands nothing back) before the rest goes.
    LatestOnlyWorker<PlannedPreview> previewPlanner{[this](PlannedPreview preview, unsigned request) {
        CallAfter([this, preview = std::move(preview), request] {
            if (request == previewPlanner.Latest())
                ShowPreview(preview);
        });
    }};

    wxDECLARE_EVENT_TABLE();
};
