/*
 * Finds out which languages the user wants, chooses the message catalog for them, and fills values
 * into translated messages. systemLanguages reads the environment or Windows into a list in order
 * of preference, with names brought to one spelling by languageOf. catalogLanguage walks such a
 * list and asks its `hasCatalog` callback what exists.
 */
#include "texts/texts.h"

#include <algorithm>
#include <utility>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sorvane::texts {

namespace {

// "de_DE.UTF-8@euro" as "de_DE"; "en-US" (Windows) as "en_US".
std::string languageOf(std::string locale)
{
    // With neither mark present, find_first_of gives npos and substr keeps the whole name.
    // "C.UTF-8" becomes "C", which catalogLanguage looks for.
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : locale)
        if (c == '-')
            c = '_';
    return locale;
}

std::vector<std::string> listOf(const char* value)
{
    std::vector<std::string> languages;
    const std::string list = value ? value : "";
    // Splits at colons and skips empty entries: "de::en" gives "de" and "en". Each turn moves `at`
    // past the colon, or past the end, so the loop ends even for an empty list.
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(':', at), list.size());
        if (end > at)
            languages.push_back(languageOf(list.substr(at, end - at)));
        at = end + 1;
    }
    return languages;
}

}  // namespace

std::string untranslated(std::string_view message) { return std::string(message); }

std::string filled(std::string text, std::initializer_list<std::string_view> values)
{
    return filled(std::move(text), std::span<const std::string_view>(values.begin(), values.size()));
}

std::string filled(std::string text, std::span<const std::string_view> values)
{
    std::size_t at = 0;
    for (std::string_view value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        // Searching goes on after the inserted value, so a "%s" inside it is left alone: "A %s:
        // %s" with "x%s" and "y" gives "A x%s: y". Surplus values are dropped, and surplus marks
        // stay as they are.
        at += value.size();
    }
    return text;
}

std::vector<std::string> systemLanguages()
{
    std::vector<std::string> languages = listOf(std::getenv("LANGUAGE"));
#ifdef _WIN32
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
        std::string narrow;
        for (const wchar_t* c = name; *c; ++c)
            narrow += static_cast<char>(*c);  // locale names are ASCII
        languages.push_back(languageOf(narrow));
    }
#else
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // A variable set to nothing counts as unset, and the next one is tried.
        if (const char* value = std::getenv(variable); value && *value) {
            languages.push_back(languageOf(value));
            break;
        }
    }
#endif
    if (languages.empty())
        languages.push_back("C");
    return languages;
}

std::string catalogLanguage(const std::vector<std::string>& languages,
                            const std::function<bool(const std::string&)>& hasCatalog)
{
    for (const std::string& language : languages) {
        // Ends the search even when later languages have catalogs: "ja" before "de" gives no
        // catalog. Languages ahead of it have already had their turn.
        if (language == "C" || language == "POSIX" || language == "ja" || language.starts_with("ja_"))
            return {};
        if (hasCatalog(language))
            return language;
        // "de_AT" is tried in full, then as "de". Without an underscore the base equals the name,
        // and the second lookup is skipped.
        const std::string base = language.substr(0, language.find('_'));
        if (base != language && hasCatalog(base))
            return base;
        // Chinese is written in two scripts: Hong Kong and Macau read the traditional one
        // (Taiwan's catalog), the rest (and "zh" alone) the simplified one.
        if (base == "zh") {
            const bool traditional = language == "zh_HK" || language == "zh_MO" || language.starts_with("zh_Hant");
            const std::string script = traditional ? "zh_TW" : "zh_CN";
            if (hasCatalog(script))
                return script;
        }
    }
    // Returned without asking hasCatalog, so the caller must cope when English has no catalog
    // either. An empty list ends here too.
    return "en";
}

}  // namespace sorvane::texts
