// What sorvane-cli writes for a person: its messages through the catalogs,
// paths as the system spells them, in the encoding the terminal's locale
// names (a Japanese terminal in EUC-JP gets EUC-JP, not UTF-8 bytes it shows
// as noise).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "catalog.h"

// Every text goes through the catalogs: the program's messages are written in Japanese.
using sorvane::texts::translate;

// Paths are printed as UTF-8 on Windows and as their own bytes elsewhere.
std::string displayPath(const std::filesystem::path& path);

// Whether standard error is a terminal a person watches.
bool stderrIsTerminal();

#ifdef _WIN32
// UTF-8 of a wide text (unpaired surrogates, which names may hold, as U+FFFD).
std::string utf8Of(const wchar_t* wide, int length = -1);
#endif

// `utf8` in the encoding of the locale's character set (LC_ALL, LC_CTYPE,
// LANG), where that is not UTF-8 and can carry every character of it;
// otherwise as it is. Bytes that are not UTF-8 (a file name in another
// encoding) pass through unchanged.
std::string forTerminal(const std::string& utf8);
