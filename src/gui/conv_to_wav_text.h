// The conversion as the windows see it: paths as the file dialogs gave them,
// one result text to show.
#pragma once

#include <filesystem>
#include <system_error>

#include <wx/string.h>

#include "convert/conv_to_wav.h"

// A path as the file dialogs gave it, as the file system takes it: wide on
// Windows, in the file-name encoding elsewhere, so every path they return opens.
std::filesystem::path NativePath(const wxString& path);

// The other way: a path of the file system as the windows show it.
wxString FromNative(const std::filesystem::path& path);

// The result text, and the reason on a second line when there is one.
wxString ResultText(const sorvane::ConvResult& result);

// The line for a folder whose files could not be listed, with the reason.
wxString SkippedFolderText(const std::error_code& error);

// One conversion as the window runs it, on its worker thread: the core's,
// with the window's options (progress, cancellation).
sorvane::ConvResult ConvToWav(const std::filesystem::path& input, const std::filesystem::path& output,
                              const sorvane::ConvOptions& options);
