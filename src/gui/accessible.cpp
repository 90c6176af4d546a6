/*
 * Gives controls the names, descriptions and roles a screen reader reads, and places mnemonics in
 * their labels. On GTK the texts go to the widget's ATK object; in other builds with
 * wxUSE_ACCESSIBILITY they go to a NamedAccessible attached to the window at first use; elsewhere
 * naming does nothing. FinishAccessibleNames() walks a window whose controls are made, first
 * moving mnemonics within Latin labels, then naming buttons and check boxes from the labels that
 * result.
 */
#include "accessible.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/regex.h>
#include <wx/stattext.h>

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "catalog.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#elif wxUSE_ACCESSIBILITY
#include <wx/access.h>
#endif

namespace {

#ifdef __WXGTK__

// The GTK widget a screen reader is shown for `window`: a list's tree view
// rather than the scrolled window round it.
GtkWidget* WidgetOf(wxWindow* window)
{
    if (auto* list = dynamic_cast<wxDataViewCtrl*>(window))
        return list->GtkGetTreeView();
    return window->GetHandle();
}

AtkObject* AccessibleOf(wxWindow* window)
{
    GtkWidget* widget = WidgetOf(window);
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

#elif wxUSE_ACCESSIBILITY

// The name and description Windows' accessibility asks for; the rest as the control has it.
class NamedAccessible : public wxWindowAccessible {
public:
    NamedAccessible(wxWindow* window, wxString name, wxString description)
        : wxWindowAccessible(window), name_(std::move(name)), description_(std::move(description))
    {
    }
    void SetName(const wxString& name) { name_ = name; }
    void SetDescription(const wxString& description) { description_ = description; }
    wxAccStatus GetName(int child, wxString* name) override
    {
        // The stored text stands for the control itself only: a child element, or a name still
        // empty, gets the base class's answer.
        if (child != wxACC_SELF || name_.empty())
            return wxWindowAccessible::GetName(child, name);
        *name = name_;
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int child, wxString* description) override
    {
        if (child != wxACC_SELF || description_.empty())
            return wxWindowAccessible::GetDescription(child, description);
        *description = description_;
        return wxACC_OK;
    }

private:
    wxString name_;
    wxString description_;
};

// Makes the window's NamedAccessible at first use, with empty texts, and finds the same one again
// later, so that a name and a description set by separate calls end up in one object.
NamedAccessible* AccessibleOf(wxWindow* window)
{
    if (auto* named = dynamic_cast<NamedAccessible*>(window->GetAccessible()))
        return named;
    auto* named = new NamedAccessible(window, wxString(), wxString());
    window->SetAccessible(named);  // owns it
    return named;
}

#endif

}  // namespace

void LabelControl(wxWindow* label, wxWindow* control)
{
    NameControl(control, WithoutMnemonic(label->GetLabel()));
#ifdef __WXGTK__
    AtkObject* labelObject = AccessibleOf(label);
    AtkObject* controlObject = AccessibleOf(control);
    if (labelObject && controlObject) {
        // ATK keeps a relation on the object it is added to only, so each side is given its own
        // half.
        atk_object_add_relationship(controlObject, ATK_RELATION_LABELLED_BY, labelObject);
        atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, controlObject);
    }
    // Only a real GtkLabel can point its mnemonic at another widget; a check box used as a label
    // fails this test and keeps its mnemonic for itself.
    if (GTK_IS_LABEL(label->GetHandle()))
        gtk_label_set_mnemonic_widget(GTK_LABEL(label->GetHandle()), WidgetOf(control));
#endif
}

void NameControl(wxWindow* control, const wxString& name)
{
#ifdef __WXGTK__
    if (AtkObject* object = AccessibleOf(control))
        atk_object_set_name(object, name.utf8_str());
#elif wxUSE_ACCESSIBILITY
    AccessibleOf(control)->SetName(name);
#else
    (void)control;
    (void)name;
#endif
}

void DescribeControl(wxWindow* control, const wxString& description)
{
#ifdef __WXGTK__
    if (AtkObject* object = AccessibleOf(control))
        atk_object_set_description(object, description.utf8_str());
#elif wxUSE_ACCESSIBILITY
    AccessibleOf(control)->SetDescription(description);
#else
    (void)control;
    (void)description;
#endif
}

wxString WithMnemonic(const wxString& label, wxChar key)
{
    if (label.Find('&') != wxNOT_FOUND)
        return label;
    // Case is ignored only to find the place; the ampersand goes into the label as written, before
    // the first match. Key 'f' turns "Add Files" into "Add &Files".
    const wxString lower = label.Lower();
    const int at = lower.Find(wxString(key).Lower());
    if (at != wxNOT_FOUND)
        return label.Left(static_cast<size_t>(at)) + L"&" + label.Mid(static_cast<size_t>(at));
    // A label ending in "…" keeps it last: "一覧を保存(&S)…".
    if (label.EndsWith(L"…"))
        return label.Left(label.length() - 1) + L"(&" + wxString(key).Upper() + L")…";
    return label + L"(&" + wxString(key).Upper() + L")";
}

wxString WithoutMnemonic(const wxString& label)
{
    // The bracketed form has to go whole, and first: RemoveMnemonics() alone would drop just the
    // ampersand and leave "(S)" to be read out. "保存(&S)…" becomes "保存…", and "&Add" becomes "Add".
    wxString said = label;
    static const wxRegEx kBracketed(L"\\(&[^)]\\)");
    kBracketed.ReplaceAll(&said, wxString());
    return wxControl::RemoveMnemonics(said);
}

namespace {

// Latin means here that no character is at or above 0x2E80: accented letters, digits and "…"
// (U+2026) pass, kana and kanji do not, and an empty text passes.
bool WrittenInLatinLetters(const wxString& text)
{
    return std::none_of(text.begin(), text.end(), [](wxUniChar c) { return c.GetValue() >= 0x2E80; });
}

// The labels of a window with a mnemonic written after them, "(&B)", as
// Japanese, Chinese and Korean labels show theirs: in a language written in
// Latin letters each takes one of its own letters instead (GTK's and
// Windows' way), one no other control of the window has taken.
void PlaceMnemonicsInLatinLabels(wxWindow* window)
{
    std::vector<wxWindow*> labelled;
    for (wxWindow* child : window->GetChildren())
        if (dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxStaticText*>(child))
            labelled.push_back(child);
    static const wxRegEx kAfter(L"\\(&(.)\\)(…?)$");
    std::set<wxUniChar> taken;
    // Letters already marked inside a label are reserved before any label is changed, so that an
    // earlier control cannot take the letter of a later one. They are kept in upper case, as are
    // the lookups below, since a mnemonic ignores case.
    for (wxWindow* control : labelled) {
        const wxString label = control->GetLabel();
        const int at = label.Find('&');
        if (at != wxNOT_FOUND && static_cast<size_t>(at) + 1 < label.length() && !kAfter.Matches(label))
            taken.insert(wxToupper(label[static_cast<size_t>(at) + 1]));
    }
    for (wxWindow* control : labelled) {
        wxString label = control->GetLabel();
        if (!kAfter.Matches(label))
            continue;
        wxString text = label;
        // Group 2 is the optional "…", which stays: "Open(&O)…" becomes "Open…".
        kAfter.Replace(&text, L"\\2");
        if (!WrittenInLatinLetters(text))
            continue;
        // The first letter of a word first, then any letter.
        std::optional<size_t> chosen;
        // With "Save As" and S taken, the first pass skips the S, finds A at 5 after the space,
        // and the label becomes "Save &As". The second pass, over the letters inside words too,
        // runs only when no word start is free.
        for (int pass = 0; pass < 2 && !chosen; ++pass)
            for (size_t i = 0; i < text.length() && !chosen; ++i) {
                const wxUniChar c = text[i];
                const bool wordStart = i == 0 || !wxIsalpha(text[i - 1]);
                if (wxIsalpha(c) && (pass == 1 || wordStart) && !taken.count(wxToupper(c)))
                    chosen = i;
            }
        if (!chosen)
            continue;  // every letter taken: it keeps the key written after it
        taken.insert(wxToupper(text[*chosen]));
        control->SetLabel(text.Left(*chosen) + L"&" + text.Mid(*chosen));
    }
}

}  // namespace

void FinishAccessibleNames(wxWindow* window)
{
    // This comes before the naming below because the names are taken from the labels as they stand
    // then. The walk also reaches dialogs that are children of the window, and each of them is a
    // top level with its own set of taken letters.
    if (window->IsTopLevel())
        PlaceMnemonicsInLatinLabels(window);
    for (wxWindow* child : window->GetChildren()) {
        if (dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
            // A name given earlier to a button or check box with an ampersand in its label is
            // overwritten here, so a special name for one has to be set after this walk.
            if (child->GetLabel().Find('&') != wxNOT_FOUND)
                NameControl(child, WithoutMnemonic(child->GetLabel()));
        }
        FinishAccessibleNames(child);
    }
}

wxString MnemonicWhenTranslated(const wxString& text, wxChar key)
{
    return sorvane::texts::LoadedLanguage().empty() ? text : WithMnemonic(text, key);
}

void MarkAsStatus(wxWindow* text)
{
#ifdef __WXGTK__
    if (AtkObject* object = AccessibleOf(text))
        atk_object_set_role(object, ATK_ROLE_STATUSBAR);
#else
    (void)text;  // Windows' accessibility has no such role for a text
#endif
}
