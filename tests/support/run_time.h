// The time a run took and its pace ("、2 分 5 秒、実時間の 38 倍"), which a
// batch's summary ends with, taken off, so that a test compares the counts
// it can know; in every catalog's wording.
#pragma once

#include <regex>
#include <string>

namespace testsupport {

inline const std::regex& runTimePattern()
{
    // A number: whole, or with its tenths after a point or a comma.
    const std::string number = "[0-9]+(?:[.,][0-9])?";
    const std::string space = "(?: |\xC2\xA0)?";  // none, a space or a no-break space
    const std::string unit = "(?:秒|分|時間|s|min|h|Min\\.|Std\\.|초|분|시간|小时|小時)";
    const std::string took = number + space + unit + "(?: " + number + space + unit + ")?";
    const std::string pace = "(?:実時間の N 倍|N× real time|N-fache Echtzeit|N veces el tiempo real|N" + std::string("\xC2\xA0") +
                             "fois le temps réel|N fois le temps réel|실시간의 N배|实时的 N 倍|即時的 N 倍)";
    const std::string comma = "(?:、|, |，)";
    static const std::regex pattern(comma + took + "(?:" + comma + std::regex_replace(pace, std::regex("N"), number) + ")?$");
    return pattern;
}

// `text` with the run's time taken off the end of each of its lines.
inline std::string withoutRunTime(const std::string& text)
{
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        result += std::regex_replace(text.substr(start, end - start), runTimePattern(), "");
        if (end < text.size())
            result += '\n';
        start = end + 1;
    }
    return result;
}

// Whether `line` ends with a run's time.
inline bool endsWithRunTime(const std::string& line) { return std::regex_search(line, runTimePattern()); }

}  // namespace testsupport
