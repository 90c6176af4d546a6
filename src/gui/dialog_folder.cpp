/*
 * Checks the candidates in order, skipping empty names and folders that no longer exist.
 */
#include "dialog_folder.h"

#include <wx/filefn.h>
#include <wx/utils.h>

wxString FolderToOpenIn(std::initializer_list<wxString> candidates)
{
    for (const wxString& folder : candidates)
        if (!folder.empty() && wxDirExists(folder))
            return folder;
    return wxGetHomeDir();
}
