#include "conv_to_wav_text.h"

#include <string>

#include "catalog.h"

using sorvane::texts::Tr;

std::filesystem::path NativePath(const wxString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.ToStdWstring());
#else
    return std::filesystem::path(std::string(path.fn_str()));
#endif
}

wxString ResultText(const sorvane::ConvResult& result)
{
    wxString shown = Tr(std::string(sorvane::resultText(result.outcome)).c_str());
    // The reason, when there is one, goes on a line of its own.
    const std::string detail = sorvane::detailText(result, sorvane::texts::Translator());
    if (!detail.empty())
        shown += '\n' + wxString::FromUTF8(detail);
    return shown;
}

wxString SkippedFolderText(const std::error_code& error)
{
    wxString reason = Tr("読み込めませんでした");
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        reason = Tr("読み取る権限がありません");
    else if (error == std::errc::no_such_file_or_directory)
        reason = Tr("見つかりません");
    return wxString::Format(Tr("フォルダーを開けませんでした（%s）"), reason);
}

sorvane::ConvResult ConvToWav(const std::filesystem::path& input, const std::filesystem::path& output,
                              const sorvane::ConvOptions& options)
{
    return sorvane::convertOmaToWav(input, output, options);
}
