// sorvane-cli: the conversion without windows, for one file or a batch.
//
//   sorvane-cli [--no-tags] [--force] INPUT OUTPUT
//   sorvane-cli [--no-tags] [--force] [--keep-folders] [--name PATTERN] [-j N] -o FOLDER INPUT...
//   sorvane-cli [--no-tags] [--force] [--name PATTERN] [-j N] --beside INPUT...
//
// One line per file on standard output, "INPUT: TEXT", TEXT being the same
// result text the conversion dialog shows. This file is the front end: one
// file or a batch, their lines and status; arguments.cpp reads the command
// line, progress_line.cpp draws a batch's progress, terminal_text.cpp says
// things as the terminal takes them.
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "arguments.h"
#include "batch/batch_plan.h"
#include "batch/batch_run.h"
#include "batch/batch_texts.h"
#include "convert/conv_to_wav.h"
#include "identity.h"
#include "platform/platform_file.h"
#include "progress_line.h"
#include "terminal_text.h"
#include "texts/result_texts.h"

namespace fs = std::filesystem;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

const char* const kSkippedExisting = N_("保存先に同じ名前のファイルがあります（--force で置き換えます）");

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

// One file's line: its result, its reasons, and for a file written " → OUTPUT" (the name it took).
std::string lineOf(std::string_view result, const std::vector<std::string>& reasons, const ConvResult& converted,
                   const fs::path& output)
{
    const bool written = converted.outcome == ConvOutcome::Done;
    return sorvane::resultLine(result, reasons, written ? displayPath(converted.savedAs.empty() ? output : converted.savedAs) : "",
                               sorvane::texts::catalogTranslate);
}

// A file skipped for the one already at its output: " → OUTPUT" names that one, as for a file written,
// so that a script finds both by their arrow.
std::string skippedLineOf(const std::vector<std::string>& reasons, const fs::path& existing)
{
    return sorvane::resultLine(translate(kSkippedExisting), reasons, displayPath(existing), sorvane::texts::catalogTranslate);
}

std::string resultTextOf(const ConvResult& result)
{
    return translate(std::string(sorvane::resultText(result.outcome)).c_str());
}

// What one file came to, as the status says it.
int exitStatusOf(const ConvResult& result)
{
    if (result.outcome != ConvOutcome::Done)
        return kExitSomeFailed;
    return result.convertedWithAWarning() ? kExitSomeWithAWarning : kExitAllConverted;
}

int convertOne(const fs::path& input, const fs::path& givenOutput, const Options& options)
{
    // A folder as the output takes the file under the input's name, as cp does.
    std::error_code notFolder;
    const bool intoFolder = fs::is_directory(givenOutput, notFolder);
    // --format, else the name's extension (WAV for a folder, or a name of no format's).
    const sorvane::OutputFormat format =
        options.format.value_or(intoFolder ? sorvane::OutputFormat::Wav : sorvane::outputFormatOf(givenOutput));
    const fs::path output = intoFolder ? sorvane::batch::outputName(input, givenOutput, format) : givenOutput;
    // An existing file is kept unless --force says replace it (as flac does).
    // An input that does not open, or is the output itself, is left to the
    // conversion, which says what is wrong with it and touches nothing.
    std::error_code error;
    const bool outputThere = fs::exists(fs::symlink_status(output, error));
    const bool incomplete = outputThere && !options.force && sorvane::isIncompleteOutput(output);
    if (outputThere && !options.force && !incomplete && sorvane::platform::InputFile(input).valid() &&
        !sorvane::platform::sameFile(sorvane::platform::fileIdOf(input), sorvane::platform::fileIdOf(output))) {
        printResult(input, skippedLineOf({}, output));
        return kExitSomeFailed;
    }
    const bool writeTags = options.writeTags;
    sorvane::ConvOptions convOptions;
    convOptions.writeTags = writeTags;
    convOptions.format = format;
    convOptions.quality = options.quality;
    convOptions.gains = options.gains;
    convOptions.gainsAsked = options.gainsGiven;
    convOptions.verify = options.verify.value_or(false);
    convOptions.encodingThreads = sorvane::encodingThreadsForOneFile();
    // What is there now is replaced only as asked; a file another program writes there meanwhile never is.
    convOptions.naming.existing = options.force ? sorvane::output::ExistingFile::Replace
                                  : incomplete  ? sorvane::output::ExistingFile::ReplaceIfIncomplete
                                                : sorvane::output::ExistingFile::Keep;
    if (sorvane::platform::InputFile(input).valid()) {
        sorvane::platform::removeTemporaryFilesOnTermination();
        // What a killed run left in the folder goes, before this one writes there.
        sorvane::platform::removeAbandonedTemporaryFiles(output.parent_path());
    }
    const ConvResult result = sorvane::convertOma(input, output, convOptions);
    // A folder given where a file belongs: say how a folder is converted.
    const bool folderGiven = result.outcome == ConvOutcome::InputNotFound && result.systemError == EISDIR;
    std::vector<std::string> reasons =
        folderGiven ? std::vector<std::string>{translate(N_("フォルダーです。フォルダーの中のファイルを変換するには -o 保存先フォルダー を使います"))}
                    : sorvane::reasonsOf(result, displayPath(output), displayPath(result.savedAs.filename()),
                                         sorvane::texts::catalogTranslate);
    if (incomplete && result.outcome == ConvOutcome::Done)
        reasons.insert(reasons.begin() + 1, translate(N_("保存先にあった不完全なファイルを置き換えました")));
    printResult(input, lineOf(resultTextOf(result), reasons, result, output));
    return exitStatusOf(result);
}

int convertBatch(const Options& options)
{
    // Beside the sources, there is no folder of the batch's own to make.
    const fs::path folder = options.outputFolder.value_or(fs::path());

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
    planOptions.format = options.format.value_or(sorvane::OutputFormat::Wav);
    planOptions.namePattern = options.namePattern;
    planOptions.besideSources = options.beside;
    planOptions.translate = sorvane::texts::catalogTranslate;
    const sorvane::batch::Plan plan = sorvane::batch::plan(sources, folder, planOptions);

    for (const fs::path& empty : emptyFolders)
        printResult(empty, translate(N_("OMA ファイルがありません")));
    if (plan.entries.empty()) {
        for (const sorvane::batch::SkippedFolder& folderSkipped : skipped)
            printResult(folderSkipped.folder, sorvane::skippedFolderText(folderSkipped.error, sorvane::texts::catalogTranslate));
        return kExitSomeFailed;  // nothing at all to convert
    }

    // The folders made for the outputs, the deepest first: those left empty go again at the end.
    std::vector<fs::path> foldersMade;
    std::error_code error;
    if (!options.beside) {
        for (fs::path at = fs::absolute(folder, error); !at.empty() && !fs::exists(at, error) && at != at.parent_path();
             at = at.parent_path())
            foldersMade.push_back(at);
        fs::create_directories(folder, error);
    }
    if (error) {
        std::fprintf(stderr, "sorvane-cli: %s\n",
                     forTerminal(translate(N_("'%s' を作れません: %s"), displayPath(folder),
                                    sorvane::systemErrorText(error.value(), sorvane::texts::catalogTranslate)))
                         .c_str());
        return kExitSomeFailed;
    }

    for (const sorvane::batch::SkippedFolder& folderSkipped : skipped)
        printResult(folderSkipped.folder, sorvane::skippedFolderText(folderSkipped.error, sorvane::texts::catalogTranslate));

    // Progress is for a person watching a terminal, never for a pipe or a log.
    const bool showProgress = stderrIsTerminal();
    ProgressLine progress(plan.entries.size());
    std::size_t filesDone = 0;
    std::vector<bool> waitedForAlbum(plan.entries.size(), false);
    std::uint64_t bytesDone = 0, bytesTotal = 0;

    // A first Ctrl+C (or SIGTERM, SIGHUP) stops the batch: the files being
    // converted lose their temporary files, those done stay, the summary says so.
    sorvane::platform::stopOnFirstTermination(stopBatch);

    sorvane::batch::RunOptions runOptions;
    runOptions.jobs = options.jobs;
    runOptions.writeTags = options.writeTags;
    runOptions.format = planOptions.format;
    runOptions.quality = options.quality;
    runOptions.gains = options.gains;
    runOptions.gainsAsked = options.gainsGiven;
    // A batch is where a person retires the sources: its files are checked unless asked otherwise.
    runOptions.verify = options.verify.value_or(true);
    runOptions.cancel = &stopBatch;
    // Each file's line as soon as it and every one before it are done, so the output reads as the plan.
    runOptions.onResult = [&](std::size_t entry, const sorvane::batch::EntryResult& result) {
        if (showProgress)
            progress.clear();
        const sorvane::batch::Entry& planned = plan.entries[entry];
        using Kind = sorvane::batch::EntryResult::Kind;
        const std::vector<std::string> reasons = sorvane::batch::entryReasons(
            planned, result, [](const fs::path& path) { return displayPath(path); }, sorvane::texts::catalogTranslate);
        if (result.kind == Kind::SkippedExisting)
            printResult(planned.input, skippedLineOf(reasons, result.output));
        else
            printResult(planned.input, lineOf(resultTextOf(result.result), reasons, result.result, result.output));
        // A file of an album counted once it was converted, while it waited for the others.
        if (!waitedForAlbum[entry])
            ++filesDone;
        if (showProgress)
            progress.update(filesDone, bytesDone, bytesTotal, true);
    };
    runOptions.onWaitingForAlbum = [&](std::size_t entry) {
        waitedForAlbum[entry] = true;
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
    for (const fs::path& made : foldersMade)
        if (!fs::remove(made, error))  // removes only an empty folder
            break;

    // Converted, and beside it what was skipped, failed or copy-protected, each counted in the language's plural forms.
    const std::string summaryLine =
        sorvane::batch::summaryText(summary, sorvane::texts::catalogTranslate, sorvane::texts::translatePlural);
    if (!readerGone())
        std::printf("%s\n", forTerminal(summaryLine).c_str());
    if (summary.failed > 0 || summary.copyProtected > 0 || summary.cancelled || !skipped.empty())
        return kExitSomeFailed;
    return summary.warned > 0 ? kExitSomeWithAWarning : kExitAllConverted;
}

int runOptions(int argc, char** argv)
{
    Options options;
    if (std::optional<int> done = parseArguments(argc, argv, options))
        return *done;
    // Only a conversion writes files to clean up after a signal: --version and
    // --help start no thread for it, nor one file that cannot be read.
    if (options.batch()) {
        sorvane::platform::removeTemporaryFilesOnTermination();
        return convertBatch(options);
    }
    return convertOne(options.paths[0], options.paths[1], options);
}

int run(int argc, char** argv)
{
    // The terminal's character set alone: the texts' language is read from the
    // environment by the catalog, at the first text shown.
    std::setlocale(LC_CTYPE, "");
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
                     forTerminal(translate(N_("結果を書き出せません: %s"),
                                    resultWriteError
                                        ? sorvane::systemErrorText(resultWriteError, sorvane::texts::catalogTranslate)
                                        : translate(N_("書き込みエラー"))))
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
