/*
 * Translates between the toolkit's strings and the types of the conversion core, in both
 * directions. ResultText builds on FromNative to name the saved file in the reasons it lists.
 */
#include "conv_to_wav_text.h"

#include <string>

#include "texts/result_texts.h"
#include "translate.h"


std::filesystem::path NativePath(const wxString& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.ToStdWstring());
#else
    // fn_str encodes with wxConvFileName, the converter FromNative decodes with, so both
    // directions agree.
    return std::filesystem::path(std::string(path.fn_str()));
#endif
}

wxString FromNative(const std::filesystem::path& path)
{
#ifdef _WIN32
    return wxString(path.wstring());
#else
    return wxString(path.c_str(), *wxConvFileName);
#endif
}

wxString ResultText(const sorvane::ConvResult& result)
{
    // The outcome comes first and each non-empty reason adds a newline before itself: two reasons
    // give three lines, with no line break at the end.
    wxString shown = translate(std::string(sorvane::resultText(result.outcome)).c_str());
    // Each reason, where there is one, goes on a line of its own.
    for (const std::string& reason : sorvane::reasonsOf(result, {}, FromNative(result.savedAs.filename()).utf8_string(),
                                                        sorvane::texts::catalogTranslate))
        if (!reason.empty())
            shown += '\n' + wxString::FromUTF8(reason);
    return shown;
}

wxString SkippedFolderText(const std::error_code& error)
{
    return wxString::FromUTF8(sorvane::skippedFolderText(error, sorvane::texts::catalogTranslate));
}

sorvane::ConvResult ConvToWav(const std::filesystem::path& input, const std::filesystem::path& output,
                              const sorvane::ConvOptions& options)
{
    return sorvane::convertOma(input, output, options);
}
