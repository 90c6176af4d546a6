#include "conv_to_wav_text.h"

#include <string>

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
    const std::string_view text = sorvane::resultText(result.outcome);
    wxString shown = wxString::FromUTF8(text.data(), text.size());
    // The reason, when there is one, goes on a line of its own.
    const std::string detail = sorvane::detailText(result);
    if (!detail.empty())
        shown += '\n' + wxString::FromUTF8(detail);
    return shown;
}

wxString SkippedFolderText(const std::error_code& error)
{
    wxString reason = L"読み込めませんでした";
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        reason = L"読み取る権限がありません";
    else if (error == std::errc::no_such_file_or_directory)
        reason = L"見つかりません";
    return L"フォルダーを開けませんでした（" + reason + L"）";
}

sorvane::ConvResult ConvToWav(const std::filesystem::path& input, const std::filesystem::path& output,
                              const sorvane::ConvOptions& options)
{
    return sorvane::convertOmaToWav(input, output, options);
}
