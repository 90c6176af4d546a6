// The texts every front end shows for what a conversion came to: written in
// Japanese here alone, and translated through the catalogs.
#pragma once

#include <string>
#include <string_view>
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
