#include "gui_test_support.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/stopwatch.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/filename.h>
#include <wx/uiaction.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>

#include "batch_win.h"
#include "run_time.h"
#endif

void Yield()
{
    // Handling one event can queue another, so a single pass might leave follow-up work undone.
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
    }
}

void PressButton(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->ProcessWindowEvent(event);
}

void PressEscape(wxWindow* window)
{
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    window->ProcessWindowEvent(escape);
}

void ClickWithMouse(wxWindow* control)
{
    wxUIActionSimulator mouse;
    // MouseClick acts wherever the pointer is, so the move comes first; the offset lands inside
    // the control's corner.
    mouse.MouseMove(control->GetScreenRect().GetPosition() + wxPoint(5, 5));
    mouse.MouseClick();
}

wxString SummaryShown(const BatchWin& batch)
{
    return wxString::FromUTF8(testsupport::withoutRunTime(batch.GetSummaryText().utf8_string()));
}

bool ClearOfTheEdges(const wxWindow* window, const wxWindow* control)
{
    // GetRect is relative to the parent, so `control` must be a direct child of `window`. A
    // 300x200 client area with a 10 pixel margin leaves 280x180 at (10,10), and touching that
    // boundary still passes.
    return wxRect(window->GetClientSize()).Deflate(window->FromDIP(10)).Contains(control->GetRect());
}

bool ShownAtItsOwnSize(wxWindow* window)
{
    GtkAllocation onScreen;
    gtk_widget_get_allocation(window->GetHandle(), &onScreen);
    // (A window manager's frame is outside what GTK allocates a window.)
    if (wxSize(onScreen.width, onScreen.height) != (window->IsTopLevel() ? window->GetClientSize() : window->GetSize()))
        return false;
    const wxRect client(window->GetClientSize());
    for (const wxWindow* child : window->GetChildren())
        if (child->IsShown() && !child->IsTopLevel() && !client.Contains(child->GetRect()))
            return false;
    return true;
}

bool UntilShownAtItsOwnSize::operator()(wxWindow* window)
{
    if (!started_) {
        started_ = true;
        since_ = wxGetLocalTimeMillis();
    }
    return ShownAtItsOwnSize(window) || wxGetLocalTimeMillis() - since_ > 5000;
}

int FileTypeOf(sorvane::OutputFormat format)
{
    const auto formats = sorvane::outputFormats();
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].format == format)
            return static_cast<int>(i);
    ADD_FAILURE() << "a format the table does not have";
    return -1;
}

wxString FolderShown(wxDialog* fileDialog)
{
    // GTK loads the folder it is given as it shows it: a moment may pass before it says which.
    wxString shown;
    wxStopWatch waited;
    do {
        gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(fileDialog->GetHandle()));
        shown = folder ? wxString::FromUTF8(folder) : wxString();
        g_free(folder);
        if (shown.empty())
            Yield();
    } while (shown.empty() && waited.Time() < 2000);
    return shown;
}

int AnswerFolderDialog::OnInvoked(wxDirDialog* dlg) const
{
    const wxString shown = FolderShown(dlg);
    if (openedIn_)
        *openedIn_ = shown;
    if (path_.empty())
        return wxID_CANCEL;
    // 開く pressed on the folder the dialog shows, as GTK takes it with nothing
    // selected: the toolkit takes the path from the dialog then. (No folder
    // is changed to: GTK's loading of another one would race the answer.)
    EXPECT_EQ(shown, path_) << "the folder to choose is not the one shown";
    gtk_dialog_response(GTK_DIALOG(dlg->GetHandle()), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(dlg->GetPath(), path_) << "the folder dialog did not take the path";
    return wxID_OK;
}

int ChooseFile::OnInvoked(wxFileDialog* dlg) const
{
    if (seen_) {
        seen_->message = dlg->GetMessage();
        seen_->wildcard = dlg->GetWildcard();
        seen_->proposedName = dlg->HasFlag(wxFD_MULTIPLE) ? wxString() : dlg->GetFilename();
        seen_->directory = dlg->GetDirectory();
        seen_->folderShown = FolderShown(dlg);
        seen_->style = dlg->GetWindowStyleFlag();
        seen_->filterIndex = dlg->GetFilterIndex();
    }
    if (answer_ != wxID_OK)
        return answer_;
    dlg->SetPath(path_);
    wxStopWatch waited;
    while (dlg->GetPath() != path_ && waited.Time() < 3000)
        Yield();
    EXPECT_EQ(dlg->GetPath(), path_) << "the file dialog did not take the path";
    // The type chosen after the name, as a person does: the dialog picks the
    // type of a name's extension by itself when the name is given.
    if (filterIndex_ >= 0) {
        dlg->SetFilterIndex(filterIndex_);
        Yield();
    }
#ifdef __WXGTK__
    if (typeFirst_) {
        // Then the name typed again over what the type made of it.
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg->GetHandle()), wxFileName(path_).GetFullName().utf8_str());
        waited.Start();
        while (dlg->GetPath() != path_ && waited.Time() < 3000)
            Yield();
        EXPECT_EQ(dlg->GetPath(), path_) << "the file dialog did not take the name typed";
    }
#endif
    return answer_;
}

void RunWhileModal(const std::function<void()>& dialogRun, const std::function<bool()>& whileOpen)
{
    wxTimer timer;
    bool done = false;
    bool timedOut = false;
    wxStopWatch elapsed;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (timedOut)
            return;
        // The limit still applies once `done` is set, which catches a dialog that ignores its
        // closing.
        if (elapsed.Time() > 10000) {
            timedOut = true;
            ADD_FAILURE() << (done ? "the dialog did not close" : "the checks did not finish") << " within 10 s";
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
            return;
        }
        if (!done)
            done = whileOpen();
    });
    timer.Start(20);
    dialogRun();
    timer.Stop();
    EXPECT_TRUE(done) << "the dialog closed before the checks were made";
}
