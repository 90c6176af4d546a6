// The list of a batch's rows, drawn from the rows as they come into view:
// thousands cost nothing to add, change or filter. The platform's own list (a
// tree view on GTK), which screen readers read row by row, cell by cell. It
// shows every row, or those that need a look alone; its items are numbered as
// the rows shown are.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/dataview.h>

#include "batch_rows.h"

class BatchList : public wxDataViewCtrl {
public:
    BatchList(wxWindow* parent, const BatchRows& rows);

    // The rows shown anew: every row, or those that need a look alone.
    // The same rows as before keep their selection and the focus (their texts
    // changing as a batch starts); others leave none selected.
    void ShowRows(bool needsALookOnly);
    // A row's change shown: drawn again, or the list filtered again where it
    // now shows or hides. True where the selection's text may have changed.
    bool RowChanged(std::size_t row);
    // The row an item shows, or none.
    const BatchRow* RowAt(long item) const;
    // The rows selected, in order.
    std::vector<std::size_t> SelectedRows() const;

    long GetItemCount() const;
    wxString GetItemText(long item, long column) const;
    // Drawn greyed (a file's output before it is written).
    bool ItemGreyed(long item, unsigned column) const;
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
    // Every column keeps its share of the list's width as the list grows or
    // shrinks: the shares of the widths as set or as a person dragged them to.
    void KeepColumnShares();
    // The list's width the columns' widths are shares of now; setting it says
    // the widths as they are were set for that width.
    int ColumnsSharedOut() const { return listWidth_; }
    void ColumnsSharedOut(int width);

private:
    class Model;
    bool Shows(const BatchRow& row) const { return !needsALookOnly_ || row.NeedsALook(); }

    const BatchRows& rows_;
    std::vector<std::size_t> shownRows_;  // each item's row
    bool needsALookOnly_ = false;
    wxObjectDataPtr<Model> model_;
    std::vector<int> ColumnWidths() const;
    std::vector<int> sharedWidths_;  // the columns' shares: these widths of `sharedWidth_`
    int sharedWidth_ = 0;
    std::vector<int> widthsSet_;  // as last set, for a list `listWidth_` wide
    int listWidth_ = 0;
};
