#include "toolkit_catalogs.h"

#include <string>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "catalog.h"

void LoadCatalogs()
{
    sorvane::texts::LoadCatalog();
    if (!wxAppConsole::GetInstance())
        return;  // the toolkit's catalogs need its application object
    // The toolkit's own texts ("wxstd-3.2"), from beside the executable (the
    // Windows build carries them) or where the system keeps them (Debian's
    // wx3.2-i18n). The lookup folders are the toolkit's, added once.
    static const bool lookedBesideTheExecutable = [] {
        for (const auto& folder : sorvane::texts::CatalogFolders())
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString(folder.native()));
        return true;
    }();
    (void)lookedBesideTheExecutable;
    wxLogNull quiet;  // a catalog it cannot read is passed over in silence
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);  // owns it
    const std::string language = sorvane::texts::LoadedLanguage();
    translations->SetLanguage(language.empty() ? wxString("ja") : wxString::FromUTF8(language));
    translations->AddStdCatalog();
}
