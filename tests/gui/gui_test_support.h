// Helpers for driving the real windows in tests: scripted file dialogs that
// fail the test instead of opening for real, and a way to run a modal dialog
// with checks made while it is on screen.
#pragma once

#include <functional>

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <gtest/gtest.h>

#include "output/formats.h"

class BatchWin;

// A dialog that no expectation accounts for fails the test and is answered
// with Cancel; without this it would open for real and the run would hang.
class TestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS TestModalHook
#include <wx/testing.h>

class TestModalHook : public wxTestingModalHook {
public:
    TestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}

protected:
    int Enter(wxDialog* dlg) override
    {
        const int result = wxTestingModalHook::Enter(dlg);
        if (result == kShowForReal)
            return wxID_NONE;  // shown as it would be, for the test to watch (see LetShow)
        return result == wxID_NONE ? wxID_CANCEL : result;
    }

public:
    static constexpr int kShowForReal = wxID_HIGHEST + 900;
    void ReportFailure(const wxString& message) override { ADD_FAILURE() << message.utf8_str(); }
};

// The save dialog's file type of a format: its place in the formats table.
int FileTypeOf(sorvane::OutputFormat format);

// What the program asked of a file dialog.
struct SeenFileDialog {
    wxString message;
    wxString wildcard;
    wxString proposedName;
    wxString directory;  // where the dialog opens
    wxString folderShown;  // the folder GTK shows: empty for its Recent view
    long style = 0;
    int filterIndex = -1;  // the file type it opens on
};

// Answers a file dialog with `path` (or cancels it) and records what the
// dialog was opened with. On GTK the chosen path reaches GetPath() only once
// pending events have been handled, so this waits for it.
class ChooseFile : public wxExpectModalBase<wxFileDialog, ChooseFile> {
public:
    explicit ChooseFile(const wxString& path, SeenFileDialog* seen = nullptr, int answer = wxID_OK)
        : path_(path), seen_(seen), answer_(answer)
    {
    }
    static ChooseFile Cancel(SeenFileDialog* seen = nullptr) { return ChooseFile(wxString(), seen, wxID_CANCEL); }
    // The file type chosen in the dialog (its filter's index) as well as the path.
    ChooseFile& WithFileType(sorvane::OutputFormat format)
    {
        filterIndex_ = FileTypeOf(format);
        return *this;
    }
    // The type chosen, then the name typed over what the type made of it.
    ChooseFile& WithFileTypeBeforeTheName(sorvane::OutputFormat format)
    {
        filterIndex_ = FileTypeOf(format);
        typeFirst_ = true;
        return *this;
    }

protected:
    int OnInvoked(wxFileDialog* dlg) const override;

private:
    wxString path_;
    SeenFileDialog* seen_;
    int answer_;
    int filterIndex_ = -1;
    bool typeFirst_ = false;
};

// Answers a folder dialog with 開く on `path`, the folder it shows (none:
// Cancel), and records the folder it opened in as GTK shows it (empty for
// GTK's Recent view, where no folder can be chosen).
class AnswerFolderDialog : public wxExpectModalBase<wxDirDialog, AnswerFolderDialog> {
public:
    AnswerFolderDialog(const wxString& path, wxString* openedIn) : path_(path), openedIn_(openedIn) {}

protected:
    int OnInvoked(wxDirDialog* dlg) const override;

private:
    wxString path_;
    wxString* openedIn_;
};

// The folder a GTK file dialog shows: empty for its Recent view.
wxString FolderShown(wxDialog* fileDialog);

// Answers a message dialog with `answer`, and keeps what it said.
class AnswerMessage : public wxExpectModalBase<wxMessageDialog, AnswerMessage> {
public:
    explicit AnswerMessage(int answer, wxString* said = nullptr) : answer_(answer), said_(said) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override
    {
        if (said_)
            *said_ = dlg->GetMessage();
        return answer_;
    }

private:
    int answer_;
    wxString* said_;
};

// Lets the next dialog be shown for real, for a test that watches and closes
// it itself (see RunWhileModal), after expectations that answered others.
class LetShow : public wxExpectModalBase<wxDialog, LetShow> {
protected:
    int OnInvoked(wxDialog*) const override { return TestModalHook::kShowForReal; }
};

// Whether `control` keeps at least the platform's dialog margin (10 pixels at
// 96 DPI, or more) from every edge of `window`'s client area.
bool ClearOfTheEdges(const wxWindow* window, const wxWindow* control);

// Runs `dialogRun`, which shows a modal dialog and returns when it has
// closed. `whileOpen` is called from a timer during the modal run until it
// returns true; it makes its checks and usually closes the dialog. A dialog
// still open after 10 s fails the test and is ended, so nothing hangs.
void RunWhileModal(const std::function<void()>& dialogRun, const std::function<bool()>& whileOpen);

// Lets the toolkit handle what is pending, idle events included.
void Yield();

// Whether a window that has changed its size shows on screen at the size it
// asked for, every shown control inside it. Until the display server answers
// a resize, the toolkit may lay the window out once more at its earlier size
// (the answer to an earlier request arriving late, on a busy machine).
bool ShownAtItsOwnSize(wxWindow* window);

// For checks made from a timer: true once `window` shows at its own size, or
// once it has had a few seconds to, so that the checks then say what is wrong.
class UntilShownAtItsOwnSize {
public:
    bool operator()(wxWindow* window);

private:
    bool started_ = false;
    wxLongLong since_ = 0;
};

// A batch window's summary as said (before it is broken into lines),
// without the run's time and pace at its end, which no test can know.
wxString SummaryShown(const BatchWin& batch);

// Input as the user gives it: a button press sent to `window`'s child `id`;
// Escape as the toolkit's key hook sees it (real key presses depend on focus,
// which Xvfb without a window manager does not give reliably); a real mouse
// click on `control`.
void PressButton(wxWindow* window, int id);
void PressEscape(wxWindow* window);
void ClickWithMouse(wxWindow* control);

// The top-level window of type T that is open now, or null.
template <class T>
T* FindOpenWindow()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (T* found = dynamic_cast<T*>(window); found && found->IsShown())
            return found;
    return nullptr;
}
