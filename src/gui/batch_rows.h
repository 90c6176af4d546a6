// The batch window's rows: each file listed, or folder passed over, with what
// became of it as the batch ran, in the words the list, its tooltips and the
// saved CSV show. No window here: the list draws these, the window runs them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "batch/batch_plan.h"
#include "batch/batch_run.h"

struct BatchRow {
    enum class State {
        Listed,
        Waiting,
        Converting,
        WaitingForAlbum,  // converted, waiting for its album's other files before its values, its check and its name
        Converted,
        Warned,
        Skipped,
        Failed,
        CopyProtected,
        Cancelled
    };
    // The list's columns, in order.
    enum Column : unsigned { FileColumn, ResultColumn, OutputColumn, ColumnCount };

    std::optional<sorvane::batch::Source> source;  // none: a folder that could not be read
    wxString name;    // the whole path, in the row's details, its tooltip and the CSV
    wxString result;  // its state, or what became of it
    wxString reason;  // why, where there is more to say
    wxString output;  // the file written, or to be (or, skipped, the one there already): its whole path
    State state = State::Listed;
    bool checked = false;  // its output was read back and proven
    wxString place;        // as the list shows it: under the folder it was added from, or its name alone
    wxString outputPlace;  // the output as the list shows it: under the destination folder

    // Did not convert, or converted with a warning: a person should see why.
    bool NeedsALook() const { return state == State::Failed || state == State::CopyProtected || state == State::Warned; }
    bool Converted() const { return state == State::Converted || state == State::Warned; }
    // A file is at its output: the one written, or the one a skipped file left alone.
    bool OutputThere() const { return Converted() || (state == State::Skipped && !output.empty()); }
    // Where it will go, not written yet: the list shows it greyed.
    bool OutputPlanned() const
    {
        return !output.empty() && (state == State::Listed || state == State::Waiting || state == State::Converting ||
                                   state == State::WaitingForAlbum);
    }
    // Its output at `file`, shown by its place under `destination`; where a
    // batch writes beside its sources (no destination), by its place in the
    // folder of its `input`.
    void SetOutput(const std::filesystem::path& file, const std::filesystem::path& destination,
                   const std::filesystem::path& input);
    // "結果（理由）"
    wxString Text() const;
    // What the list shows in a column.
    wxString ColumnText(unsigned column) const;

    // The batch's steps, each said in the row.
    // Planned as `entry` into `destination`, waiting its turn.
    void Wait(const sorvane::batch::Entry& entry, const std::filesystem::path& destination);
    void Start();
    void WaitForAlbum();
    // `verified`: the run read its outputs back and proved them.
    void Finish(const sorvane::batch::Entry& planned, const sorvane::batch::EntryResult& result, bool verified,
                const std::filesystem::path& destination);
    // Another path to the file of an earlier row (a link to it): not converted twice.
    void SameFileAsAbove();
};

// What parts a CSV line's fields in the language of the catalogs: ";" where
// numbers are written with a decimal comma, as spreadsheets there read them; else ",".
wxChar CsvSeparator();

// A row's state in a word, for a spreadsheet to sort and filter by.
wxString StateWord(BatchRow::State state);

class BatchRows {
public:
    // Files, and the OMA files under folders, each file once however it was
    // reached; a folder that cannot be read is a row of its own that says why.
    struct Added {
        std::size_t found = 0;  // the files given and the OMA files found under the folders
        std::size_t added = 0;  // of those, the ones not listed already
    };
    Added Add(const wxArrayString& paths);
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
    // The plan of `sources` into `destination` begun: each entry's row waits,
    // a row the planner passed over says why. Gives each entry's row.
    std::vector<std::size_t> Wait(const sorvane::batch::Plan& plan, const Sources& sources,
                                  const std::filesystem::path& destination);
    // Where the rows not converted yet would go by `plan` (of `sources`,
    // into `destination`), before anything is written; none without a plan.
    void Preview(const sorvane::batch::Plan* plan, const Sources& sources, const std::filesystem::path& destination);

    // The rows as CSV: the file, the result, the reason, the output written
    // (or there already), the state in a word and whether the output was
    // checked; a header line first; the fields parted as CsvSeparator says.
    wxString AsCsv() const;

private:
    std::vector<BatchRow> rows_;
    sorvane::batch::InputSet sourcesMet_;  // each file is listed once
};
