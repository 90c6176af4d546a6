/*
 * Turns batch counts, entry results and timings into display text, and keeps a smoothed estimate
 * of the time left. Messages are Japanese literals used as keys: each goes through `translate` or
 * `translatePlural` first, and its %s marks are filled afterwards, so a translation sees the
 * pattern and not the numbers. The text functions keep no state. TimeLeftEstimate does: each
 * update depends on the samples and the shown value left by earlier ones, and its result is in
 * seconds, as timeLeftText takes them.
 */
#include "batch/batch_texts.h"

#include <algorithm>
#include <cmath>

#include "texts/result_texts.h"

namespace sorvane::batch {

// The count can be ignored because the messages here have the same wording for both forms.
std::string untranslatedPlural(std::string_view message, std::size_t) { return std::string(message); }

std::string summaryText(const RunSummary& summary, const texts::Translate& translate, const TranslatePlural& translatePlural)
{
    auto counted = [&](const char* message, std::size_t n) {
        return texts::filled(translatePlural(message, n), {std::to_string(n)});
    };
    // This part is there even at zero, while the later counts are left out at zero, so each of
    // them can put the separator in front of itself.
    std::string text = summary.checked ? counted(NP_("変換・確認 %s 件", "変換・確認 %s 件"), summary.converted)
                                       : counted(NP_("変換 %s 件", "変換 %s 件"), summary.converted);
    const std::string comma = translate(N_("、"));
    if (summary.warned > 0)
        text += comma + counted(NP_("警告つきで変換 %s 件", "警告つきで変換 %s 件"), summary.warned);
    if (summary.skipped > 0)
        text += comma + counted(NP_("省略 %s 件（保存先にあります）", "省略 %s 件（保存先にあります）"), summary.skipped);
    if (summary.failed > 0)
        text += comma + counted(NP_("失敗 %s 件", "失敗 %s 件"), summary.failed);
    if (summary.copyProtected > 0)
        text += comma + counted(NP_("著作権保護 %s 件（変換できません）", "著作権保護 %s 件（変換できません）"), summary.copyProtected);
    if (summary.ownValuesInstead > 0)
        text += comma + counted(NP_("アルバムの値の代わりに曲ごとの値 %s 件（同時に開けるファイルの数の上限のため）",
                                    "アルバムの値の代わりに曲ごとの値 %s 件（同時に開けるファイルの数の上限のため）"),
                                summary.ownValuesInstead);
    if (summary.cancelled)
        text += translate(N_("（中止しました）"));
    // A run that was timed ends with how long it took, and its pace.
    if (summary.seconds > 0)
        text += comma + runTimeText(summary.seconds, summary.soundSeconds, translate);
    return text;
}

std::string numberedNameText(std::string_view other, std::string_view numberedName, const texts::Translate& translate)
{
    return texts::filled(translate(N_("%s と同じ名前のため、名前を %s にしました")), {other, numberedName});
}

std::vector<std::string> entryReasons(const Entry& planned, const EntryResult& result, const ShowPath& shown,
                                      const texts::Translate& translate)
{
    std::vector<std::string> reasons;
    if (result.kind == EntryResult::Kind::Converted) {
        reasons = reasonsOf(result.result, shown(result.output), shown(result.result.savedAs.filename()), translate);
        if (planned.replacesIncomplete && result.result.outcome == ConvOutcome::Done)
            reasons.insert(reasons.begin() + 1, translate(N_("保存先にあった不完全なファイルを置き換えました")));
    }
    // Outside the test for Converted, so a skipped entry also tells whose name its own is numbered
    // after.
    if (result.clashesWith)
        reasons.push_back(numberedNameText(shown(*result.clashesWith), shown(result.output.filename()), translate));
    return reasons;
}

std::optional<double> TimeLeftEstimate::update(double secondsElapsed, std::uint64_t done, std::uint64_t total)
{
    constexpr double kPaceSeconds = 20.0;   // the pace is of this much of the run, at most
    constexpr double kSettleSeconds = 5.0;  // what is shown moves most of the way to a new reckoning in this long
    // Also keeps `done` from falling within the samples, so the unsigned subtraction for `moved`
    // cannot wrap.
    if (!recent_.empty() && (done < recent_.back().done || secondsElapsed < recent_.back().at))
        recent_.clear();  // another run
    recent_.push_back({secondsElapsed, done});
    // Drops the oldest sample only while the next one is itself old enough to span the window.
    // With samples at 0, 9, 21, 30 and 41 seconds, the one at 21 becomes the first and the span is
    // 20. Two samples stay in any case, so a long gap between reports still has a span.
    while (recent_.size() > 2 && recent_[1].at <= secondsElapsed - kPaceSeconds)
        recent_.pop_front();
    const double span = secondsElapsed - recent_.front().at;
    const std::uint64_t moved = done - recent_.front().done;
    // The first seconds and the first hundredth say little of the pace.
    if (secondsElapsed < 3.0 || span < 3.0 || moved == 0 || total == 0 || done * 100 < total) {
        if (!shown_)
            return std::nullopt;
        // `shown_` and `shownAt_` stay as they are, so repeated calls count down from one base: 40
        // shown at 100 s gives 36 at 104 s and 34 at 106 s.
        return std::max(0.0, *shown_ - (secondsElapsed - shownAt_));
    }
    // Bytes left times seconds per byte: 600 left, with 100 moved in 10 s, gives 60 s. The min
    // stops the unsigned difference from wrapping if `done` passes `total`.
    const double reckoned = double(total - std::min(done, total)) * span / double(moved);
    if (!shown_) {
        shown_ = reckoned;
    } else {
        const double since = secondsElapsed - shownAt_;
        const double countedDown = std::max(0.0, *shown_ - since);
        // The weight grows with the time since the last reckoning, so frequent reports do not
        // hurry the movement. After 5 s it is about 0.63: 60 shown has counted down to 55, and a
        // reckoning of 80 brings it to about 70.8.
        shown_ = countedDown + (1.0 - std::exp(-since / kSettleSeconds)) * (reckoned - countedDown);
    }
    shownAt_ = secondsElapsed;
    return shown_;
}

namespace {

// "4.2", "0.4": a number with its tenths, in the language's decimal mark.
std::string withTenths(double value, const texts::Translate& translate)
{
    // Rounded as whole tenths before splitting, so the carry reaches the units: 3.96 becomes 40
    // tenths, "4.0".
    const auto tenths = static_cast<std::uint64_t>(std::lround(value * 10.0));
    return texts::filled(translate(N_("%s.%s")), {std::to_string(tenths / 10), std::to_string(tenths % 10)});
}

}  // namespace

std::string runTimeText(double seconds, double soundSeconds, const texts::Translate& translate)
{
    seconds = std::max(seconds, 0.0);
    std::string took;
    // From 9.95 on, the tenths would round up to "10.0", so whole seconds take over there.
    if (seconds < 9.95) {
        took = texts::filled(translate(N_("%s 秒")), {withTenths(seconds, translate)});
    } else {
        // Rounded before the unit is chosen: 59.6 becomes 60 and reads as 1 minute 0 seconds, not
        // as 60 seconds. From an hour on, the odd seconds are dropped.
        const auto whole = static_cast<std::uint64_t>(std::lround(seconds));
        took = whole < 60     ? texts::filled(translate(N_("%s 秒")), {std::to_string(whole)})
               : whole < 3600 ? texts::filled(translate(N_("%s 分 %s 秒")), {std::to_string(whole / 60), std::to_string(whole % 60)})
                              : texts::filled(translate(N_("%s 時間 %s 分")),
                                              {std::to_string(whole / 3600), std::to_string(whole % 3600 / 60)});
    }
    // A pace needs sound and time to be measured by: under a second of sound, or no time, it says nothing.
    if (soundSeconds < 1.0 || seconds < 0.001)
        return took;
    const double pace = soundSeconds / seconds;
    const std::string times = pace >= 9.95 ? std::to_string(std::lround(pace)) : withTenths(pace, translate);
    return took + translate(N_("、")) + texts::filled(translate(N_("実時間の %s 倍")), {times});
}

std::string timeLeftText(double seconds, const TranslatePlural& translatePlural)
{
    // Rounded up to the next ten and never below ten: 31 gives 40, and 0 gives 10.
    if (seconds < 60.0) {
        // In steps of ten seconds: a count that jumps by one each report reads as noise.
        const auto tens = static_cast<std::size_t>(std::max(1.0, std::ceil(seconds / 10.0))) * 10;
        return texts::filled(translatePlural(NP_("残り %s 秒", "残り %s 秒"), tens), {std::to_string(tens)});
    }
    // At least 1 here, as shorter times have returned above; 89 s gives 1 and 90 s gives 2. Hours
    // are not split off: 7200 s reads as 120 minutes.
    const auto minutes = static_cast<std::size_t>(std::lround(seconds / 60.0));
    return texts::filled(translatePlural(NP_("残り 約 %s 分", "残り 約 %s 分"), minutes), {std::to_string(minutes)});
}

}  // namespace sorvane::batch
