#include "line_breaking.h"

#include <string_view>

#include <wx/window.h>

namespace {

// Characters a line may not begin with (行頭禁則): small kana, closing marks,
// the prolonged sound mark, iteration marks, and the punctuation that ends.
bool mayNotStartALine(char32_t c)
{
    static constexpr std::u32string_view kNoStart =
        U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ"
        U"ー〜ゝゞヽヾ々、。，．・：；？！‼⁇⁈⁉）」』】〕〉》〙〗｝］＞”’)]}>,.:;?!%";
    return kNoStart.find(c) != std::u32string_view::npos;
}

// Characters a line may not end with (行末禁則): the opening marks.
bool mayNotEndALine(char32_t c)
{
    static constexpr std::u32string_view kNoEnd = U"（「『【〔〈《〘〖｛［＜“‘([{<";
    return kNoEnd.find(c) != std::u32string_view::npos;
}

bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }
bool isSpace(char32_t c) { return c == U' ' || c == U'\u3000'; }

// How good a break between `before` and `after` (followed by `afterNext`) is: 0 not allowed, then the
// higher the better. A space or the end of a clause beats the end of a
// phrase (a particle before the next word), which beats any other place.
int breakQuality(char32_t before, char32_t after, char32_t afterNext)
{
    if (mayNotStartALine(after) || mayNotEndALine(before))
        return 0;
    // A particle belongs to the word before it, a Latin one too ("Sorvane は"):
    // the space between them is no place to break.
    if ((isSpace(before) && isHiragana(after)) || (isSpace(after) && isHiragana(afterNext)))
        return 0;
    // Nor is a number parted from its unit or counter ("44.1 kHz", "1 件", "2 分").
    if (isSpace(after) && before >= U'0' && before <= U'9')
        return 0;
    if (isSpace(before) || isSpace(after))
        return 3;
    if (std::u32string_view(U"、。，．・：；？！)）」』】").find(before) != std::u32string_view::npos)
        return 3;
    // After a particle or a clause's ending, before the next word ("ときの|ソフト",
    // "された|ファイル"); after other kana ("取り込み|直す") only as well as anywhere.
    if (isHiragana(before) && !isHiragana(after) &&
        std::u32string_view(U"をはがにでともやかのへらてばずたるい").find(before) != std::u32string_view::npos)
        return 2;
    // Latin letters and digits break only at spaces: never inside a word.
    auto latin = [](char32_t c) { return c < 0x3000 && !isSpace(c); };
    if (latin(before) && latin(after))
        return 0;
    return 1;
}

}  // namespace

std::u32string BreakIntoLines(const std::u32string& text, int maxWidth,
                              const std::function<int(const std::u32string&)>& width)
{
    std::u32string result;
    std::size_t lineStart = 0;
    for (std::size_t paragraphEnd; lineStart <= text.size(); lineStart = paragraphEnd + 1) {
        paragraphEnd = std::min(text.find(U'\n', lineStart), text.size());
        std::u32string paragraph = text.substr(lineStart, paragraphEnd - lineStart);
        while (!paragraph.empty()) {
            // The most characters that fit, at least one.
            std::size_t fits = 1;
            while (fits < paragraph.size() && width(paragraph.substr(0, fits + 1)) <= maxWidth)
                ++fits;
            std::size_t cut = paragraph.size();
            if (fits < paragraph.size()) {
                // The best break in the last third of what fits; else any allowed one; else where it fits.
                int bestQuality = 0;
                std::size_t best = 0;
                for (std::size_t at = fits; at > 0; --at) {
                    const int quality =
                        breakQuality(paragraph[at - 1], paragraph[at], at + 1 < paragraph.size() ? paragraph[at + 1] : U'\0');
                    const bool nearTheEnd = at * 3 >= fits * 2;
                    if (quality > bestQuality && (nearTheEnd || bestQuality == 0)) {
                        bestQuality = quality;
                        best = at;
                    }
                }
                cut = best > 0 ? best : fits;
            }
            std::u32string line = paragraph.substr(0, cut);
            while (!line.empty() && isSpace(line.back()))
                line.pop_back();
            result += line;
            paragraph.erase(0, cut);
            // No line begins with a space.
            while (!paragraph.empty() && isSpace(paragraph.front()))
                paragraph.erase(0, 1);
            if (!paragraph.empty())
                result += U'\n';
        }
        if (paragraphEnd < text.size())
            result += U'\n';
    }
    return result;
}

namespace {

wxString FromCodePoints(const std::u32string& text)
{
    wxString shown;
    for (char32_t c : text)
        shown += wxUniChar(static_cast<wxUint32>(c));
    return shown;
}

}  // namespace

wxString BreakToWidth(const wxWindow* window, const wxString& text, int width)
{
    std::u32string codePoints;
    for (const wxUniChar c : text)
        codePoints += static_cast<char32_t>(c.GetValue());
    // A pixel more than measured: a GTK label asks for one more than its
    // text's measure (seen on every one of 2000 texts), so a line that just
    // fits the measure would not fit the label.
    return FromCodePoints(BreakIntoLines(codePoints, width, [window](const std::u32string& run) {
        return window->GetTextExtent(FromCodePoints(run)).x + 1;
    }));
}
