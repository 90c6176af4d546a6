#include "catalog.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/translation.h>

#include "builtin_english.h"
#include "platform/platform_file.h"
#include "texts/catalog_file.h"

namespace sorvane::texts {

namespace {

// Where catalogs are looked for, relative to the running executable; none
// when the system cannot say where that is (never the current folder).
std::vector<std::filesystem::path> catalogFolders()
{
    const std::filesystem::path executable = platform::executablePath();
    if (executable.empty())
        return {};
    const std::filesystem::path folder = executable.parent_path();
    return {folder.parent_path() / "share" / "locale", folder / "locale"};
}

std::filesystem::path catalogFile(const std::filesystem::path& folder, const std::string& language)
{
    return folder / language / "LC_MESSAGES" / (std::string(kDomain) + ".mo");
}

// A catalog file's bytes when it is there and sound; nothing otherwise.
std::optional<std::vector<unsigned char>> soundCatalogAt(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || !std::filesystem::is_regular_file(file, error) || size > kMostCatalogBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        !isSoundCatalog(bytes))
        return std::nullopt;
    return bytes;
}

// The sound catalogs for `language` in the folders, in order, then the one built in for English.
std::vector<std::vector<unsigned char>> catalogsFor(const std::string& language)
{
    std::vector<std::vector<unsigned char>> found;
    for (const auto& folder : catalogFolders())
        if (auto bytes = soundCatalogAt(catalogFile(folder, language)))
            found.push_back(std::move(*bytes));
    if (language == "en")
        found.emplace_back(kBuiltInEnglish_0, kBuiltInEnglish_0 + sizeof kBuiltInEnglish_0);
    return found;
}

// The toolkit's translations read our own catalogs, from our own folders,
// whatever the system's locale is set to, and only once they are checked:
// the toolkit's own reader trusts a catalog's offsets.
class CatalogLoader : public wxTranslationsLoader {
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& language) override
    {
        // The toolkit's own texts ("wxstd-3.2"), from beside the executable (the Windows
        // build carries them) or where the system keeps them (Debian's wx3.2-i18n).
        if (domain != kDomain)
            return toolkitCatalogs_.LoadCatalog(domain, language);
        // The first whose character set the toolkit knows: it would read another's strings as nothing.
        for (const std::vector<unsigned char>& bytes : catalogsFor(language.utf8_string())) {
            const std::string charset = catalogCharset(bytes);
            if (!charset.empty() && !wxCSConv(charset).IsOk())
                continue;
            wxScopedCharBuffer data = wxScopedCharBuffer::CreateNonOwned(reinterpret_cast<const char*>(bytes.data()),
                                                                          bytes.size());
            if (wxMsgCatalog* catalog = wxMsgCatalog::CreateFromData(data, domain))  // keeps its own copies of the strings
                return catalog;
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString languages;
        for (const auto& folder : catalogFolders()) {
            std::error_code error;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
                if (soundCatalogAt(catalogFile(folder, it->path().filename().string())))
                    languages.push_back(wxString::FromUTF8(it->path().filename().string()));
        }
        if (languages.Index("en") == wxNOT_FOUND)
            languages.push_back("en");
        return languages;
    }

private:
    wxFileTranslationsLoader toolkitCatalogs_;
};

std::string loadedLanguage;

}  // namespace

void LoadCatalog()
{
    // The toolkit says nothing of catalogs on a terminal: a bad one is ignored.
    wxLogNull quiet;
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);  // owns it
    translations->SetLoader(new CatalogLoader);
    static const bool lookedBesideTheExecutable = [] {
        for (const auto& folder : catalogFolders())
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString(folder.native()));
        return true;
    }();
    (void)lookedBesideTheExecutable;
    const wxArrayString available = translations->GetAvailableTranslations(kDomain);
    loadedLanguage = catalogLanguage(systemLanguages(), [&](const std::string& language) {
        return available.Index(wxString::FromUTF8(language)) != wxNOT_FOUND;
    });
    // The toolkit's own texts (its stock dialogs' questions) in the language the
    // program's are shown in: Japanese where they are shown as written.
    translations->SetLanguage(loadedLanguage.empty() ? wxString("ja") : wxString::FromUTF8(loadedLanguage));
    if (wxAppConsole::GetInstance())  // the windows; the command line shows none of the toolkit's texts
        translations->AddStdCatalog();
    if (loadedLanguage.empty())
        return;  // the texts as written
    if (!translations->AddCatalog(kDomain, wxLANGUAGE_JAPANESE))
        loadedLanguage.clear();
}

std::string LoadedLanguage() { return loadedLanguage; }

namespace {

// The loaded catalog's text for `message` as `find` looks it up, or the message itself, in UTF-8.
template <typename Find>
std::string lookedUp(std::string_view message, Find find)
{
    const wxString original = wxString::FromUTF8(std::string(message));
    const wxTranslations* translations = wxTranslations::Get();
    const wxString* translated = translations ? find(*translations, original) : nullptr;
    return (translated ? *translated : original).utf8_string();
}

}  // namespace

std::string translate(std::string_view message)
{
    return lookedUp(message, [](const wxTranslations& translations, const wxString& original) {
        return translations.GetTranslatedString(original, kDomain);
    });
}

std::string translatePlural(std::string_view message, std::size_t n)
{
    return lookedUp(message, [n](const wxTranslations& translations, const wxString& original) {
        return translations.GetTranslatedString(original, static_cast<unsigned>(std::min<std::size_t>(n, UINT_MAX)),
                                                kDomain);
    });
}

void UseSystemLocale()
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace sorvane::texts
