#include "open_folder.h"

#include <wx/utils.h>

std::function<void(const wxString& folder)> OpenFolder = [](const wxString& folder) {
    wxLaunchDefaultApplication(folder);
};
