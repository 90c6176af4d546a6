// The catalogs' translation of a message, as the toolkit's text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <wx/string.h>

#include "catalog.h"

inline wxString translate(const char* message)
{
    return wxString::FromUTF8(sorvane::texts::translate(message));
}

// With its "%s" replaced by `values` in order (never a printf format).
inline wxString translate(const char* message, std::initializer_list<wxString> values)
{
    std::vector<std::string> utf8;
    for (const wxString& value : values)
        utf8.push_back(value.utf8_string());
    std::vector<std::string_view> views(utf8.begin(), utf8.end());
    return wxString::FromUTF8(sorvane::texts::filled(sorvane::texts::translate(message), views));
}
