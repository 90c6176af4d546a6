// sorvane-cli: the conversion without windows, for one file or a batch.
//
//   sorvane-cli [--no-tags] INPUT OUTPUT
//   sorvane-cli [--no-tags] [--force] -o FOLDER INPUT...
//
// One line per file on standard output, "INPUT: TEXT", TEXT being the same
// result text the conversion dialog shows.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <getopt.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "batch_plan.h"
#include "conv_to_wav.h"
#include "identity.h"
#include "platform_file.h"

namespace fs = std::filesystem;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kSkippedExisting = "保存先に同じ名前のファイルがあります（--force で置き換えます）";

const char* const kUsage =
    "Usage: sorvane-cli [--no-tags] INPUT OUTPUT\n"
    "       sorvane-cli [--no-tags] [--force] -o FOLDER INPUT...\n"
    "Converts OMA files (linear PCM, ATRAC3, ATRAC3plus or MP3) into WAV files.\n"
    "\n"
    "  -o, --output-dir FOLDER  write each INPUT to FOLDER, named after it with .wav;\n"
    "                           FOLDER is created when missing\n"
    "  -f, --force              replace files that already exist in FOLDER\n"
    "      --no-tags            leave the titles, artist, album and pictures out:\n"
    "                           the bare WAV header and samples\n"
    "  -h, --help               show this text\n"
    "      --version            show the version\n"
    "\n"
    "Prints one line per file, \"INPUT: result\". Exit status: 0 when every file\n"
    "was converted, 1 when any was not, 2 for a usage error.\n";

struct Options {
    std::optional<fs::path> outputFolder;
    bool force = false;
    bool writeTags = true;
    std::vector<fs::path> paths;
};

#ifdef _WIN32
// Each UTF-8 argument that wmain made, with the wide original it came from.
std::vector<std::pair<const char*, const wchar_t*>> wideArguments;

std::string utf8Of(const wchar_t* wide, int length = -1)
{
    // Unpaired surrogates (names Windows allows) become U+FFFD here, for printing only.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    if (length < 0 && !utf8.empty())
        utf8.pop_back();  // the terminator
    return utf8;
}
#endif

// A path given on the command line, exactly as given: the wide original on
// Windows (whatever it holds), the file system's own bytes elsewhere.
fs::path pathFromArgument(const char* argument)
{
#ifdef _WIN32
    for (const auto& [utf8, wide] : wideArguments)
        if (utf8 == argument)
            return fs::path(wide);
    // A value inside an argument ("--output-dir=FOLDER"): through UTF-8.
    const std::string given(argument);
    return fs::path(std::u8string(given.begin(), given.end()));
#else
    return fs::path(argument);
#endif
}

// Paths are printed as UTF-8 on Windows and as their own bytes elsewhere.
std::string displayPath(const fs::path& path)
{
#ifdef _WIN32
    return utf8Of(path.c_str());
#else
    return path.native();
#endif
}

bool stderrIsTerminal()
{
#ifdef _WIN32
    return ::_isatty(_fileno(stderr));
#else
    return ::isatty(STDERR_FILENO);
#endif
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "sorvane-cli: %s\nTry 'sorvane-cli --help' for more information.\n", message.c_str());
    return kExitUsage;
}

// The option getopt_long has just stopped at, as it was given. A letter in a
// group ("-xf") is named by itself: getopt has not moved past its argument
// yet, so that argument is not the one before optind.
std::string givenOption(char** argv, bool missingArgument)
{
    const std::string previous = argv[optind - 1];
    const bool longOption = previous.rfind("--", 0) == 0;
    if (optopt != 0 && !(missingArgument && longOption))
        return std::string("-") + static_cast<char>(optopt);
    return previous.substr(0, previous.find('='));
}

// When getopt_long has just refused "--name=VALUE" for an option that takes
// no value, that option as it was given ("--no-tags"). getopt then names the
// option by its value in optopt, which is no letter for an option without one.
std::optional<std::string> optionGivenAValue(char** argv, const option* longOptions)
{
    const std::string previous = argv[optind - 1];
    const std::size_t equals = previous.find('=');
    if (optopt == 0 || previous.rfind("--", 0) != 0 || equals == std::string::npos)
        return std::nullopt;
    const std::string name = previous.substr(2, equals - 2);  // getopt takes any unambiguous beginning
    for (const option* known = longOptions; known->name; ++known)
        if (known->has_arg == no_argument && known->val == optopt && std::string_view(known->name).starts_with(name))
            return previous.substr(0, equals);
    return std::nullopt;
}

// Parses the command line; returns an exit status when the program is done
// with it (help, version, usage errors).
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    enum { kVersionOption = 1000, kNoTagsOption };
    const option longOptions[] = {
        {"output-dir", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {"no-tags", no_argument, nullptr, kNoTagsOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // errors are reported here, in one line
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:fh", longOptions, nullptr)) != -1) {
        switch (opt) {
        case 'o':
            options.outputFolder = pathFromArgument(optarg);
            break;
        case 'f':
            options.force = true;
            break;
        case kNoTagsOption:
            options.writeTags = false;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return kExitAllConverted;
        case kVersionOption:
            std::printf("%s %s\n", sorvane::kAppName, sorvane::kVersion);
            return kExitAllConverted;
        case ':':
            return usageError("option '" + givenOption(argv, true) + "' needs an argument");
        default:
            if (const std::optional<std::string> given = optionGivenAValue(argv, longOptions))
                return usageError("option '" + *given + "' takes no value");
            return usageError("unknown option '" + givenOption(argv, false) + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        options.paths.push_back(pathFromArgument(argv[i]));

    if (options.outputFolder) {
        if (options.paths.empty())
            return usageError("no input files");
    } else if (options.paths.size() != 2) {
        return usageError(options.paths.size() < 2 ? "missing input or output"
                                                     : "give one INPUT and one OUTPUT, or -o FOLDER for many inputs");
    }
    return std::nullopt;
}

// Why the first result line could not be written, if one could not.
int resultWriteError = 0;

void printResult(const fs::path& input, std::string_view text)
{
    std::printf("%s: %.*s\n", displayPath(input).c_str(), static_cast<int>(text.size()), text.data());
    if (std::fflush(stdout) != 0 && resultWriteError == 0)
        resultWriteError = errno;
}

// The result text, and after it on the same line the reason, when there is one.
std::string resultLine(const ConvResult& result)
{
    std::string line(sorvane::resultText(result.outcome));
    const std::string detail = sorvane::detailText(result);
    if (!detail.empty())
        line += "（" + detail + "）";
    return line;
}

// Files and bytes done and a bar, redrawn in place on a terminal.
class ProgressLine {
public:
    ProgressLine(std::size_t files, std::uint64_t bytes) : files_(files), bytes_(bytes) {}

    void update(std::size_t filesDone, std::uint64_t bytesDone, bool force = false)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastDrawn_ < std::chrono::milliseconds(100))
            return;
        lastDrawn_ = now;
        constexpr std::size_t kWidth = 30;  // of the bar
        // Sizes were read when the batch began and a file may have grown since: never past the end.
        const double share = bytes_ ? double(bytesDone) / double(bytes_) : double(filesDone) / double(files_);
        const auto filled = static_cast<std::size_t>(std::clamp(share, 0.0, 1.0) * kWidth);
        std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %.1f/%.1f MiB", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), filesDone, files_,
                     static_cast<double>(bytesDone) / 1048576.0, static_cast<double>(bytes_) / 1048576.0);
    }
    void clear() { std::fprintf(stderr, "\r%*s\r", kLineWidth, ""); }

private:
    static constexpr int kLineWidth = 79;  // enough to cover the longest progress line
    std::size_t files_;
    std::uint64_t bytes_;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

std::uint64_t inputBytes(const fs::path& input)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(input, error);
    return error ? 0 : size;
}

int convertOne(const fs::path& input, const fs::path& output, bool writeTags)
{
    sorvane::ConvOptions convOptions;
    convOptions.writeTags = writeTags;
    const ConvResult result = sorvane::convertOmaToWav(input, output, convOptions);
    printResult(input, resultLine(result));
    return result.outcome == ConvOutcome::Done ? kExitAllConverted : kExitSomeFailed;
}

int convertBatch(const Options& options)
{
    const fs::path& folder = *options.outputFolder;

    // Each input's output, refusing any two that would meet in one file.
    sorvane::batch::Options planOptions;
    planOptions.replaceExisting = options.force;
    const sorvane::batch::Plan plan = sorvane::batch::plan(options.paths, folder, planOptions);
    if (plan.clash) {
        // Built piecewise: GCC 12 warns falsely (-Wrestrict) on long chains of string +.
        std::string message = "'";
        for (const std::string& part : {displayPath(plan.clash->first), std::string("' and '"),
                                        displayPath(plan.clash->second), std::string("' would both be written to '"),
                                        displayPath(plan.clash->output)})
            message += part;
        return usageError(message + "'");
    }

    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "sorvane-cli: cannot create '%s': %s\n", displayPath(folder).c_str(),
                     error.message().c_str());
        return kExitSomeFailed;
    }

    // Progress is for a person watching a terminal, never for a pipe or a log.
    const bool showProgress = stderrIsTerminal();
    std::vector<std::uint64_t> sizes(options.paths.size(), 0);
    std::uint64_t totalBytes = 0;
    if (showProgress)
        for (std::size_t i = 0; i < sizes.size(); ++i)
            totalBytes += sizes[i] = inputBytes(options.paths[i]);
    ProgressLine progress(options.paths.size(), totalBytes);

    std::size_t converted = 0;
    std::uint64_t bytesBefore = 0;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const fs::path& input = plan.entries[i].input;
        std::string text;
        if (plan.entries[i].skipExisting) {
            text = kSkippedExisting;
        } else {
            sorvane::ConvOptions convOptions;
            convOptions.writeTags = options.writeTags;
            if (showProgress)
                // The conversion's own measure of its work, scaled to this file's share of the bar.
                convOptions.onProgress = [&](std::uint64_t done, std::uint64_t total) {
                    const double share = total ? double(done) / double(total) : 0.0;
                    progress.update(i, bytesBefore + static_cast<std::uint64_t>(share * double(sizes[i])));
                };
            const ConvResult result = sorvane::convertOmaToWav(input, plan.entries[i].output, convOptions);
            converted += result.outcome == ConvOutcome::Done;
            text = resultLine(result);
        }
        bytesBefore += sizes[i];
        if (showProgress)
            progress.clear();
        printResult(input, text);
        if (showProgress)
            progress.update(i + 1, bytesBefore, true);
    }
    if (showProgress)
        progress.clear();
    std::printf("%zu / %zu 件を変換しました\n", converted, options.paths.size());
    return converted == options.paths.size() ? kExitAllConverted : kExitSomeFailed;
}

int runOptions(int argc, char** argv)
{
    Options options;
    if (std::optional<int> done = parseArguments(argc, argv, options))
        return *done;
    if (options.outputFolder)
        return convertBatch(options);
    return convertOne(options.paths[0], options.paths[1], options.writeTags);
}

int run(int argc, char** argv)
{
    sorvane::platform::removeTemporaryFilesOnTermination();
    const int status = runOptions(argc, argv);
    // The result lines are the program's answer: lost ones (a full disk, a
    // closed pipe) are a failure, whatever the conversions came to.
    if (std::fflush(stdout) != 0 && resultWriteError == 0)
        resultWriteError = errno;
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "sorvane-cli: cannot write the results: %s\n",
                     resultWriteError ? std::strerror(resultWriteError) : "write error");
        return status == kExitAllConverted ? kExitSomeFailed : status;
    }
    return status;
}

}  // namespace

#ifdef _WIN32
namespace {

// The console's code page as it was before the program set UTF-8, put back
// whenever the program ends, so the console is left as it was found.
UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage()
{
    if (consoleCodePageBefore != 0)
        ::SetConsoleOutputCP(consoleCodePageBefore);
}

BOOL WINAPI restoreConsoleCodePageOnConsoleEvent(DWORD)
{
    restoreConsoleCodePage();
    return FALSE;  // the other handlers, then the system's own, still run
}

}  // namespace

// The wide command line holds every file name exactly; the narrow one only
// what the system's code page can spell. Options are parsed on UTF-8 copies;
// paths are taken from the wide originals. Results are printed as UTF-8.
int wmain(int argc, wchar_t** wideArgv)
{
    consoleCodePageBefore = ::GetConsoleOutputCP();
    ::SetConsoleCtrlHandler(restoreConsoleCodePageOnConsoleEvent, TRUE);
    ::SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(utf8Of(wideArgv[i]));
    std::vector<char*> argv;
    for (int i = 0; i < argc; ++i) {
        argv.push_back(arguments[static_cast<std::size_t>(i)].data());
        wideArguments.emplace_back(argv.back(), wideArgv[i]);
    }
    argv.push_back(nullptr);
    const int status = run(argc, argv.data());
    restoreConsoleCodePage();
    return status;
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
