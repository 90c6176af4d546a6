// What a screen reader says of a control. GTK guesses a control's name from
// whatever text is near it, and reads nothing for a bar or a field without a
// label of its own: each control is named here, from the label a person sees
// beside it where there is one, tied to it both ways.
#pragma once

#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/window.h>

// `label` (a text or a check box before `control`) names `control`; on GTK the
// label's mnemonic moves the focus to it too.
void LabelControl(wxWindow* label, wxWindow* control);  // named without the mnemonic

// For a control with no visible label of its own.
void NameControl(wxWindow* control, const wxString& name);

// What is read after the name: which field a 参照 button fills, or a result.
void DescribeControl(wxWindow* control, const wxString& description);

// A label as it is said: without its mnemonic, "(&A)" and all.
wxString WithoutMnemonic(const wxString& label);

// Once a window's controls are made: every button and check box named by its
// label without its mnemonic ("ファイルを追加", where GTK would read the "(A)"
// shown after it).
void FinishAccessibleNames(wxWindow* window);

// A text that labels no control: a note, a summary, a result. The toolkit
// takes every other text on GTK for the label of the next control that takes
// the focus, which a screen reader then reads as that control's name.
class NoteText : public wxStaticText {
public:
    using wxStaticText::wxStaticText;

protected:
#ifdef __WXGTK__
    bool GTKWidgetNeedsMnemonic() const override { return false; }
#endif
};

// `label` with a mnemonic for `key`: the key's letter underlined where the
// label has it (say "&Add Files"), else "(&A)" after it, as Japanese and
// Chinese labels show theirs. A label that has one already is kept.
wxString WithMnemonic(const wxString& label, wxChar key);

// A line that tells how a run goes: a screen reader reads it as the window's status.
void MarkAsStatus(wxWindow* text);

// A translated text of the first windows with a mnemonic in the languages of
// the catalogs; as written (the Japanese), it is shown exactly so, without one.
wxString MnemonicWhenTranslated(const wxString& text, wxChar key);
