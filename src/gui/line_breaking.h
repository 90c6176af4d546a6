// Breaking a text into lines no wider than a width, as Japanese and the
// languages with spaces between words break: never before a small kana, a
// closing mark or a prolonged sound mark, never after an opening bracket,
// at a space or a natural boundary where one is near, and never leaving a
// space at a line's start.
#pragma once

#include <functional>
#include <string>

// `width` measures a run of text. The text's own line breaks are kept.
std::u32string BreakIntoLines(const std::u32string& text, int maxWidth,
                              const std::function<int(const std::u32string&)>& width);

class wxWindow;
class wxString;

// `text` broken into lines no wider than `width` in `window`'s font.
wxString BreakToWidth(const wxWindow* window, const wxString& text, int width);
