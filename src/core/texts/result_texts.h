// The texts every front end shows for what a conversion came to: written in
// Japanese here alone, and translated through the catalogs.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <system_error>

#include "result/conv_result.h"
#include "texts/texts.h"

namespace sorvane {

// The one-line text shown for an outcome, as written (Japanese, UTF-8): a
// message of the catalogs, which the front end translates.
std::string_view resultText(ConvOutcome outcome);

// The short reason that follows the outcome's text, in UTF-8, translated by
// `translate` (as written, in Japanese, without); empty when there is
// nothing to add. When the output is at fault, the reason names it as
// `outputName` (a path as the front end shows paths), when given.
std::string detailText(const ConvResult& result, const texts::Translate& translate = texts::untranslated,
                       std::string_view outputName = {});

// A file's line as every front end shows it: its result's text, then its
// reasons in （） after it, joined as the language joins them ("、"), then,
// for a file written, " → OUTPUT" (`output` as the front end shows paths).
// "処理が完了しました（音声データの終わりが欠けていたため、…） → out.wav".
std::string resultLine(std::string_view result, const std::vector<std::string>& reasons, std::string_view output = {},
                       const texts::Translate& translate = texts::untranslated);

// Reasons side by side, as resultLine puts them in its （）: "理由、理由"; the empty ones left out.
std::string reasonsText(const std::vector<std::string>& reasons, const texts::Translate& translate = texts::untranslated);

// The reasons of a file's line (see resultLine) but for the numbered name a
// batch gave it: the conversion's own (detailText, naming the output as
// `shownOutput`), and the numbered name it took where another program took
// its own meanwhile.
std::vector<std::string> reasonsOf(const ConvResult& result, std::string_view shownOutput,
                                   std::string_view shownSavedAs, const texts::Translate& translate = texts::untranslated);

// The note of an output that took a numbered name because another program
// made a file at its own while it was converted: "変換中にほかのプログラムが
// 同じ名前のファイルを作ったため、名前を 01 (2).wav にしました". `savedAs` is
// the name it took, as the front end shows names.
std::string nameTakenText(std::string_view savedAs, const texts::Translate& translate = texts::untranslated);

// What the system said (an errno value) in a person's words: "no permission",
// "no space left", ...; the system's own text for one without words of ours.
std::string systemErrorText(int error, const texts::Translate& translate = texts::untranslated);

// Text the system gave in the locale's character set (`codeset`; by default
// the process locale's) as UTF-8, for every front end shows UTF-8: converted
// where the system can, else with what is no UTF-8 shown as U+FFFD. Never
// empty for a text that is not.
std::string localeTextAsUtf8(std::string_view text, const char* codeset = nullptr);

// The line for a folder whose files could not be listed, with the reason.
std::string skippedFolderText(const std::error_code& error, const texts::Translate& translate = texts::untranslated);

// A person's name for an OMA codec id: "ATRAC3", "WMA", or the number for an
// unknown one, translated by `translate` where it has words.
std::string codecName(int codecId, const texts::Translate& translate = texts::untranslated);

}  // namespace sorvane
