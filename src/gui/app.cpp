#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/filename.h>
#include <wx/stdpaths.h>

#ifdef __WXMSW__
#include <windows.h>
#endif

#include "translate.h"
#include "identity.h"
#include "main_frame.h"
#include "platform/platform_file.h"
#include "toolkit_catalogs.h"

const wxString APP_NAME = wxString::FromUTF8(sorvane::kAppName);
const wxString VERSION_NUMBER = wxString::FromUTF8(sorvane::kVersion);
const wxString COPYRIGHT_STR = L"© 2026 The Sorvane Authors";

bool AnswerOnTerminal(const char* argument)
{
    const std::string asked = argument;
    if (asked != "--help" && asked != "--version")
        return false;
    sorvane::texts::UseSystemLocale();
    sorvane::texts::LoadCatalog();
    const wxString text = asked == "--version"
                              ? APP_NAME + " " + VERSION_NUMBER
                              : translate("使い方: sorvane [ファイルかフォルダー...]\n"
                                          "OMA ファイルを WAV・FLAC・Apple Lossless・AAC・MP3・Opus のファイルに変換するウィンドウを\n"
                                          "開きます。ファイルを 1 つ渡すと変換元にし、いくつか、またはフォルダーを渡すと\n"
                                          "「まとめて変換」で開きます。コマンドラインで変換するには sorvane-cli を使います。");
    std::fputs((text + "\n").utf8_str(), stdout);
    std::fflush(stdout);
    return true;
}

bool App::OnInit()
{
    // Settings (the folders last used) in ~/.config/Sorvane.conf on Linux,
    // the registry on Windows.
    SetAppName(APP_NAME);
    SetVendorName(L"Sorvane");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    sorvane::platform::removeTemporaryFilesOnTermination();
    sorvane::texts::UseSystemLocale();
    LoadCatalogs();
#ifdef __WXMSW__
    // Held while the program runs, so that its setup program can tell and
    // never half-replaces running files; the system closes it at exit.
    ::CreateMutexW(nullptr, FALSE, sorvane::kRunningMutex);
#endif
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    // Files given to the program (a file manager's "Open with", `sorvane FILE.oma`)
    // are taken as dropped ones, once the window is up.
    // What is not there (a mistyped name, an option of another program) is passed over.
    wxArrayString paths;
    for (int i = 1; i < argc; ++i)
        if (wxFileName::Exists(argv[i]))
            paths.push_back(argv[i]);
    if (!paths.empty())
        frame->CallAfter([frame, paths] { frame->TakeDroppedFiles(paths); });
    return true;
}
