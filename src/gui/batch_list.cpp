/*
 * Shows the batch's rows, or a part of them, in a virtual wxDataViewCtrl. The model stores no
 * texts: it asks the list, whose RowAt() turns an item's position into an index into rows_ by way
 * of shownRows_. After a change in the rows, ShowRows() or RowChanged() brings shownRows_ and the
 * model back in step. Apart from that, ColumnsSharedOut() and KeepColumnShares() hold the columns'
 * proportions as the list's width changes.
 */
#include "batch_list.h"

#include <algorithm>
#include <cmath>

#include <wx/settings.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

// The list's texts, read from the rows as the list asks for them.
class BatchList::Model : public wxDataViewVirtualListModel {
public:
    explicit Model(const BatchList& list) : list_(list) {}
    unsigned GetColumnCount() const override { return BatchRow::ColumnCount; }
    wxString GetColumnType(unsigned) const override { return L"string"; }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override
    {
        value = list_.GetItemText(static_cast<long>(row), static_cast<long>(column));
    }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }  // nothing is edited in place
    // Where a file will go, before it is written, is greyed.
    bool GetAttrByRow(unsigned row, unsigned column, wxDataViewItemAttr& attr) const override
    {
        const BatchRow* shown = list_.RowAt(static_cast<long>(row));
        if (column != BatchRow::OutputColumn || !shown || !shown->OutputPlanned())
            return false;
        attr.SetColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
        return true;
    }

private:
    const BatchList& list_;
};

BatchList::BatchList(wxWindow* parent, const BatchRows& rows)
    : wxDataViewCtrl(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(640, 200)), wxDV_MULTIPLE),
      rows_(rows), model_(new Model(*this))
{
    AssociateModel(model_.get());
}

void BatchList::ShowRows(bool needsALookOnly)
{
    needsALookOnly_ = needsALookOnly;
    std::vector<std::size_t> shown;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (Shows(rows_[row]))
            shown.push_back(row);
    // With the same rows shown as before, their texts are only refreshed and the selection stays.
    // The count is compared too, so that a model out of step with shownRows_ is reset instead.
    if (shown == shownRows_ && static_cast<std::size_t>(GetItemCount()) == shown.size()) {
        for (unsigned item = 0; item < shown.size(); ++item)
            model_->RowChanged(item);
        return;
    }
    // Replaced before the reset, since the texts the control asks for from then on are looked up
    // through it.
    shownRows_ = std::move(shown);
    UnselectAll();  // what was selected may be another row now
    model_->Reset(static_cast<unsigned>(shownRows_.size()));
}

// Returns true when the row is selected, or when it has entered or left the list, as ShowRows()
// then clears the selection. A row hidden both before and after gives false. `row` counts in
// rows_, not in the items shown, and must be within it.
bool BatchList::RowChanged(std::size_t row)
{
    const auto shown = std::find(shownRows_.begin(), shownRows_.end(), row);
    if ((shown != shownRows_.end()) != Shows(rows_[row])) {
        ShowRows(needsALookOnly_);
        return true;
    }
    if (shown == shownRows_.end())
        return false;
    const long item = static_cast<long>(shown - shownRows_.begin());
    model_->RowChanged(static_cast<unsigned>(item));
    const std::vector<long> selected = SelectedItems();
    return std::find(selected.begin(), selected.end(), item) != selected.end();
}

// With shownRows_ {2, 5}, item 1 is rows_[5], while items -1 and 2 give null.
const BatchRow* BatchList::RowAt(long item) const
{
    if (item < 0 || static_cast<std::size_t>(item) >= shownRows_.size())
        return nullptr;
    return &rows_[shownRows_[static_cast<std::size_t>(item)]];
}

std::vector<std::size_t> BatchList::SelectedRows() const
{
    std::vector<std::size_t> selected;
    for (long item : SelectedItems())
        selected.push_back(shownRows_[static_cast<std::size_t>(item)]);
    return selected;
}

bool BatchList::ItemGreyed(long item, unsigned column) const
{
    wxDataViewItemAttr attr;
    return model_->GetAttrByRow(static_cast<unsigned>(item), column, attr) && attr.HasColour();
}

long BatchList::GetItemCount() const { return static_cast<long>(model_->GetCount()); }

wxString BatchList::GetItemText(long item, long column) const
{
    const BatchRow* row = RowAt(item);
    return row ? row->ColumnText(static_cast<unsigned>(column)) : wxString();
}

void BatchList::SelectItem(long item)
{
    const wxDataViewItem chosen = model_->GetItem(static_cast<unsigned>(item));
    UnselectAll();
    Select(chosen);
    SetCurrentItem(chosen);
    // The handlers of a selection change run here, before SelectItem() returns, so a selection
    // made by code is followed up like one made by hand.
    wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, this, chosen);
    ProcessWindowEvent(changed);
}

std::vector<long> BatchList::SelectedItems() const
{
    wxDataViewItemArray selected;
    GetSelections(selected);
    std::vector<long> items;
    for (const wxDataViewItem& item : selected)
        items.push_back(static_cast<long>(model_->GetRow(item)));
    // Put in rising order whatever order the control gives. As shownRows_ rises too,
    // SelectedRows() returns its indexes in the batch's order.
    std::sort(items.begin(), items.end());
    return items;
}

long BatchList::ItemAt(const wxPoint& point) const
{
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    HitTest(point, item, column);
    return item.IsOk() ? static_cast<long>(model_->GetRow(item)) : -1;
}

int BatchList::GetColumnWidth(unsigned column) const
{
#ifdef __WXGTK__
    // The width set or dragged to: GTK says what it has drawn only once it has laid the columns out again.
    const int fixed = gtk_tree_view_column_get_fixed_width(GTK_TREE_VIEW_COLUMN(GetColumn(column)->GetGtkHandle()));
    if (fixed > 0)
        return fixed;
#endif
    return GetColumn(column)->GetWidth();
}

void BatchList::SetColumnWidth(unsigned column, int width) { GetColumn(column)->SetWidth(width); }

void BatchList::AppendColumn(const wxString& title, unsigned column, int width)
{
    AppendTextColumn(title, column, wxDATAVIEW_CELL_INERT, width, wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE);
}

std::vector<int> BatchList::ColumnWidths() const
{
    std::vector<int> widths;
    for (unsigned column = 0; column < GetColumnCount(); ++column)
        widths.push_back(GetColumnWidth(column));
    return widths;
}

// Records a layout just made. sharedWidths_ and sharedWidth_ hold the proportions, while
// widthsSet_ and listWidth_ hold what was last applied, by which KeepColumnShares() tells a
// dragged column from a resized list.
void BatchList::ColumnsSharedOut(int width)
{
    sharedWidth_ = listWidth_ = width;
    sharedWidths_ = widthsSet_ = ColumnWidths();
}

void BatchList::KeepColumnShares()
{
    const int width = GetClientSize().x;
    // Without recorded shares there is nothing to scale, and sharedWidth_ is the divisor below, so
    // it must be above 0.
    if (width < FromDIP(100) || sharedWidth_ <= 0 || width == listWidth_)
        return;
    // Dragged since they were last shared out: the shares are the new widths'
    // of the width then. Else the shares stay as they were, exact however
    // often the list is made smaller and larger again.
    if (ColumnWidths() != widthsSet_) {
        sharedWidths_ = ColumnWidths();
        sharedWidth_ = listWidth_;
    }
    // Columns of 200 and 400 shared out at 600 become 150 and 300 at 450, and 200 and 400 again at
    // 600. None goes below 40 DIPs, so in a narrow list they can add up to more than its width.
    for (unsigned column = 0; column < sharedWidths_.size(); ++column)
        SetColumnWidth(column, std::max(FromDIP(40), int(std::lround(double(sharedWidths_[column]) * width / sharedWidth_))));
    // Read back, not kept as asked for: the next call compares with what ColumnWidths() reports,
    // and a width the control had adjusted would otherwise pass for a drag.
    widthsSet_ = ColumnWidths();
    listWidth_ = width;
}

wxRect BatchList::ItemRect(long item) const { return GetItemRect(model_->GetItem(static_cast<unsigned>(item))); }
