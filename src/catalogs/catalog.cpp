#include "catalog.h"

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "builtin_english.h"
#include "platform/platform_file.h"
#include "texts/catalog_file.h"

namespace sorvane::texts {

std::vector<std::filesystem::path> CatalogFolders()
{
    const std::filesystem::path executable = platform::executablePath();
    if (executable.empty())
        return {};
    const std::filesystem::path folder = executable.parent_path();
    return {folder.parent_path() / "share" / "locale", folder / "locale"};
}

namespace {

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
    for (const auto& folder : CatalogFolders())
        if (auto bytes = soundCatalogAt(catalogFile(folder, language)))
            found.push_back(std::move(*bytes));
    if (language == "en")
        found.emplace_back(kBuiltInEnglish_0, kBuiltInEnglish_0 + sizeof kBuiltInEnglish_0);
    return found;
}

// What is loaded: set by LoadCatalog, or at the first text asked for.
struct Loaded {
    std::string language;                   // empty: the texts as written
    std::optional<MessageCatalog> catalog;  // the language's
};
Loaded loaded;
std::mutex loading;
std::atomic<bool> isLoaded{false};

void loadNow()
{
    // The first catalog of a language that can be read, each read once while choosing.
    std::map<std::string, std::optional<MessageCatalog>> read;
    const auto catalogOf = [&](const std::string& language) -> std::optional<MessageCatalog>& {
        auto [at, added] = read.try_emplace(language);
        if (added)
            for (const std::vector<unsigned char>& bytes : catalogsFor(language))
                if ((at->second = MessageCatalog::read(bytes)))
                    break;
        return at->second;
    };
    Loaded chosen;
    chosen.language = catalogLanguage(systemLanguages(), [&](const std::string& language) {
        return catalogOf(language).has_value();
    });
    if (!chosen.language.empty())
        chosen.catalog = std::move(catalogOf(chosen.language));
    if (!chosen.catalog)
        chosen.language.clear();  // not even the English built in: the texts as written
    loaded = std::move(chosen);
    isLoaded.store(true, std::memory_order_release);
}

// The loaded catalog, loaded now if nothing asked for it before.
const Loaded& current()
{
    if (!isLoaded.load(std::memory_order_acquire)) {
        std::lock_guard lock(loading);
        if (!isLoaded.load(std::memory_order_relaxed))
            loadNow();
    }
    return loaded;
}

}  // namespace

void LoadCatalog()
{
    std::lock_guard lock(loading);
    loadNow();
}

std::string LoadedLanguage() { return current().language; }

std::string translate(std::string_view message)
{
    const Loaded& now = current();
    const std::string* translated = now.catalog ? now.catalog->find(message) : nullptr;
    return translated ? *translated : std::string(message);
}

std::string translatePlural(std::string_view message, std::size_t n)
{
    const Loaded& now = current();
    const std::string* translated = now.catalog ? now.catalog->findPlural(message, n) : nullptr;
    return translated ? *translated : std::string(message);
}

void UseSystemLocale()
{
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace sorvane::texts
