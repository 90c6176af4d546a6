// The languages the program has catalogs for, as the build finds them
// (po/LANG.po), so that a test that goes through every language takes a new
// one without being edited.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// "de", "en", ... in order; English is one of them.
inline std::vector<std::string> catalogLanguages()
{
    std::vector<std::string> languages;
    for (const auto& entry : std::filesystem::directory_iterator(SORVANE_CATALOGS_DIR))
        if (entry.path().extension() == ".po")
            languages.push_back(entry.path().stem().string());
    std::sort(languages.begin(), languages.end());
    return languages;
}

}  // namespace testsupport
