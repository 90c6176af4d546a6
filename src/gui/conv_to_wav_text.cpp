#include "conv_to_wav_text.h"

#include <filesystem>
#include <string>

#include <wx/filename.h>

#include "conv_to_wav.h"

namespace {

// File names go to the file system in the same encoding in which the file
// dialogs received them from it, so every path they return opens.
std::filesystem::path NativePath(const wxString& path)
{
    return std::filesystem::path(std::string(path.fn_str()));
}

}  // namespace

wxString ConvToWav(const wxString& inputPath, const wxString& outputPath)
{
    const sorvane::ConvOutcome outcome =
        sorvane::convertOmaToWav(NativePath(inputPath), NativePath(outputPath));
    const std::string_view text = sorvane::resultText(outcome);
    return wxString::FromUTF8(text.data(), text.size());
}
