/*
 * Turns what happens to a batch into the text and state of its rows, and hands the rows' files to
 * the planner. Add fills the list, and ToConvert copies out the sources with the row each came
 * from. A plan made from that copy comes back, with the same copy, through Preview or Wait. Wait
 * gives the row of each plan entry, by which the window then calls Start, WaitForAlbum and Finish.
 * Rows are known by position between these steps, so none may be taken off while such numbers are
 * in use.
 */
#include "batch_rows.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "batch/batch_texts.h"
#include "conv_to_wav_text.h"
#include "texts/result_texts.h"
#include "translate.h"

namespace {

// "a/01.oma と同じ名前のため、名前を 01 (2).wav にしました" for an output numbered after another source's; else nothing.
wxString NumberedNameNote(const std::optional<std::filesystem::path>& clashesWith, const std::filesystem::path& output)
{
    if (!clashesWith)
        return wxString();
    return wxString::FromUTF8(sorvane::batch::numberedNameText(FromNative(*clashesWith).utf8_string(),
                                                               FromNative(output.filename()).utf8_string(),
                                                               sorvane::texts::catalogTranslate));
}

// A CSV field: quoted where it holds the separator, a quote or a line break, its quotes doubled.
wxString CsvField(wxString text, wxChar separator)
{
    // Only the separator in use counts: with ";" a field such as "4,2" stays unquoted.
    if (text.find_first_of(wxString(separator) + L"\"\r\n") == wxString::npos)
        return text;
    // Doubled before the outer quotes go on, or those would be doubled too: a"b becomes "a""b".
    text.Replace(L"\"", L"\"\"");
    return L"\"" + text + L"\"";
}

}  // namespace

wxString BatchRow::Text() const
{
    return wxString::FromUTF8(sorvane::resultLine(result.utf8_string(), {reason.utf8_string()}, {}, sorvane::texts::catalogTranslate));
}

wxString BatchRow::ColumnText(unsigned column) const
{
    // A number that is no column falls through to the empty text at the end.
    switch (static_cast<Column>(column)) {
    case FileColumn: return place;
    case ResultColumn: return Text();
    // A failed or cancelled row may still hold an output path, but its cell stays blank.
    case OutputColumn: return OutputThere() || OutputPlanned() ? outputPlace : wxString();
    case ColumnCount: break;
    }
    return wxString();
}

void BatchRow::SetOutput(const std::filesystem::path& file, const std::filesystem::path& destination,
                         const std::filesystem::path& input)
{
    output = FromNative(file);
    // Worked out from the paths' text alone, so the file need not exist yet. "/out/A/01.wav" under
    // "/out" gives "A/01.wav"; under "/other" it gives "../out/A/01.wav", which counts as outside
    // and shows the whole path.
    const std::filesystem::path under = file.lexically_relative(destination.empty() ? input.parent_path() : destination);
    // The result is empty where the paths have no common root, such as two drives, so that is
    // tested before its first part is read.
    const bool inside = !under.empty() && *under.begin() != "..";
    outputPlace = inside ? FromNative(under) : output;
}

void BatchRow::Wait(const sorvane::batch::Entry& entry, const std::filesystem::path& destination)
{
    result = translate("待機中");
    state = State::Waiting;
    // The row may have been converted and checked in an earlier batch, as ToConvert gives such
    // rows again.
    checked = false;
    SetOutput(entry.output, destination, entry.input);
    reason = NumberedNameNote(entry.clashesWith, entry.output);
}

void BatchRow::Start()
{
    result = translate("変換中");
    state = State::Converting;
}

void BatchRow::WaitForAlbum()
{
    result = translate("変換済み（アルバムのほかの曲を待っています）");
    // The window looks for this state when the file ends, so as not to count it as done a second
    // time.
    state = State::WaitingForAlbum;
}

void BatchRow::Finish(const sorvane::batch::Entry& planned, const sorvane::batch::EntryResult& done, bool verified,
                      const std::filesystem::path& destination)
{
    using Kind = sorvane::batch::EntryResult::Kind;
    // Its output is where it went, which a name settled as the batch ran may
    // have changed; the note of a numbered name stays with whatever the file came to.
    SetOutput(done.output, destination, planned.input);
    reason = wxString::FromUTF8(sorvane::reasonsText(
        sorvane::batch::entryReasons(planned, done, [](const std::filesystem::path& path) { return FromNative(path).utf8_string(); },
                                     sorvane::texts::catalogTranslate),
        sorvane::texts::catalogTranslate));
    using sorvane::ConvOutcome;
    // Kinds other than Converted leave `checked` as Wait set it: false.
    switch (done.kind) {
    case Kind::SkippedExisting:
        result = translate("保存先に同じ名前のファイルがあります");
        state = State::Skipped;
        break;
    case Kind::Converted: {
        const sorvane::ConvResult& converted = done.result;
        result = translate(std::string(sorvane::resultText(converted.outcome)).c_str());
        // The order matters: a cancelled file is also not Done, so the particular cases come
        // before the general failure, and a warning is looked for only in a file that is Done.
        state = converted.outcome == ConvOutcome::Cancelled                ? State::Cancelled
                : converted.detail == sorvane::ConvDetail::CopyProtected ? State::CopyProtected
                : converted.outcome != ConvOutcome::Done                 ? State::Failed
                : converted.convertedWithAWarning()                      ? State::Warned
                                                                         : State::Converted;
        // Converted() reads the state set just above. `verified` is said of the whole run, so a
        // file that failed in it must not count as checked.
        checked = verified && Converted();
        break;
    }
    case Kind::NotStarted:
        result = translate("変換しませんでした（中止しました）");
        state = State::Cancelled;
        break;
    }
}

// The values follow the order of BatchRow's fields, so a field added there must be added here in
// the same place. The output is left empty, which keeps OutputThere false though the state is
// Skipped.
void BatchRow::SameFileAsAbove()
{
    *this = {source, name, translate("上の行と同じファイルです"), wxString(), wxString(), State::Skipped, false, place, wxString()};
}

wxString StateWord(BatchRow::State state)
{
    switch (state) {
    // A row no batch has taken up has no word, so its CSV cell is empty.
    case BatchRow::State::Listed: break;
    case BatchRow::State::Waiting: return translate("待機中");
    case BatchRow::State::Converting: return translate("変換中");
    case BatchRow::State::WaitingForAlbum: return translate("待機中");
    case BatchRow::State::Converted: return translate("変換しました");
    case BatchRow::State::Warned: return translate("警告つきで変換しました");
    case BatchRow::State::Skipped: return translate("省略しました");
    case BatchRow::State::Failed: return translate("失敗しました");
    case BatchRow::State::CopyProtected: return translate("著作権保護");
    case BatchRow::State::Cancelled: return translate("中止しました");
    }
    return wxString();
}

BatchRows::Added BatchRows::Add(const wxArrayString& paths)
{
    Added counted;
    for (const wxString& path : paths) {
        const std::filesystem::path native = NativePath(path);
        std::error_code error;
        sorvane::batch::FolderContents added;
        // With an error code nothing is thrown: a path that cannot be examined counts as no folder
        // and is listed as a file.
        if (std::filesystem::is_directory(native, error))
            added = sorvane::batch::omaFilesUnder(native);
        else
            added.files.push_back({native, {}});
        // Counted before repeats are dropped: a folder of three files, one already listed, gives
        // found 3 and added 2.
        counted.found += added.files.size();
        for (const auto& source : added.files)
            if (sourcesMet_.insert(source.file)) {  // listed once, by itself or through another folder
                rows_.push_back({source, FromNative(source.file), wxString(), wxString(), wxString(), BatchRow::State::Listed,
                                 false, FromNative(source.subfolder / source.file.filename()), wxString()});
                ++counted.added;
            }
        // What could not be read is said, not silently left out.
        for (const auto& skipped : added.skipped) {
            const std::filesystem::path under = skipped.folder.lexically_relative(native);
            // Having no source keeps this row out of ToConvert, and Failed keeps it in view when
            // the list is filtered.
            rows_.push_back({std::nullopt, FromNative(skipped.folder), SkippedFolderText(skipped.error), wxString(), wxString(),
                             BatchRow::State::Failed, false, FromNative(under.empty() || *under.begin() == ".." ? skipped.folder : under),
                             wxString()});
        }
    }
    return counted;
}

void BatchRows::Remove(const std::vector<std::size_t>& removed)
{
    // Marked first and taken off afterwards, so the numbers all mean the old positions and a
    // repeated one does no harm. Each must be below size().
    std::vector<bool> gone(rows_.size(), false);
    for (std::size_t row : removed)
        gone[row] = true;
    std::vector<BatchRow> kept;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (!gone[row])
            kept.push_back(std::move(rows_[row]));
    rows_ = std::move(kept);
    // Built again from the rows kept, so that a file taken off can be added again.
    sourcesMet_ = {};
    for (const BatchRow& row : rows_)
        if (row.source)
            sourcesMet_.insert(row.source->file);
}

void BatchRows::Clear()
{
    rows_.clear();
    sourcesMet_ = {};
}

BatchRows::Sources BatchRows::ToConvert() const
{
    // The two lists run side by side: a file, an unreadable folder and a file give rows {0, 2}.
    // The state is not looked at.
    Sources planned;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (rows_[row].source) {
            planned.sources.push_back(*rows_[row].source);
            planned.rows.push_back(row);
        }
    return planned;
}

void BatchRows::Preview(const sorvane::batch::Plan* plan, const Sources& planned, const std::filesystem::path& destination)
{
    // Cleared first, so a row the new plan has no entry for does not keep an old output. Rows
    // already through a batch keep theirs.
    for (BatchRow& row : rows_)
        if (row.state == BatchRow::State::Listed)
            row.output = row.outputPlace = wxString();
    if (!plan)
        return;
    // An entry's source is a position in `planned`, not in the list: with rows {0, 2}, source 1 is
    // row 2.
    for (const sorvane::batch::Entry& entry : plan->entries)
        if (BatchRow& row = rows_[planned.rows[entry.source]]; row.state == BatchRow::State::Listed)
            row.SetOutput(entry.output, destination, entry.input);
}

std::vector<std::size_t> BatchRows::Wait(const sorvane::batch::Plan& plan, const Sources& planned,
                                         const std::filesystem::path& destination)
{
    // The planner gives each file once: its entries say which of the sources given they are.
    std::vector<bool> rowPlanned(rows_.size(), false);
    std::vector<std::size_t> entryRows;
    for (const sorvane::batch::Entry& entry : plan.entries) {
        entryRows.push_back(planned.rows[entry.source]);
        rowPlanned[entryRows.back()] = true;
    }
    // With planned rows {0, 2, 3} and entries for sources 0 and 2, the entries' rows are {0, 3}
    // and row 2 is marked as a repeat.
    for (std::size_t row : planned.rows)
        if (!rowPlanned[row])
            rows_[row].SameFileAsAbove();
    for (std::size_t entry = 0; entry < entryRows.size(); ++entry)
        rows_[entryRows[entry]].Wait(plan.entries[entry], destination);
    return entryRows;
}

// The translation of "%s.%s" serves as the sign of the language's decimal mark; a catalog without
// one gives ",".
wxChar CsvSeparator()
{
    // Where a language writes "4,2", spreadsheets (Excel among them) part the fields by ";".
    return translate("%s.%s") == L"%s,%s" ? L';' : L',';
}

wxString BatchRows::AsCsv() const
{
    wxString csv;
    const wxChar separator = CsvSeparator();
    // Empty fields still get their separator, so the columns stay in line.
    auto line = [&csv, separator](std::initializer_list<wxString> fields) {
        bool first = true;
        for (const wxString& field : fields) {
            csv += (first ? wxString() : wxString(separator)) + CsvField(field, separator);
            first = false;
        }
        csv += L"\r\n";
    };
    line({translate("ファイル"), translate("結果"), translate("理由"), translate("保存先"), translate("状態"), translate("確認")});
    // The fields must match the header in order and number. An output only planned is left out, as
    // no file is there yet.
    for (const BatchRow& row : rows_)
        line({row.name, row.result, row.reason, row.OutputThere() ? row.output : wxString(), StateWord(row.state),
              row.checked ? translate("確認済み") : wxString()});
    return csv;
}
