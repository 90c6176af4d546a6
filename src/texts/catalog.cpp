/*
 * Finds the program's message catalogs beside the executable and looks texts up in them.
 * LoadCatalog installs a translations object with its own loader, picks a language among those
 * that have a catalog file, and records it; Tr then asks the installed translations and falls back
 * to the message itself.
 */
#include "catalog.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <wx/arrstr.h>
#include <wx/translation.h>

#include "platform/platform_file.h"

namespace sorvane::texts {

namespace {

// Where catalogs are looked for, relative to the running executable.
std::vector<std::filesystem::path> catalogFolders()
{
    const std::filesystem::path folder = platform::executablePath().parent_path();
    // For an executable in /opt/app/bin these are /opt/app/share/locale, then /opt/app/bin/locale;
    // LoadCatalog takes the first that has the file.
    return {folder.parent_path() / "share" / "locale", folder / "locale"};
}

std::filesystem::path catalogFile(const std::filesystem::path& folder, const std::string& language)
{
    return folder / language / "LC_MESSAGES" / (std::string(kDomain) + ".mo");
}

// The toolkit's translations read our own catalogs, from our own folders,
// whatever the system's locale is set to.
class CatalogLoader : public wxTranslationsLoader {
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& language) override
    {
        for (const auto& folder : catalogFolders()) {
            const std::filesystem::path file = catalogFile(folder, language.utf8_string());
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error))
                return wxMsgCatalog::CreateFromFile(wxString(file.native()), domain);
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString languages;
        for (const auto& folder : catalogFolders()) {
            std::error_code error;
            // A folder that cannot be opened sets the error and ends the loop at once. An entry
            // without a catalog does not, because increment resets the error before the condition
            // is tested again. A language found in both folders is listed twice, which a
            // membership test does not mind.
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                if (std::filesystem::is_regular_file(catalogFile(folder, it->path().filename().string()), error))
                    languages.push_back(wxString::FromUTF8(it->path().filename().string()));
        }
        return languages;
    }
};

// Empty while the texts are shown as written.
std::string loadedLanguage;

}  // namespace

void LoadCatalog()
{
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);  // owns it
    // The loader must be set before the languages are asked for, since it supplies the list.
    translations->SetLoader(new CatalogLoader);
    const wxArrayString available = translations->GetAvailableTranslations(kDomain);
    loadedLanguage = catalogLanguage(systemLanguages(), [&](const std::string& language) {
        return available.Index(wxString::FromUTF8(language)) != wxNOT_FOUND;
    });
    if (loadedLanguage.empty())
        return;  // the texts as written
    translations->SetLanguage(wxString::FromUTF8(loadedLanguage));
    // The language given here is that of the untranslated messages, not the one wanted. On failure
    // the record is cleared, so LoadedLanguage() does not name a catalog that was not loaded.
    if (!translations->AddCatalog(kDomain, wxLANGUAGE_JAPANESE))
        loadedLanguage.clear();
}

std::string LoadedLanguage() { return loadedLanguage; }

// Copied first because a string_view need not end in a NUL, which Tr relies on.
std::string Translated(std::string_view message) { return Tr(std::string(message).c_str()).utf8_string(); }

wxString Tr(const char* message)
{
    const wxString original = wxString::FromUTF8(message);
    const wxTranslations* translations = wxTranslations::Get();
    const wxString* translated = translations ? translations->GetTranslatedString(original, kDomain) : nullptr;
    return translated ? *translated : original;
}

// The lookup happens at each call, so a translator obtained earlier follows a later LoadCatalog.
Translate Translator() { return [](std::string_view message) { return Translated(message); }; }

}  // namespace sorvane::texts
