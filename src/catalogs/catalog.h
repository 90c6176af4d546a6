// The message catalogs of the program's texts (po/, compiled to .mo files),
// read for the user's language. Shared by the windows and the command line,
// which needs no toolkit for them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "texts/texts.h"

namespace sorvane::texts {

// Loads the catalog that the user's languages ask for (see catalogLanguage),
// from CatalogFolders(), again at each call. Without a call, the first text
// asked for loads it: a command that shows none reads no catalog.
void LoadCatalog();

// The folders catalogs are read from, beside the executable: ../share/locale
// (an installed or unpacked tree, or the build folder) and locale (the
// Windows zip); none when the system cannot say where the executable is
// (never the current folder).
std::vector<std::filesystem::path> CatalogFolders();

// The language whose catalog is loaded: empty for the texts as written.
std::string LoadedLanguage();

// A message's text in the loaded language, in UTF-8.
std::string translate(std::string_view message);

// A translated message with its "%s" replaced by `values` in order. Never a
// printf format: whatever a translation holds, nothing but the values given
// is read.
template <typename First, typename... Rest>
std::string translate(const char* message, const First& first, const Rest&... rest)
{
    return filled(translate(message), {std::string_view(first), std::string_view(rest)...});
}

// The translation of a message with a count (marked with NP_) in the form
// the loaded language uses for `n`, in UTF-8.
std::string translatePlural(std::string_view message, std::size_t n);

// The process's locale from the environment (LC_ALL, LC_MESSAGES, LANG...),
// so that the system's own texts (the toolkit's dialogs) speak the user's
// language too; numbers keep the C locale's form, as files and machine-read
// output need. Call once at start, in the windows (the command line needs
// only the terminal's character set).
void UseSystemLocale();

// translate, as the core takes it.
inline const Translate catalogTranslate = [](std::string_view message) { return translate(message); };

}  // namespace sorvane::texts
