// The conversion as the windows see it: two paths as the file dialogs gave
// them, one result text to show.
#pragma once

#include <wx/string.h>

wxString ConvToWav(const wxString& inputPath, const wxString& outputPath);
