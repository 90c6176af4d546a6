// Where a result text is broken into lines: a table of texts and widths,
// each character one unit wide, so the rules show without a font.
#include "line_breaking.h"

#include <gtest/gtest.h>

namespace {

// Runs the real breaker with a measure that returns the length of a run, so a width in the table
// is a count of code points: kanji, Latin letters and spaces each count as one.
std::u32string broken(const std::u32string& text, int width)
{
    return BreakIntoLines(text, width, [](const std::u32string& run) { return static_cast<int>(run.size()); });
}

// Encodes by hand in one, two or three bytes, which covers code points below U+10000, so the
// table's texts have to stay in that range.
std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // For example あ, U+3042, becomes E3 81 82: its top 4 bits, then two groups of 6.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

TEST(LineBreaking, JapaneseAndEnglishBreakWhereTheyAllow)
{
    struct Case {
        const char* name;
        std::u32string text;
        int width;
        std::u32string expected;
    };
    // Each width puts the limit where the rule matters. At 8, 変換できません takes 7 places and （ would
    // be the eighth, ending the line, so it moves down to the next one.
    const Case cases[] = {
        {"a small kana never starts a line", U"著作権保護のため暗号化されたファイルです", 14,
         U"著作権保護のため暗号化された\nファイルです"},
        {"at the end of a word rather than inside it", U"16 ビット・ステレオ・44.1 kHz 以外のリニア PCM には対応していません", 30,
         U"16 ビット・ステレオ・44.1 kHz 以外のリニア\nPCM には対応していません"},
        {"no line starts with a space", U"The file could not be saved (destination x: no space)", 28,
         U"The file could not be saved\n(destination x: no space)"},
        {"no closing mark at a line's start, no opening one at its end", U"変換できません（音声データが途中で切れています）", 8,
         U"変換できません\n（音声データが\n途中で切れていま\nす）"},
        {"a prolonged sound mark never starts a line", U"ファイルをフォルダーに", 4, U"ファイル\nをフォル\nダーに"},
        {"the text's own line breaks are kept", U"処理が完了しました\n理由", 20, U"処理が完了しました\n理由"},
        {"a particle stays with the Latin word before it", U"ファイルです。Sorvane は保護を外しません", 16,
         U"ファイルです。Sorvane は\n保護を外しません"},
        {"and a line breaks after a particle, not before it", U"買ったときや録音したときのソフトで再生するか", 9,
         U"買ったときや\n録音したときの\nソフトで再生するか"},
        {"a number stays with its unit", U"converted 12 files", 11, U"converted\n12 files"},
        {"a word longer than the line is cut where it must", U"abcdefghij", 4, U"abcd\nefgh\nij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u32string lines = broken(c.text, c.width);
        // Compared as UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(utf8(lines), utf8(c.expected));
        // Every line within the width, none starting with what may not start one.
        std::size_t start = 0;
        // The last line has no break after it, so its end is the text's size, and the next start,
        // one past that, ends the loop. For abcd\nefgh\nij the starts are 0, 5 and 10, then 13 is
        // beyond the size of 12.
        for (std::size_t end; start <= lines.size(); start = end + 1) {
            end = std::min(lines.find(U'\n', start), lines.size());
            EXPECT_LE(static_cast<int>(end - start), c.width);
            // An empty line has no first character to check.
            if (end > start) {
                EXPECT_NE(lines[start], U' ');
                EXPECT_EQ(std::u32string_view(U"ァィゥェォッャュョー、。）」").find(lines[start]), std::u32string_view::npos);
            }
        }
    }
}
