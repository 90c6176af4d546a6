#include "conv_to_wav_text.h"

#include <filesystem>
#include <string>

#include "conv_to_wav.h"

namespace {

// File names go to the file system as the file dialogs received them from
// it: wide on Windows, in the file-name encoding elsewhere, so every path
// they return opens.
std::filesystem::path NativePath(const wxString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.ToStdWstring());
#else
    return std::filesystem::path(std::string(path.fn_str()));
#endif
}

}  // namespace

wxString ConvToWav(const wxString& inputPath, const wxString& outputPath)
{
    const sorvane::ConvResult result = sorvane::convertOmaToWav(NativePath(inputPath), NativePath(outputPath));
    const std::string_view text = sorvane::resultText(result.outcome);
    wxString shown = wxString::FromUTF8(text.data(), text.size());
    // The reason, when there is one, goes on a line of its own.
    const std::string detail = sorvane::detailText(result);
    if (!detail.empty())
        shown += '\n' + wxString::FromUTF8(detail);
    return shown;
}
