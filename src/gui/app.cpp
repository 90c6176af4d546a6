#include "app.h"

#include <wx/stdpaths.h>

#ifdef __WXMSW__
#include <windows.h>
#endif

#include "catalog.h"
#include "identity.h"
#include "main_frame.h"
#include "platform/platform_file.h"

const wxString APP_NAME = wxString::FromUTF8(sorvane::kAppName);
const wxString VERSION_NUMBER = wxString::FromUTF8(sorvane::kVersion);
const wxString COPYRIGHT_STR = L"© 2026 The Sorvane Authors";

bool App::OnInit()
{
    // Settings (the folders last used) in ~/.config/Sorvane.conf on Linux,
    // the registry on Windows.
    SetAppName(APP_NAME);
    SetVendorName(L"Sorvane");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    sorvane::platform::removeTemporaryFilesOnTermination();
    sorvane::texts::UseSystemLocale();
    sorvane::texts::LoadCatalog();
#ifdef __WXMSW__
    // Held while the program runs, so that its setup program can tell and
    // never half-replaces running files; the system closes it at exit.
    ::CreateMutexW(nullptr, FALSE, sorvane::kRunningMutex);
#endif
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    return true;
}
