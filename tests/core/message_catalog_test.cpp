// The catalog reader the programs' texts go through: a count's form by each
// language's plural rule, and catalogs as msgfmt writes them.
#include "texts/catalog_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "process.h"

using sorvane::texts::MessageCatalog;
using sorvane::texts::PluralRule;
using namespace testsupport;

TEST(PluralRules, EachLanguagesFormForACount)
{
    struct Case {
        const char* field;
        std::size_t forms;
        std::vector<std::pair<std::uint64_t, std::size_t>> countToForm;
    };
    const Case cases[] = {
        {" nplurals=2; plural=(n != 1);", 2, {{0, 1}, {1, 0}, {2, 1}, {101, 1}}},  // English, German
        {"nplurals=2; plural=(n > 1);", 2, {{0, 0}, {1, 0}, {2, 1}}},              // French
        {"nplurals=1; plural=0;", 1, {{0, 0}, {1, 0}, {7, 0}}},                     // Japanese, Korean, Chinese
        // Russian: one, few, many.
        {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
         3, {{1, 0}, {21, 0}, {11, 2}, {2, 1}, {24, 1}, {12, 2}, {5, 2}, {0, 2}}},
        // Arabic's six forms, with its nested choices.
        {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;", 6,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {110, 3}, {11, 4}, {100, 5}}},
        // A rule naming a form past its count takes the first; division by zero gives 0.
        {"nplurals=2; plural=n+5;", 2, {{1, 0}}},
        {"nplurals=2; plural=n/0 + n%0 + (n == 2);", 2, {{1, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::optional<PluralRule> rule = PluralRule::parse(c.field);
        ASSERT_TRUE(rule);
        EXPECT_EQ(rule->formCount(), c.forms);
        for (const auto& [n, form] : c.countToForm)
            EXPECT_EQ(rule->formFor(n), form) << "n = " << n;
    }

    for (const char* unreadable : {"", "nplurals=2;", "plural=(n != 1);", "nplurals=0; plural=0;",
                                   "nplurals=2; plural=(n != 1;", "nplurals=2; plural=n ? 1;", "nplurals=2; plural=x;",
                                   "nplurals=2; plural=n = 1;", "nplurals=2; plural=n 1;", "nplurals=n; plural=0;"}) {
        EXPECT_FALSE(PluralRule::parse(unreadable)) << unreadable;
    }
    // Nesting and chains past any real rule's are refused, not evaluated on a deep stack.
    EXPECT_FALSE(PluralRule::parse("nplurals=2; plural=" + std::string(100, '(') + "n" + std::string(100, ')') + ";"));
    std::string chain = "nplurals=2; plural=n";
    for (int i = 0; i < 1000; ++i)
        chain += "+n";
    EXPECT_FALSE(PluralRule::parse(chain + ";"));
}

namespace {

// The catalog msgfmt makes of `po` (its entries after the header's).
Bytes compiled(const std::string& header, const std::string& entries)
{
    TempDir dir;
    const std::string po = "msgid \"\"\nmsgstr \"\"\n" + header + "\n" + entries;
    writeFile(dir / "x.po", Bytes(po.begin(), po.end()));
    const Finished made = run("/usr/bin/msgfmt", {"-o", (dir / "x.mo").string(), (dir / "x.po").string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return readFile(dir / "x.mo");
}

const char* const kEntries = R"(
msgid "変換"
msgstr "Convertir"

msgid "%s 個のファイル"
msgid_plural "%s 個のファイル"
msgstr[0] "%s fichier"
msgstr[1] "%s fichiers"
)";

}  // namespace

TEST(MessageCatalogs, TranslationsAndFormsAsWritten)
{
    const std::string utf8French = "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: nplurals=2; plural=(n > 1);\\n\"";
    const std::optional<MessageCatalog> french = MessageCatalog::read(compiled(utf8French, kEntries));
    ASSERT_TRUE(french);
    ASSERT_TRUE(french->find("変換"));
    EXPECT_EQ(*french->find("変換"), "Convertir");
    EXPECT_EQ(french->find("参照"), nullptr);
    EXPECT_EQ(french->find(""), nullptr) << "the header is no message";
    for (const auto& [n, text] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "%s fichier"}, {1, "%s fichier"}, {2, "%s fichiers"}}) {
        ASSERT_TRUE(french->findPlural("%s 個のファイル", n));
        EXPECT_EQ(*french->findPlural("%s 個のファイル", n), text) << n;
    }
    EXPECT_EQ(french->findPlural("参照", 2), nullptr);

    // No plural rule: English's. A rule it cannot read: English's too.
    for (const std::string& header : {std::string("\"Content-Type: text/plain; charset=UTF-8\\n\""),
                                      std::string("\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: nplurals=2; plural=n ??;\\n\"")}) {
        const std::optional<MessageCatalog> catalog = MessageCatalog::read(compiled(header, kEntries));
        ASSERT_TRUE(catalog);
        EXPECT_EQ(*catalog->findPlural("%s 個のファイル", 0), "%s fichiers");
        EXPECT_EQ(*catalog->findPlural("%s 個のファイル", 1), "%s fichier");
    }

    // Texts in another character set would be shown as UTF-8: such a catalog is not read.
    const std::string latin1 = "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"";
    EXPECT_FALSE(MessageCatalog::read(compiled(latin1, "msgid \"a\"\nmsgstr \"b\"\n")));
    EXPECT_FALSE(MessageCatalog::read(Bytes{0xDE, 0x12, 0x04, 0x95}));
}
