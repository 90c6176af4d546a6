// The message catalogs of the program's texts (po/, compiled to .mo files),
// loaded through the toolkit's translations for the user's language. Shared
// by the window and the command line.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <wx/string.h>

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
std::string Translated(std::string_view message);

// The translation of a message with a count (marked with NP_) in the form
// the loaded language uses for `n`, in UTF-8.
std::string TranslatedPlural(std::string_view message, std::size_t n);

// As Translated, for the toolkit.
wxString Tr(const char* message);

// A translated message with its "%s" replaced by `values` in order. Never a
// printf format: whatever a translation holds, nothing but the values given
// is read.
wxString Tr(const char* message, std::initializer_list<wxString> values);

// The process's locale from the environment (LC_ALL, LC_MESSAGES, LANG...),
// so that the system's own texts (the toolkit's dialogs, error messages)
// speak the user's language too; numbers keep the C locale's form, as files
// and machine-read output need. Call once at start.
void UseSystemLocale();

// The translator to hand the core.
Translate Translator();

}  // namespace sorvane::texts
