// The user's language settings for one test: the four variables a POSIX
// system takes it from, set as a row of a table gives them and put back as
// they were afterwards.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "catalog_languages.h"

namespace testsupport {

inline constexpr const char* kLanguageVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// The locales the program is tried in, and whether each shows the texts as
// written (Japanese) or in English.
struct LocaleRow {
    std::string name;
    std::vector<std::pair<std::string, std::string>> variables;  // the rest are unset
    bool japanese;
};

// A desktop in a language with no catalog of ours (the first of a few that has none): English.
inline std::string localeWithoutACatalog()
{
    const std::vector<std::string> catalogs = catalogLanguages();
    for (const char* language : {"it", "nl", "pl", "fi", "hu"})
        if (std::find(catalogs.begin(), catalogs.end(), language) == catalogs.end())
            return std::string(language) + "_" + char(std::toupper(language[0])) + char(std::toupper(language[1])) + ".UTF-8";
    return {};
}

inline const std::vector<LocaleRow>& localeRows()
{
    static const std::vector<LocaleRow> rows = {
        {"ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}}, true},
        {"C", {{"LANG", "C"}}, true},
        {"unset", {}, true},
        {"en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, false},
        {localeWithoutACatalog() + " (no catalog: English)", {{"LANG", localeWithoutACatalog()}}, false},
    };
    return rows;
}

class ScopedLocale {
public:
    explicit ScopedLocale(const std::vector<std::pair<std::string, std::string>>& variables)
    {
        for (const char* name : kLanguageVariables) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        for (const auto& [name, value] : variables)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedLocale()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testsupport
