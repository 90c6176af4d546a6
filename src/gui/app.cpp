#include "app.h"

#include "main_frame.h"

const wxString APP_NAME = L"Sorvane";
const wxString VERSION_NUMBER = "0.1";
const wxString COPYRIGHT_STR = L"© 2026 The Sorvane Authors";

bool App::OnInit()
{
    MainFrame* frame = new MainFrame();
    frame->Show(true);
    return true;
}
