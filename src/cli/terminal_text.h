// Text for the terminal in the encoding its locale names: a Japanese
// terminal in EUC-JP gets EUC-JP, not UTF-8 bytes it shows as noise.
#pragma once

#include <string>

// `utf8` in the encoding of the locale's character set (LC_ALL, LC_CTYPE,
// LANG), where that is not UTF-8 and can carry every character of it;
// otherwise as it is. Bytes that are not UTF-8 (a file name in another
// encoding) pass through unchanged.
std::string forTerminal(const std::string& utf8);
