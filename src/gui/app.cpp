#include "app.h"

#include "identity.h"
#include "main_frame.h"
#include "platform_file.h"

const wxString APP_NAME = wxString::FromUTF8(sorvane::kAppName);
const wxString VERSION_NUMBER = wxString::FromUTF8(sorvane::kVersion);
const wxString COPYRIGHT_STR = L"© 2026 The Sorvane Authors";

bool App::OnInit()
{
    sorvane::platform::removeTemporaryFilesOnTermination();
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    return true;
}
