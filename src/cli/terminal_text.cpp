#include "terminal_text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

#ifndef _WIN32
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <iconv.h>
#include <langinfo.h>
#endif

namespace {

#ifndef _WIN32
// The character set the terminal expects: the locale's, or where the locale
// is not installed, the one its name gives ("ja_JP.eucJP"). Nothing for
// UTF-8, and for no locale at all, whose texts are written as UTF-8.
std::optional<std::string> terminalCharset()
{
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            name = value;
            break;
        }
    std::string charset;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0)
        charset = nl_langinfo(CODESET);
    else if (const std::size_t dot = name.find('.'); dot != std::string::npos)
        charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    std::string folded;
    for (char c : charset)
        if (c != '-' && c != '_')
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (folded.empty() || folded == "utf8" || folded == "ansix3.41968" || folded == "ascii")
        return std::nullopt;
    return charset;
}

// Converts one run of valid UTF-8; nothing when the charset cannot carry it.
std::optional<std::string> converted(iconv_t converter, const std::string& run)
{
    std::string out(run.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(run.data());
    std::size_t inLeft = run.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The length of the valid UTF-8 sequence at `at`, or 0.
std::size_t utf8SequenceAt(const std::string& text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            return 0;
    return length;
}
#endif

}  // namespace

std::string forTerminal(const std::string& utf8)
{
#ifdef _WIN32
    return utf8;  // the console is set to UTF-8
#else
    static const std::optional<std::string> charset = terminalCharset();
    if (!charset)
        return utf8;
    iconv_t converter = iconv_open(charset->c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return utf8;
    std::string result;
    bool carried = true;
    for (std::size_t at = 0; at < utf8.size() && carried;) {
        std::size_t end = at;
        for (std::size_t length; end < utf8.size() && (length = utf8SequenceAt(utf8, end)) > 0;)
            end += length;
        if (end > at) {
            const std::optional<std::string> run = converted(converter, utf8.substr(at, end - at));
            carried = run.has_value();
            if (run)
                result += *run;
            at = end;
        } else {
            result += utf8[at++];  // not UTF-8: a name's own bytes
        }
    }
    iconv_close(converter);
    return carried ? result : utf8;
#endif
}

std::string displayPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return utf8Of(path.c_str());
#else
    return path.native();
#endif
}

bool stderrIsTerminal()
{
#ifdef _WIN32
    return ::_isatty(_fileno(stderr));
#else
    return ::isatty(STDERR_FILENO);
#endif
}

#ifdef _WIN32
std::string utf8Of(const wchar_t* wide, int length)
{
    // Unpaired surrogates (names Windows allows) become U+FFFD here, for printing only.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    if (length < 0 && !utf8.empty())
        utf8.pop_back();  // the terminator
    return utf8;
}
#endif
