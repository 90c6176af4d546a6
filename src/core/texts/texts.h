// The program's texts: written once, in Japanese, where the core and the
// front ends use them, and shown in the user's language through the message
// catalogs (po/). Japanese desktops, and a process with no locale at all,
// see them as written.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Marks a message for the catalogs where it is written (xgettext -kN_); it
// is translated where it is shown. (The toolkit's own definition is the same.)
#ifndef N_
#define N_(s) (s)
#endif
// Marks a message with a count (xgettext -kNP_:1,2): its plural forms are
// the catalog's, looked up by the first; Japanese has one form, so both are
// written alike.
#define NP_(singular, plural) (singular)

namespace sorvane::texts {

// The catalogs' name: share/locale/LANG/LC_MESSAGES/sorvane.mo.
inline constexpr const char* kDomain = "sorvane";

// Gives the text to show for a message: its translation, or the message.
using Translate = std::function<std::string(std::string_view message)>;

// The messages as written, for a front end that shows no translation.
std::string untranslated(std::string_view message);

// Replaces the "%s" of a translated message, one after the other, with `values`.
std::string filled(std::string text, std::initializer_list<std::string_view> values);
std::string filled(std::string text, std::span<const std::string_view> values);

// The user's languages, most wanted first, as the system gives them: on
// POSIX systems LANGUAGE's list, then the first of LC_ALL, LC_MESSAGES and
// LANG that is set; on Windows LANGUAGE's list when set, then the user's UI
// language. Each as "ll" or "ll_CC", or "C" for no locale at all.
std::vector<std::string> systemLanguages();

// Which catalog to load for `languages`: none (empty) for Japanese, in which
// the messages are written, and for "C" or "POSIX" (no locale at all);
// otherwise the first language that `hasCatalog` knows, as "ll_CC" or
// "ll" (Chinese by its script: zh_TW's catalog for Hong Kong and Macau,
// zh_CN's for the rest); and English ("en") where there is none for any of them.
std::string catalogLanguage(const std::vector<std::string>& languages,
                            const std::function<bool(const std::string&)>& hasCatalog);

}  // namespace sorvane::texts
