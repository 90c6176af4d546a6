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
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/dataview.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "batch/batch_texts.h"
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
    ID_BATCH_NEEDS_A_LOOK,
    ID_BATCH_SAVE_LIST,
};

// The list of a batch's rows, drawn from the window's own rows as they come
// into view: thousands cost nothing to add, change or filter. The platform's
// own list (a tree view on GTK), which screen readers read row by row, cell
// by cell; its items are numbered as the rows shown are.
class BatchList : public wxDataViewCtrl {
public:
    BatchList(wxWindow* parent, std::function<wxString(long item, long column)> text);

    long GetItemCount() const;
    wxString GetItemText(long item, long column) const;
    // The list shows `count` items, none of them selected.
    void SetItemCount(long count);
    // The item's text has changed.
    void RefreshItem(long item);
    // Selects the item alone, as a click on it does.
    void SelectItem(long item);
    std::vector<long> SelectedItems() const;
    // The item under a point of the list's own, or -1.
    long ItemAt(const wxPoint& point) const;
    wxRect ItemRect(long item) const;
    // A column's width as set or dragged to.
    int GetColumnWidth(unsigned column) const;
    void SetColumnWidth(unsigned column, int width);
    void AppendColumn(const wxString& title, unsigned column, int width);

private:
    class Model;
    wxObjectDataPtr<Model> model_;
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
    sorvane::GainMode GetLoudness() const;
    wxCheckBox* GetReplaceBox() const { return ReplaceBox; }
    wxCheckBox* GetKeepFoldersBox() const { return KeepFoldersBox; }
    wxCheckBox* GetVerifyBox() const { return VerifyBox; }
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
    wxButton* GetSaveListButton() const { return SaveListButton; }
    wxCheckBox* GetNeedsALookBox() const { return NeedsALookBox; }
    // The window the list's rows are drawn in, where the pointer's tooltip is.
    wxWindow* GetListArea() const;
    // The rows as CSV: the file, the result, the reason, the output written,
    // the state in a word and whether the output was checked; a header line first.
    wxString ListAsCsv() const;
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
    void CancelEvt(wxCommandEvent& event);
    void CloseEvt(wxCloseEvent& event);
    void FormatEvt(wxCommandEvent& event);
    // The note under the format, and the quality's choice only where it counts.
    void ShowFormatNote();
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
    // The selected row's whole text under the list, in as many lines as it needs.
    void ShowDetails();
    // The list shown anew from `rows`; the adding buttons and options locked while converting.
    void ShowRows();
    void Lock(bool converting);
    // `verified`: the run read its outputs back and proved them.
    void ShowRowResult(std::size_t entry, const sorvane::batch::EntryResult& result, bool verified);
    void Finish(const sorvane::batch::RunSummary& summary, bool verified);
    // The line under the gauge, broken to the list's width (again when the window's width changes).
    void ShowSummary(const wxString& text);
    // The window's size and the widths of its columns, for the next time it opens.
    void SaveLayout();
    // A row's change shown: drawn again, or the list filtered again where it now shows or hides.
    void RefreshRow(std::size_t row);
    wxString ItemText(long item, long column) const;

    // A row of the list: a file to convert, or a folder that was passed over, with its result.
    struct Row {
        enum class State { Listed, Waiting, Converting, Converted, Warned, Skipped, Failed, CopyProtected, Cancelled };
        std::optional<sorvane::batch::Source> source;  // none: a folder that could not be read
        wxString name;
        wxString result;  // its state, or what became of it
        wxString reason;  // why, where there is more to say
        wxString output;  // the file written, or to be
        State state = State::Listed;
        bool checked = false;  // its output was read back and proven
        // Did not convert, or converted with a warning: a person should see why.
        bool NeedsALook() const { return state == State::Failed || state == State::CopyProtected || state == State::Warned; }
        bool Converted() const { return state == State::Converted || state == State::Warned; }
        // "結果（理由）"
        wxString Text() const;
    };
    static wxString StateWord(Row::State state);
    std::vector<Row> rows;
    std::vector<std::size_t> shownRows;  // each list item's row: every row, or those that need a look alone
    sorvane::batch::InputSet sourcesMet;  // each file is listed once
    std::vector<std::size_t> entryRows;  // of the running plan: each entry's row
    std::vector<sorvane::batch::Entry> plannedEntries;  // of the running plan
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

    wxDECLARE_EVENT_TABLE();
};
