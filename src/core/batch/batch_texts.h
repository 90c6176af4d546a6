// What a batch came to, in the words every front end shows: written in
// Japanese here alone, and translated through the catalogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "batch/batch_run.h"
#include "texts/texts.h"

namespace sorvane::batch {

// Gives the text for a message with a count, in the form the language uses for `n`.
using TranslatePlural = std::function<std::string(std::string_view message, std::size_t n)>;

// The untranslated forms, for a front end that shows none.
std::string untranslatedPlural(std::string_view message, std::size_t n);

// "変換 12 件、警告つきで変換 1 件、省略 3 件（保存先にあります）、失敗 1 件、著作権保護 2 件":
// the files converted ("変換・確認 12 件" where each was read back and
// checked), and beside them, where there are any, those converted with a
// warning, those already there,
// those that failed and the copy-protected ones, and the files of an album
// that got their own loudness values because the system's limits kept the
// batch from keeping them waiting; "（中止しました）" after a cancelled batch.
std::string summaryText(const RunSummary& summary, const texts::Translate& translate = texts::untranslated,
                        const TranslatePlural& translatePlural = untranslatedPlural);

// The note of a file whose name another file of the batch had: "a/01.oma と同じ
// 名前のため、名前を 01 (2).wav にしました". `other` is that file, as the front
// end shows paths.
std::string numberedNameText(std::string_view other, std::string_view numberedName,
                             const texts::Translate& translate = texts::untranslated);

// A path as the front end shows paths.
using ShowPath = std::function<std::string(const std::filesystem::path&)>;

// The reasons of an entry's line after its result (see resultLine), in
// order: why its conversion came to what it did, then what became of its
// name: an incomplete output there replaced, a name another program took
// meanwhile, a name numbered after another source's.
std::vector<std::string> entryReasons(const Entry& planned, const EntryResult& result, const ShowPath& shown,
                                      const texts::Translate& translate = texts::untranslated);

// What is left of a batch, told again at each report of its progress. The
// pace is that of the last seconds, not of the whole run, so that a slow
// start (the first files opened, the disk woken) is soon forgotten; and what
// is shown counts down between reports and moves towards each new reckoning
// over a few seconds, so that one quick file or one large one does not make
// it jump. None until there is a pace to go by.
class TimeLeftEstimate {
public:
    std::optional<double> update(double secondsElapsed, std::uint64_t done, std::uint64_t total);

private:
    struct Sample {
        double at;
        std::uint64_t done;
    };
    std::deque<Sample> recent_;
    std::optional<double> shown_;
    double shownAt_ = 0;
};

// "2 分 5 秒、実時間の 38 倍": how long a run took and, where it converted
// `soundSeconds` of sound (a second at least), its pace against real time.
std::string runTimeText(double seconds, double soundSeconds, const texts::Translate& translate = texts::untranslated);

// "残り 約 3 分", "残り 40 秒": the time left, rounded as a person says it.
std::string timeLeftText(double seconds, const TranslatePlural& translatePlural = untranslatedPlural);

}  // namespace sorvane::batch
