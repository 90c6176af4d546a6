#include "open_folder.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "translate.h"

std::function<bool(const wxString& folder)> OpenFolder = [](const wxString& folder) {
#ifdef __WXGTK__
    // The toolkit's own call starts xdg-open and reports success before it
    // has looked for a file manager; GTK's asks the desktop and knows.
    gchar* uri = g_filename_to_uri(folder.fn_str(), nullptr, nullptr);
    if (!uri)
        return false;
    const gboolean shown = gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, nullptr);
    g_free(uri);
    return shown != FALSE;
#else
    return wxLaunchDefaultApplication(folder);
#endif
};

void ShowFolder(wxWindow* parent, const wxString& folder)
{
    if (OpenFolder(folder))
        return;
    wxMessageDialog(parent, translate("フォルダーを開けませんでした（開くアプリがないようです）。フォルダーの場所:\n%s", {folder}),
                    translate("フォルダーを開く"), wxOK | wxICON_INFORMATION)
        .ShowModal();
}
