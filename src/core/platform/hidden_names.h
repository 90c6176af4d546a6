// The names of the hidden files an output is written under where it cannot
// have none, on every system: ".sorvane-RUN-XXXXXX", RUN being the letters of
// the process that writes it; and beside them ".sorvane-RUN.lock", which that
// process makes before the first of them in a folder and holds (locked, or
// open so that nobody may delete it) until the last is gone. Whoever can take
// a run's lock knows that run has ended, and removes what it left: the lock
// file, once it holds kLockText, and the hidden files of its run, nothing else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace sorvane::platform::hidden {

inline constexpr std::size_t kRunLetters = 12, kFileLetters = 6;
inline constexpr std::string_view kPrefix = ".sorvane-", kLockSuffix = ".lock";
// What a run's lock file holds: a file that merely has such a name proves nothing.
inline constexpr std::string_view kLockText = "Sorvane: temporary files of a conversion\n";

inline std::string randomLetters(std::size_t count)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937_64 random(std::random_device{}());
    std::string letters(count, 'x');
    for (char& c : letters)
        c = kLetters[random() % (sizeof kLetters - 1)];
    return letters;
}

// This process's letters.
inline const std::string& runLetters()
{
    static const std::string letters = randomLetters(kRunLetters);
    return letters;
}

inline bool allLetters(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A fresh hidden file's name, and the run's lock file's.
inline std::string fileName() { return std::string(kPrefix) + runLetters() + "-" + randomLetters(kFileLetters); }
inline std::string lockName() { return std::string(kPrefix) + runLetters() + std::string(kLockSuffix); }

// The run whose lock file `name` is; empty for any other name.
inline std::string_view runOfLock(std::string_view name)
{
    if (name.size() != kPrefix.size() + kRunLetters + kLockSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kLockSuffix))
        return {};
    const std::string_view run = name.substr(kPrefix.size(), kRunLetters);
    return allLetters(run) ? run : std::string_view{};
}

// Whether `name` is a hidden file of the run `run`.
inline bool isFileOf(std::string_view name, std::string_view run)
{
    return name.size() == kPrefix.size() + kRunLetters + 1 + kFileLetters && name.starts_with(kPrefix) &&
           name.substr(kPrefix.size(), kRunLetters) == run && name[kPrefix.size() + kRunLetters] == '-' &&
           allLetters(name.substr(name.size() - kFileLetters));
}

}  // namespace sorvane::platform::hidden
