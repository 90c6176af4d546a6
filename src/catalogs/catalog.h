// The message catalogs of the program's texts (po/, compiled to .mo files),
// loaded through the toolkit's translations for the user's language. Shared
// by the window and the command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "texts/texts.h"

namespace sorvane::texts {

// Loads the catalog that the user's languages ask for (see catalogLanguage),
// from the folders beside the executable: ../share/locale (an installed or
// unpacked tree, or the build folder) and locale (the Windows zip). Call
// once, before the first text is shown.
void LoadCatalog();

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
// so that the system's own texts (the toolkit's dialogs, error messages)
// speak the user's language too; numbers keep the C locale's form, as files
// and machine-read output need. Call once at start.
void UseSystemLocale();

// translate, as the core takes it.
inline const Translate catalogTranslate = [](std::string_view message) { return translate(message); };

}  // namespace sorvane::texts
