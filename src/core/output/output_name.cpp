/*
 * Shortens and numbers file names by bytes of UTF-8, cutting only between characters.
 */
#include "output/output_name.h"

namespace sorvane::output {

void dropLastCharacter(std::string& text)
{
    // UTF-8 continuation bytes have 10 as their top two bits; they go first, then the byte that
    // leads them.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
}

std::filesystem::path fitFileName(const std::filesystem::path& name, std::string_view beforeExtension)
{
    const std::u8string stemBytes = name.stem().u8string(), extensionBytes = name.extension().u8string();
    std::string stem(stemBytes.begin(), stemBytes.end());
    const std::string extension(extensionBytes.begin(), extensionBytes.end());
    const std::size_t added = beforeExtension.size() + extension.size();
    // A stem of 250 bytes with ".flac" and " (2)" makes 259, so four ASCII characters go. Only the
    // stem gives way.
    while (!stem.empty() && stem.size() + added > kMostBytesInAName)
        dropLastCharacter(stem);
    const std::string fitted = stem + std::string(beforeExtension) + extension;
    return std::filesystem::path(std::u8string(fitted.begin(), fitted.end()));
}

std::filesystem::path numberedName(const std::filesystem::path& path, unsigned number)
{
    std::filesystem::path numbered = path;
    numbered.replace_filename(fitFileName(path.filename(), " (" + std::to_string(number) + ")"));
    return numbered;
}

}  // namespace sorvane::output
