// The batch window's rows: each file listed, or folder passed over, with what
// became of it as the batch ran, in the words the list, its tooltips and the
// saved CSV show. No window here: the list draws these, the window runs them.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "batch/batch_plan.h"
#include "batch/batch_run.h"

struct BatchRow {
    enum class State { Listed, Waiting, Converting, Converted, Warned, Skipped, Failed, CopyProtected, Cancelled };
    // The list's columns, in order.
    enum Column : unsigned { FileColumn, ResultColumn, OutputColumn, ColumnCount };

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
    // What the list shows in a column.
    wxString ColumnText(unsigned column) const;

    // The batch's steps, each said in the row.
    // Planned as `entry`, waiting its turn.
    void Wait(const sorvane::batch::Entry& entry);
    void Start();
    // `verified`: the run read its outputs back and proved them.
    void Finish(const sorvane::batch::Entry& planned, const sorvane::batch::EntryResult& result, bool verified);
    // Another path to the file of an earlier row (a link to it): not converted twice.
    void SameFileAsAbove();
};

// A row's state in a word, for a spreadsheet to sort and filter by.
wxString StateWord(BatchRow::State state);

class BatchRows {
public:
    // Files, and the OMA files under folders, each file once however it was
    // reached; a folder that cannot be read is a row of its own that says why.
    void Add(const wxArrayString& paths);
    // Takes these rows off, any order.
    void Remove(const std::vector<std::size_t>& removed);
    void Clear();

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const BatchRow& operator[](std::size_t row) const { return rows_[row]; }
    BatchRow& operator[](std::size_t row) { return rows_[row]; }
    std::vector<BatchRow>::const_iterator begin() const { return rows_.begin(); }
    std::vector<BatchRow>::const_iterator end() const { return rows_.end(); }

    // The files to convert, in order, and the row each is at.
    struct Sources {
        std::vector<sorvane::batch::Source> sources;
        std::vector<std::size_t> rows;
    };
    Sources ToConvert() const;
    // The plan of `sources` begun: each entry's row waits, a row the planner
    // passed over says why. Gives each entry's row.
    std::vector<std::size_t> Wait(const sorvane::batch::Plan& plan, const Sources& sources);

    // The rows as CSV: the file, the result, the reason, the output written,
    // the state in a word and whether the output was checked; a header line first.
    wxString AsCsv() const;

private:
    std::vector<BatchRow> rows_;
    sorvane::batch::InputSet sourcesMet_;  // each file is listed once
};
