// sorvane-cli: the conversion without windows, for one file or a batch.
//
//   sorvane-cli [--no-tags] [--force] INPUT OUTPUT
//   sorvane-cli [--no-tags] [--force] [--keep-folders | --name PATTERN] [-j N] -o FOLDER INPUT...
//
// One line per file on standard output, "INPUT: TEXT", TEXT being the same
// result text the conversion dialog shows.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <charconv>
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

#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "batch/naming.h"
#include "catalog.h"
#include "convert/conv_to_wav.h"
#include "texts/result_texts.h"
#include "identity.h"
#include "platform/platform_file.h"
#include "terminal_text.h"

namespace fs = std::filesystem;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// Every text goes through the catalogs: the program's messages are written in Japanese.
std::string tr(const char* message) { return sorvane::texts::Translated(message); }

template <typename... Values>
std::string tr(const char* message, const Values&... values)
{
    return sorvane::texts::filled(tr(message), {std::string_view(values)...});
}

const char* const kSkippedExisting = N_("保存先に同じ名前のファイルがあります（--force で置き換えます）");

const char* const kUsage = N_(
    "使い方: sorvane-cli [--no-tags] [--force] 変換元 保存先\n"
    "        sorvane-cli [--no-tags] [--force] [--keep-folders | --name パターン] [-j 数]\n"
    "                    -o フォルダー 変換元...\n"
    "OMA ファイル（リニア PCM・ATRAC3・ATRAC3plus・MP3）を WAV ファイルに変換します。\n"
    "\n"
    "  -o, --output-dir フォルダー  各変換元を、その名前の拡張子を .wav にしてフォルダーに\n"
    "                               書き出します。フォルダーがなければ作ります\n"
    "                               変換元がフォルダーなら、その中とサブフォルダーの\n"
    "                               OMA ファイルを変換します\n"
    "  -f, --force                  保存先にすでにあるファイルを置き換えます\n"
    "      --keep-folders           フォルダーの変換元のサブフォルダーの構成を\n"
    "                               書き出し先にも作ります\n"
    "      --name パターン          書き出すファイルの名前をタグから付けます。欄は {title}\n"
    "                               {artist} {album} {track}（2 けた）{year} {genre} {name}\n"
    "                               （変換元の名前）。/ でフォルダーを作ります。例:\n"
    "                               --name '{artist}/{album}/{track} {title}'\n"
    "  -j, --jobs 数                同時に変換するファイルの数（既定: CPU のコア数）。\n"
    "                               1 なら 1 ファイルずつ順に変換します\n"
    "      --no-tags                曲名・アーティスト・アルバム・画像を入れず、\n"
    "                               WAV のヘッダーと音声だけを書き出します\n"
    "  -h, --help                   この説明を表示します\n"
    "      --version                版を表示します\n"
    "\n"
    "1 ファイルにつき 1 行、「変換元: 結果」を表示します。終了ステータスは、変換できない\n"
    "ファイルがなかったとき 0（保存先にあって飛ばしたファイルは数えません）、あったとき 1、\n"
    "使い方の誤りは 2 です。1 ファイルの変換でも、保存先にあるファイルは --force で置き換えます。\n"
    "Ctrl+C で止めると、変換中のファイルを消し、変換し終えたファイルを残して終わります。\n");

struct Options {
    std::optional<fs::path> outputFolder;
    bool force = false;
    bool writeTags = true;
    bool keepFolders = false;
    std::optional<std::string> namePattern;  // --name: outputs named from the tags
    unsigned jobs = 0;  // one per core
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
    std::fprintf(stderr, "sorvane-cli: %s\n%s\n", forTerminal(message).c_str(),
                 forTerminal(tr(N_("詳しくは 'sorvane-cli --help' で説明を表示してください。"))).c_str());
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

constexpr unsigned kMostJobs = 256;

// The value of -j: a whole number of files at a time, 1 to kMostJobs.
std::optional<unsigned> jobCount(std::string_view text)
{
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMostJobs)
        return std::nullopt;
    return jobs;
}

// Parses the command line; returns an exit status when the program is done
// with it (help, version, usage errors).
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    enum { kVersionOption = 1000, kNoTagsOption, kKeepFoldersOption, kNameOption };
    const option longOptions[] = {
        {"output-dir", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {"no-tags", no_argument, nullptr, kNoTagsOption},
        {"keep-folders", no_argument, nullptr, kKeepFoldersOption},
        {"name", required_argument, nullptr, kNameOption},
        {"jobs", required_argument, nullptr, 'j'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // errors are reported here, in one line
    int opt;
    while ((opt = getopt_long(argc, argv, ":o:fhj:", longOptions, nullptr)) != -1) {
        switch (opt) {
        case 'o':
            options.outputFolder = pathFromArgument(optarg);
            break;
        case 'f':
            options.force = true;
            break;
        case 'j': {
            const std::optional<unsigned> jobs = jobCount(optarg);
            if (!jobs)
                return usageError(tr(N_("-j（--jobs）には 1 から %s までの数を指定してください"), std::to_string(kMostJobs)));
            options.jobs = *jobs;
            break;
        }
        case kNoTagsOption:
            options.writeTags = false;
            break;
        case kKeepFoldersOption:
            options.keepFolders = true;
            break;
        case kNameOption:
            if (const std::optional<std::string> unknown = sorvane::batch::unknownNameField(optarg))
                return usageError(tr(N_("'%s' は名前に使える欄ではありません。使えるのは %s です"), *unknown,
                                     "{title} {artist} {album} {track} {year} {genre} {name}"));
            options.namePattern = optarg;
            break;
        case 'h':
            std::fputs(forTerminal(tr(kUsage)).c_str(), stdout);
            return kExitAllConverted;
        case kVersionOption:
            std::printf("%s %s\n", sorvane::kAppName, sorvane::kVersion);
            return kExitAllConverted;
        case ':':
            return usageError(tr(N_("オプション '%s' には値が要ります"), givenOption(argv, true)));
        default:
            if (const std::optional<std::string> given = optionGivenAValue(argv, longOptions))
                return usageError(tr(N_("オプション '%s' は値をとりません"), *given));
            return usageError(tr(N_("'%s' というオプションはありません"), givenOption(argv, false)));
        }
    }
    for (int i = optind; i < argc; ++i)
        options.paths.push_back(pathFromArgument(argv[i]));

    if (options.outputFolder) {
        if (options.paths.empty())
            return usageError(tr(N_("変換元のファイルがありません")));
    } else if (options.paths.size() != 2) {
        return usageError(options.paths.size() < 2
                              ? tr(N_("変換元か保存先がありません"))
                              : tr(N_("変換元と保存先を 1 つずつ指定してください。多くのファイルには -o フォルダー を使います")));
    } else if (options.keepFolders || options.jobs != 0 || options.namePattern) {
        // Options that would do nothing for one file are a mistake to say, not to pass over.
        return usageError(tr(N_("オプション '%s' はフォルダーへの変換（-o）でだけ使えます"),
                             options.keepFolders ? "--keep-folders" : options.namePattern ? "--name" : "-j"));
    } else if (options.paths[1] == "-") {
        // A WAV header's sizes are written last: it cannot go to a pipe.
        return usageError(tr(N_("保存先に - （標準出力）は使えません。WAV ファイルの名前を指定してください")));
    }
    return std::nullopt;
}

// Why the first result line could not be written, if one could not.
int resultWriteError = 0;

// Set by a first termination signal, or when nobody reads the results any
// more: the batch ends soon, its files being written removed, those done kept.
std::atomic<bool> stopBatch = false;

// Whoever read the results has gone (`| head -1`): as terminal tools do, the
// program ends quietly, as SIGPIPE would have ended it, once it has stopped
// cleanly.
bool readerGone() { return resultWriteError == EPIPE; }

void printResult(const fs::path& input, std::string_view text)
{
    if (readerGone())
        return;
    const std::string shown = forTerminal(std::string(text));
    std::printf("%s: %s\n", displayPath(input).c_str(), shown.c_str());
    if (std::fflush(stdout) != 0 && resultWriteError == 0) {
        resultWriteError = errno;
        if (readerGone())
            stopBatch = true;
    }
}

// The result text, and after it on the same line the reason, when there is one.
std::string resultLine(const ConvResult& result, const fs::path& output)
{
    const std::string line = tr(std::string(sorvane::resultText(result.outcome)).c_str());
    const std::string detail = sorvane::detailText(result, sorvane::texts::Translator(), displayPath(output));
    return detail.empty() ? line : tr(N_("%s（%s）"), line, detail);
}

// Files and bytes done and a bar, redrawn in place on a terminal.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t files) : files_(files) {}

    void update(std::size_t filesDone, std::uint64_t bytesDone, std::uint64_t bytesTotal, bool force = false)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastDrawn_ < std::chrono::milliseconds(100))
            return;
        lastDrawn_ = now;
        constexpr std::size_t kWidth = 30;  // of the bar
        const double share = bytesTotal ? double(bytesDone) / double(bytesTotal) : double(filesDone) / double(files_);
        const auto filled = static_cast<std::size_t>(std::clamp(share, 0.0, 1.0) * kWidth);
        char mebibytes[64];
        std::snprintf(mebibytes, sizeof mebibytes, "%.1f/%.1f", static_cast<double>(bytesDone) / 1048576.0,
                      static_cast<double>(bytesTotal) / 1048576.0);
        const std::string counts = tr(N_("%s/%s ファイル、%s MiB"), std::to_string(filesDone), std::to_string(files_),
                                      std::string(mebibytes));
        std::fprintf(stderr, "\r[%s%s] %s", std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                     forTerminal(counts).c_str());
    }
    void clear() { std::fprintf(stderr, "\r%*s\r", kLineWidth, ""); }

private:
    static constexpr int kLineWidth = 79;  // enough to cover the longest progress line
    std::size_t files_;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

int convertOne(const fs::path& input, const fs::path& output, const Options& options)
{
    // An existing file is kept unless --force says replace it (as flac does).
    // An input that does not open, or is the output itself, is left to the
    // conversion, which says what is wrong with it and touches nothing.
    std::error_code error;
    const bool outputThere = fs::exists(fs::symlink_status(output, error));
    if (outputThere && !options.force && sorvane::platform::InputFile(input).valid() &&
        !sorvane::platform::sameFile(sorvane::platform::fileIdOf(input), sorvane::platform::fileIdOf(output))) {
        printResult(input, tr(kSkippedExisting));
        return kExitSomeFailed;
    }
    const bool writeTags = options.writeTags;
    sorvane::ConvOptions convOptions;
    convOptions.writeTags = writeTags;
    const ConvResult result = sorvane::convertOmaToWav(input, output, convOptions);
    // A folder given where a file belongs: say how a folder is converted.
    const bool folderGiven = result.outcome == ConvOutcome::InputNotFound && result.systemError == EISDIR;
    printResult(input, folderGiven ? tr(N_("%s（%s）"), tr(std::string(sorvane::resultText(result.outcome)).c_str()),
                                        tr(N_("フォルダーです。フォルダーの中のファイルを変換するには -o 保存先フォルダー を使います")))
                                   : resultLine(result, output));
    return result.outcome == ConvOutcome::Done ? kExitAllConverted : kExitSomeFailed;
}

int convertBatch(const Options& options)
{
    const fs::path& folder = *options.outputFolder;

    // A folder brings its OMA files and those of its sub-folders, as the
    // window's フォルダーを追加 does; a folder that cannot be read is said.
    std::vector<sorvane::batch::Source> sources;
    std::vector<sorvane::batch::SkippedFolder> skipped;
    std::vector<fs::path> emptyFolders;
    for (const fs::path& path : options.paths) {
        std::error_code notFolder;
        if (!fs::is_directory(path, notFolder)) {
            sources.push_back({path, {}});
            continue;
        }
        sorvane::batch::FolderContents found = sorvane::batch::omaFilesUnder(path);
        if (found.files.empty() && found.skipped.empty())
            emptyFolders.push_back(path);
        for (sorvane::batch::Source& source : found.files) {
            if (!options.keepFolders)
                source.subfolder.clear();
            sources.push_back(std::move(source));
        }
        skipped.insert(skipped.end(), found.skipped.begin(), found.skipped.end());
    }

    // Each input's output, each file once; those that would meet in one file are refused, the rest convert.
    sorvane::batch::Options planOptions;
    planOptions.replaceExisting = options.force;
    planOptions.namePattern = options.namePattern;
    planOptions.translate = sorvane::texts::Translator();
    const sorvane::batch::Plan plan = sorvane::batch::plan(sources, folder, planOptions);

    for (const fs::path& empty : emptyFolders)
        printResult(empty, tr(N_("OMA ファイルがありません")));
    if (plan.entries.empty()) {
        for (const sorvane::batch::SkippedFolder& folderSkipped : skipped)
            printResult(folderSkipped.folder, sorvane::skippedFolderText(folderSkipped.error, sorvane::texts::Translator()));
        return kExitSomeFailed;  // nothing at all to convert
    }

    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "sorvane-cli: %s\n",
                     forTerminal(tr(N_("'%s' を作れません: %s"), displayPath(folder),
                                    sorvane::systemErrorText(error.value(), sorvane::texts::Translator())))
                         .c_str());
        return kExitSomeFailed;
    }

    for (const sorvane::batch::SkippedFolder& folderSkipped : skipped)
        printResult(folderSkipped.folder, sorvane::skippedFolderText(folderSkipped.error, sorvane::texts::Translator()));

    // Progress is for a person watching a terminal, never for a pipe or a log.
    const bool showProgress = stderrIsTerminal();
    ProgressLine progress(plan.entries.size());
    std::size_t filesDone = 0;
    std::uint64_t bytesDone = 0, bytesTotal = 0;

    // A first Ctrl+C (or SIGTERM, SIGHUP) stops the batch: the files being
    // converted lose their temporary files, those done stay, the summary says so.
    sorvane::platform::stopOnFirstTermination(stopBatch);

    sorvane::batch::RunOptions runOptions;
    runOptions.jobs = options.jobs;
    runOptions.writeTags = options.writeTags;
    runOptions.cancel = &stopBatch;
    // Each file's line as soon as it and every one before it are done, so the output reads as the plan.
    runOptions.onResult = [&](std::size_t entry, const sorvane::batch::EntryResult& result) {
        if (showProgress)
            progress.clear();
        const sorvane::batch::Entry& planned = plan.entries[entry];
        using Kind = sorvane::batch::EntryResult::Kind;
        printResult(planned.input,
                    result.kind == Kind::SkippedExisting ? tr(kSkippedExisting)
                    : result.kind == Kind::Clashing
                        ? tr(N_("%s と同じ %s に書き出すことになるため、変換しません（--keep-folders か --name で分けられます）"),
                             displayPath(planned.clashesWith.value_or(fs::path())), displayPath(planned.output))
                        : resultLine(result.result, planned.output));
        ++filesDone;
        if (showProgress)
            progress.update(filesDone, bytesDone, bytesTotal, true);
    };
    if (showProgress)
        runOptions.onProgress = [&](std::uint64_t done, std::uint64_t total) {
            bytesDone = done;
            bytesTotal = total;
            progress.update(filesDone, bytesDone, bytesTotal);
        };
    const sorvane::batch::RunSummary summary = sorvane::batch::run(plan, runOptions);
    if (showProgress)
        progress.clear();

    // Converted, and beside it what was skipped or failed, each counted in the language's plural forms.
    auto counted = [](const char* message, std::size_t n) {
        return sorvane::texts::filled(sorvane::texts::TranslatedPlural(message, n), {std::to_string(n)});
    };
    std::string summaryLine = counted(NP_("変換 %s 件", "変換 %s 件"), summary.converted);
    if (summary.skipped > 0)
        summaryLine += tr(N_("、")) + counted(NP_("省略 %s 件（保存先にあります）", "省略 %s 件（保存先にあります）"), summary.skipped);
    if (summary.failed > 0)
        summaryLine += tr(N_("、")) + counted(NP_("失敗 %s 件", "失敗 %s 件"), summary.failed);
    if (summary.cancelled)
        summaryLine += tr(N_("（中止しました）"));
    if (!readerGone())
        std::printf("%s\n", forTerminal(summaryLine).c_str());
    return summary.failed == 0 && !summary.cancelled && skipped.empty() ? kExitAllConverted : kExitSomeFailed;
}

int runOptions(int argc, char** argv)
{
    Options options;
    if (std::optional<int> done = parseArguments(argc, argv, options))
        return *done;
    if (options.outputFolder)
        return convertBatch(options);
    return convertOne(options.paths[0], options.paths[1], options);
}

int run(int argc, char** argv)
{
    sorvane::platform::removeTemporaryFilesOnTermination();
    sorvane::texts::UseSystemLocale();
    sorvane::texts::LoadCatalog();
    int status = runOptions(argc, argv);
    // The result lines are the program's answer: lost ones (a full disk, a
    // closed pipe) are a failure, whatever the conversions came to.
    if (std::fflush(stdout) != 0 && resultWriteError == 0)
        resultWriteError = errno;
    if (readerGone()) {
#ifdef _WIN32
        return kExitSomeFailed;
#else
        sorvane::platform::endAsSignalled(SIGPIPE);
#endif
    }
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "sorvane-cli: %s\n",
                     forTerminal(tr(N_("結果を書き出せません: %s"),
                                    resultWriteError
                                        ? sorvane::systemErrorText(resultWriteError, sorvane::texts::Translator())
                                        : tr(N_("書き込みエラー"))))
                         .c_str());
        if (status == kExitAllConverted)
            status = kExitSomeFailed;
    }
    // A batch stopped on request ends, once everything is said, as the signal would have ended it.
    if (const int signal = sorvane::platform::stopSignal())
        sorvane::platform::endAsSignalled(signal);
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
    // Held while the program runs, as the window holds it: the setup program waits for both.
    ::CreateMutexW(nullptr, FALSE, sorvane::kRunningMutex);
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
