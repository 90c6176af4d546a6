// Which catalog a person's language settings ask for, and the messages' fill-ins.
#include "texts/texts.h"

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "texts/result_texts.h"
#include "locale_environment.h"

using sorvane::texts::catalogLanguage;

// The catalog set stands in for installed files: catalogLanguage asks about a language only
// through the callback. An empty answer means the Japanese messages as written, so it needs no
// catalog. The list is walked in order and the first language that can be served wins: with {"fr",
// "ja", "en_GB"} and only "en" there, "fr" is passed over and "ja" ends the search with "". German
// alone falls back to "en", but C and POSIX stay with "".
TEST(Texts, TheCatalogFollowsTheUsersLanguages)
{
    struct Case {
        const char* name;
        std::vector<std::string> languages;
        std::set<std::string> catalogs;
        std::string expected;
    };
    const Case cases[] = {
        {"Japanese: the messages as written", {"ja_JP"}, {"en"}, ""},
        {"no locale at all", {"C"}, {"en"}, ""},
        {"POSIX", {"POSIX"}, {"en"}, ""},
        {"English, by its base language", {"en_US"}, {"en"}, "en"},
        {"German without a catalog: English", {"de_DE"}, {"en"}, "en"},
        {"German with one", {"de_DE"}, {"en", "de"}, "de"},
        {"a regional catalog first", {"pt_BR"}, {"en", "pt", "pt_BR"}, "pt_BR"},
        {"LANGUAGE's list in order: no French, then Japanese", {"fr", "ja", "en_GB"}, {"en"}, ""},
        {"LANGUAGE's list in order: no French, then English", {"fr", "en", "ja_JP"}, {"en"}, "en"},
        {"Taiwan", {"zh_TW"}, {"en", "zh_CN", "zh_TW"}, "zh_TW"},
        {"Hong Kong reads the traditional script", {"zh_HK"}, {"en", "zh_CN", "zh_TW"}, "zh_TW"},
        {"Singapore the simplified one", {"zh_SG"}, {"en", "zh_CN", "zh_TW"}, "zh_CN"},
        {"Chinese alone: simplified", {"zh"}, {"en", "zh_CN", "zh_TW"}, "zh_CN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(catalogLanguage(c.languages, [&](const std::string& language) { return c.catalogs.count(language) > 0; }),
                  c.expected);
    }
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG, and the ".UTF-8" or "@latin" suffix is
// dropped. LANGUAGE's entries go before the locale's own; with LANGUAGE alone, no "C" is appended.
TEST(Texts, TheSystemsLanguagesAreReadAsPosixGivesThem)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> variables;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {"C"}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP.eucJP"}}, {"ja_JP"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "ja_JP"}, {"LC_ALL", "C.UTF-8"}}, {"C"}},
        {{{"LANGUAGE", "fr:en_GB"}, {"LANG", "ja_JP.UTF-8"}}, {"fr", "en_GB", "ja_JP"}},
        {{{"LANGUAGE", "en"}}, {"en"}},
        {{{"LANG", "sr_RS@latin"}}, {"sr_RS"}},
    };
    for (const Case& c : cases) {
        // This must be a named object: a temporary would be destroyed before systemLanguages()
        // reads the environment on the next line.
        testsupport::ScopedLocale locale(c.variables);
        EXPECT_EQ(sorvane::texts::systemLanguages(), c.expected);
    }
}

TEST(Texts, ReasonsAreTranslatedWithTheirFillIns)
{
    // Despite its name it changes no letters: the angle brackets mark which texts went through the
    // translator.
    const auto upper = [](std::string_view message) {
        std::string marked = "<";
        marked += message;
        return marked += ">";
    };
    const sorvane::ConvResult wma{sorvane::ConvOutcome::NotConvertible, sorvane::ConvDetail::UnsupportedCodec, 5};
    // Codec number 5 has a name, put in unbracketed; 9 has none, so its fill-in is a message
    // translated by itself, hence the nested brackets below.
    const sorvane::ConvResult unknown{sorvane::ConvOutcome::NotConvertible, sorvane::ConvDetail::UnsupportedCodec, 9};
    EXPECT_EQ(sorvane::detailText(wma), "対応していない形式です: WMA");
    EXPECT_EQ(sorvane::detailText(wma, upper), "<対応していない形式です: WMA>");
    EXPECT_EQ(sorvane::detailText(unknown, upper), "<対応していない形式です: <不明なコーデック (番号 9)>>");
    EXPECT_EQ(sorvane::texts::filled("%s / %s 件", {"3", "12"}), "3 / 12 件");
    // A value is put in as it is, even one with a "%s" of its own (a file's name).
    EXPECT_EQ(sorvane::texts::filled("%s と同じ名前のため、名前を %s にしました", {"a%s.oma", "b%s (2).wav"}),
              "a%s.oma と同じ名前のため、名前を b%s (2).wav にしました");
}

// The system's own words for a rare error come in the locale's character set;
// the windows show UTF-8, and would show nothing for anything else.
TEST(Texts, TheSystemsWordsReachEveryFrontEndAsUtf8)
{
    // Two bytes for each of the 15 characters, which are not valid UTF-8 as they stand.
    const std::string notEmptyInEucJp = "\xA5\xC7\xA5\xA3\xA5\xEC\xA5\xAF\xA5\xC8\xA5\xEA\xA4\xAC\xB6\xF5\xA4\xC7\xA4\xCF"
                                        "\xA4\xA2\xA4\xEA\xA4\xDE\xA4\xBB\xA4\xF3";
    EXPECT_EQ(sorvane::localeTextAsUtf8(notEmptyInEucJp, "EUC-JP"), "ディレクトリが空ではありません");
    EXPECT_EQ(sorvane::localeTextAsUtf8("Directory not empty", "EUC-JP"), "Directory not empty");
    // A character set the system cannot convert from: never blank.
    EXPECT_EQ(sorvane::localeTextAsUtf8("caf\xE9", "NO-SUCH-CHARSET"), "caf\xEF\xBF\xBD");
    // And every reason, whatever the error, is UTF-8.
    for (int error : {ENOTEMPTY, EXDEV, ETIMEDOUT, 12345}) {
        // 12345 is there for a number without a usual system message: the text must still not be
        // empty.
        const std::string text = sorvane::systemErrorText(error);
        EXPECT_FALSE(text.empty());
        // With an unknown character set, valid UTF-8 comes back unchanged and a stray byte becomes
        // U+FFFD, as in "caf\xE9" above, so equality here proves the text was UTF-8.
        EXPECT_EQ(sorvane::localeTextAsUtf8(text, "NO-SUCH-CHARSET"), text);
    }
}
