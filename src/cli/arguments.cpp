/*
 * Fills an Options value from the words of the command line, or ends the run with an exit status.
 * parseArguments lets getopt_long walk argv, stores what each option says, takes the words left
 * over as paths, and then judges the combination as a whole; an empty result means the program
 * goes on with the options. A mistake returns at once through usageError, so the first one found
 * is the one reported. The helpers that name a refused option read getopt's globals optind and
 * optopt, so they have to run before getopt_long is called again.
 */
#include "arguments.h"

#include <algorithm>

#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include <getopt.h>

#include "batch/naming.h"
#include "identity.h"
#include "terminal_text.h"

namespace fs = std::filesystem;

#ifdef _WIN32
// Pairs of an argument as argv holds it and its wide original. pathFromArgument looks them up by
// address, so the first pointers must be the very ones in the argv given to parseArguments, and
// the list must be filled before that call.
std::vector<std::pair<const char*, const wchar_t*>> wideArguments;
#endif

namespace {

// One single message: translate looks the whole text up, so after an edit here a catalog still
// keyed by the old text no longer matches, and the help appears as written here. Options, value
// names and defaults are spelled out by hand and have to follow the tables and cases in
// parseArguments.
const char* const kUsage = N_(
    "使い方: sorvane-cli [--no-tags] [--force] [--format 形式] [--quality 音質] [--replaygain 値]\n"
    "                    [--verify] 変換元 保存先\n"
    "        sorvane-cli [--no-tags] [--force] [--format 形式] [--quality 音質] [--replaygain 値]\n"
    "                    [--no-verify]\n"
    "                    [--keep-folders] [--name パターン] [-j 数] (-o フォルダー | --beside) 変換元...\n"
    "OMA ファイル（リニア PCM・ATRAC3・ATRAC3plus・MP3）を WAV・FLAC・Apple Lossless・AAC・\n"
    "MP3・Opus のファイルに変換します。形式は保存先の名前の拡張子で決まります: .wav は WAV、\n"
    ".flac は FLAC、.m4a は Apple Lossless、.mp3 は MP3、.opus は Opus。そのほかの名前は WAV\n"
    "で書き出しますが、.ogg .aac .wma など書き出せない形式の拡張子は変換しません。\n"
    "保存先がフォルダーなら、その中に変換元の名前で書き出します。\n"
    "\n"
    "  -o, --output-dir フォルダー  各変換元を、その名前の拡張子を形式のもの（WAV なら .wav）\n"
    "                               にしてフォルダーに書き出します。フォルダーがなければ作ります\n"
    "                               変換元がフォルダーなら、その中とサブフォルダーの\n"
    "                               OMA ファイルを変換します\n"
    "      --beside                 -o の代わりに、各変換元と同じフォルダーに書き出します\n"
    "                               （そのほかは -o と同じです）\n"
    "      --format 形式            書き出す形式: wav（既定）flac alac（.m4a）aac（.m4a）mp3 opus\n"
    "                               wav flac alac はロスレスで、音声をそのまま保ちます。aac mp3 opus\n"
    "                               は小さくなる代わりに、音声が少し変わります（ATRAC3 などからでは\n"
    "                               変換のたびに少しずつ失われます）。MP3 の OMA ファイルを mp3 にすると、\n"
    "                               音声をそのまま取り出します\n"
    "      --quality 音質           aac mp3 opus の音質: small（小さく）high（既定）best（最高）\n"
    "      --replaygain 値          音量をそろえるための値（ReplayGain 2.0、Opus の R128、Apple の\n"
    "                               Sound Check）を測ってタグに入れます: track（曲ごと）\n"
    "                               album（曲ごとと、アルバムごと: アルバムは同じフォルダーの\n"
    "                               同じアルバム名のファイル。Disc 2 などのフォルダーは上のフォルダー\n"
    "                               に含めます。アルバム名がなければ同じフォルダーのファイル）\n"
    "                               off（入れない）。既定は、-o では album、1 つのファイルでは\n"
    "                               track、wav では off です\n"
    "                               値はプレーヤーが使うもので、音声そのものは変えません\n"
    "  -f, --force                  保存先にすでにあるファイルを置き換えます\n"
    "      --keep-folders           フォルダーの変換元のサブフォルダーの構成を\n"
    "                               書き出し先にも作ります\n"
    "      --name パターン          書き出すファイルの名前をタグから付けます。欄は {title}\n"
    "                               {artist} {album} {track}（2 けた）{year} {genre} {name}\n"
    "                               （変換元の名前）。/ でフォルダーを作ります\n"
    "                               （--keep-folders と一緒なら、保ったサブフォルダーの中に）。例:\n"
    "                               --name '{artist}/{album}/{track} {title}'\n"
    "  -j, --jobs 数                同時に変換するファイルの数（既定: CPU のコア数）。\n"
    "                               1 なら 1 ファイルずつ順に変換します\n"
    "      --verify, --no-verify    保存したファイルをディスクから読み直し、書いたとおりで、\n"
    "                               元の音声に戻ることを確かめる（確かめない）。確かめられない\n"
    "                               ファイルは残しません。既定では -o のときに確かめます\n"
    "      --no-tags                曲名・アーティスト・アルバム・画像も音量をそろえる値も\n"
    "                               入れず、形式の情報と音声だけを書き出します\n"
    "  -h, --help                   この説明を表示します\n"
    "      --version                版を表示します\n"
    "\n"
    "1 ファイルにつき 1 行、「変換元: 結果」を表示します。変換したファイルと、保存先にあって\n"
    "飛ばしたファイルの行は「→ 保存先」で終わります。見ておくべきファイル（元の音声の終わりが欠けていたなど）は、結果のあとに\n"
    "理由が続きます。終了ステータスは、すべて変換できたとき 0（保存先にあって飛ばしたファイルは\n"
    "数えません）、変換できないファイルがあったとき 1、使い方の誤りは 2、すべて変換できたが\n"
    "見ておくべきファイルがあったとき 3 です。1 ファイルの変換でも、保存先にあるファイルは\n"
    "--force で置き換えます。空のファイルと、Sorvane が書いて途中で切れたファイルは、\n"
    "もう一度変換します。ほかのプログラムが書いたファイルは、そのまま残します。\n"
    "Ctrl+C で止めると、変換中のファイルを消し、変換し終えたファイルを残して終わります。\n");

// The names a table gives its rows, as the command line takes them: "wav flac alac...".
template <typename Rows>
std::string namesOf(const Rows& rows)
{
    // The space goes in front of each name but the first, so two rows "wav" and "flac" give "wav
    // flac", and an empty table gives an empty string.
    std::string names;
    for (const auto& row : rows) {
        if (!names.empty())
            names += ' ';
        names += row.name;
    }
    return names;
}

// A path given on the command line, exactly as given: the wide original on
// Windows (whatever it holds), the file system's own bytes elsewhere.
fs::path pathFromArgument(const char* argument)
{
#ifdef _WIN32
    // Compares pointers, not text. getopt may reorder argv but leaves the strings where they are,
    // so a word of its own is still found; a value within a word, as in "-oFOLDER", starts at
    // another address and falls through.
    for (const auto& [utf8, wide] : wideArguments)
        if (utf8 == argument)
            return fs::path(wide);
    // A value inside an argument ("--output-dir=FOLDER"): through UTF-8.
    const std::string given(argument);
    // The char8_t string tells fs::path that the bytes are UTF-8; from a plain std::string,
    // Windows would read them in the process's narrow code page and garble other names.
    return fs::path(std::u8string(given.begin(), given.end()));
#else
    return fs::path(argument);
#endif
}

// The option getopt_long has just stopped at, as it was given. A letter in a
// group ("-xf") is named by itself: getopt has not moved past its argument
// yet, so that argument is not the one before optind.
std::string givenOption(char** argv, bool missingArgument)
{
    // Once getopt has finished a word, optind is past it and this is the refused word. In the
    // middle of a group of letters it is still an earlier word, even the program's name, which is
    // why optopt is looked at first below.
    const std::string previous = argv[optind - 1];
    const bool longOption = previous.rfind("--", 0) == 0;
    // "-fo" without a value leaves 'o' in optopt and gives "-o". "--output-dir" without one leaves
    // 'o' too, and "--format" leaves kFormatOption (1004), which is no letter, so for those the
    // word itself is used. An unknown long option leaves 0 and also goes on to the word.
    if (optopt != 0 && !(missingArgument && longOption))
        return std::string("-") + static_cast<char>(optopt);
    // Cuts off a value: "--colour=red" gives "--colour". Without an equals sign, find gives npos
    // and the whole word stays.
    return previous.substr(0, previous.find('='));
}

// When getopt_long has just refused "--name=VALUE" for an option that takes
// no value, that option as it was given ("--no-tags"). getopt then names the
// option by its value in optopt, which is no letter for an option without one.
std::optional<std::string> optionGivenAValue(char** argv, const option* longOptions)
{
    // This may be an earlier word when getopt stopped inside a group of letters, so its look alone
    // proves nothing; the loop below also asks that optopt belong to a known option of that name.
    const std::string previous = argv[optind - 1];
    const std::size_t equals = previous.find('=');
    // An optopt of 0 means that getopt did not recognise the long name at all; the caller then
    // reports an unknown option instead.
    if (optopt == 0 || previous.rfind("--", 0) != 0 || equals == std::string::npos)
        return std::nullopt;
    // For "--no-tags=1" the equals sign is at 9, so the name is the 7 characters after the dashes,
    // "no-tags". A shortened "--no-t=1" gives "no-t", which still begins the known name, and the
    // user is shown "--no-t" as typed.
    const std::string name = previous.substr(2, equals - 2);  // getopt takes any unambiguous beginning
    for (const option* known = longOptions; known->name; ++known)
        if (known->has_arg == no_argument && known->val == optopt && std::string_view(known->name).starts_with(name))
            return previous.substr(0, equals);
    return std::nullopt;
}

// The refusal message for -j prints this number too, so the limit and its wording stay together;
// the help text does not state it.
constexpr unsigned kMostJobs = 256;

// The value of -j: a whole number of files at a time, 1 to kMostJobs.
std::optional<unsigned> jobCount(std::string_view text)
{
    // from_chars takes no leading space or sign. "8x" stops before the end, an empty text and
    // "99999999999" set an error, and all are refused. Zero is refused as well, because a jobs
    // value of 0 in Options stands for -j not given.
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMostJobs)
        return std::nullopt;
    return jobs;
}

}  // namespace

// Gives back the status, so that a caller can report and leave in one return statement. The
// message is passed as an argument to "%s", never as the format, since it can hold words the user
// typed, percent signs included.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "sorvane-cli: %s\n%s\n", forTerminal(message).c_str(),
                 forTerminal(translate(N_("詳しくは 'sorvane-cli --help' で説明を表示してください。"))).c_str());
    return kExitUsage;
}

// Parses the command line; returns an exit status when the program is done
// with it (help, version, usage errors).
std::optional<int> parseArguments(int argc, char** argv, Options& options)
{
    // The values start at 1000, above the character codes, so an option without a letter cannot be
    // mistaken for 'o', for ':' or for the '?' that getopt returns on an error.
    enum { kVersionOption = 1000, kNoTagsOption, kKeepFoldersOption, kNameOption, kFormatOption, kQualityOption,
           kVerifyOption, kNoVerifyOption, kReplayGainOption, kBesideOption };
    // A long option with a letter carries that letter as its value, so both spellings reach the
    // same case. The row of nulls ends the table for getopt_long and for the loop in
    // optionGivenAValue.
    const option longOptions[] = {
        {"output-dir", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersionOption},
        {"no-tags", no_argument, nullptr, kNoTagsOption},
        {"keep-folders", no_argument, nullptr, kKeepFoldersOption},
        {"name", required_argument, nullptr, kNameOption},
        {"format", required_argument, nullptr, kFormatOption},
        {"quality", required_argument, nullptr, kQualityOption},
        {"jobs", required_argument, nullptr, 'j'},
        {"verify", no_argument, nullptr, kVerifyOption},
        {"no-verify", no_argument, nullptr, kNoVerifyOption},
        {"replaygain", required_argument, nullptr, kReplayGainOption},
        {"beside", no_argument, nullptr, kBesideOption},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // errors are reported here, in one line
    int opt;
    // The leading colon makes getopt return ':' for a missing value, apart from the '?' for other
    // errors. Words that are no options are moved behind the options by GNU getopt, so paths may
    // stand between them.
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
                return usageError(translate(N_("-j（--jobs）には 1 から %s までの数を指定してください"), std::to_string(kMostJobs)));
            options.jobs = *jobs;
            break;
        }
        case kNoTagsOption:
            options.writeTags = false;
            break;
        case kFormatOption: {
            const std::optional<sorvane::OutputFormat> named = sorvane::formatCalled(optarg);
            if (!named)
                return usageError(translate(N_("形式 '%s' はありません。%s のどれかを指定してください"), optarg,
                                            namesOf(sorvane::outputFormats())));
            options.format = *named;
            break;
        }
        case kQualityOption: {
            const std::optional<sorvane::Quality> named = sorvane::qualityCalled(optarg);
            if (!named)
                return usageError(translate(N_("音質 '%s' はありません。%s のどれかを指定してください"), optarg,
                                            namesOf(sorvane::qualities())));
            options.quality = *named;
            // Kept apart from the quality itself, so that the lossless check at the end answers to
            // the option being typed, even when its value equals the default.
            options.qualityGiven = true;
            break;
        }
        case kReplayGainOption:
            // Without this mark, an explicit "--replaygain off" would look like no choice and be
            // replaced by defaultGains at the end.
            options.gainsGiven = true;
            if (std::string_view(optarg) == "off")
                options.gains = sorvane::GainMode::Off;
            else if (std::string_view(optarg) == "track")
                options.gains = sorvane::GainMode::Track;
            else if (std::string_view(optarg) == "album")
                options.gains = sorvane::GainMode::Album;
            else
                return usageError(translate(N_("--replaygain には off・track・album のどれかを指定してください（'%s' はありません）"), optarg));
            break;
        case kKeepFoldersOption:
            options.keepFolders = true;
            break;
        case kBesideOption:
            options.beside = true;
            break;
        case kVerifyOption:
        case kNoVerifyOption:
            // Both options write the same field, so the last one given wins; with neither, it
            // stays as the caller left it.
            options.verify = opt == kVerifyOption;
            break;
        case kNameOption:
            // The pattern is checked before it is stored, so a misspelled field ends the run here
            // and not after conversions have begun.
            if (const std::optional<std::string> unknown = sorvane::batch::unknownNameField(optarg))
                return usageError(translate(N_("'%s' は名前に使える欄ではありません。使えるのは %s です"), *unknown,
                                     "{title} {artist} {album} {track} {year} {genre} {name}"));
            options.namePattern = optarg;
            break;
        case 'h':
            // Returns at once: words after --help are not looked at, while a mistake before it is
            // reported instead. fputs prints a translation as it is, whatever percent signs it
            // holds.
            std::fputs(forTerminal(translate(kUsage)).c_str(), stdout);
            return kExitAllConverted;
        case kVersionOption:
            std::printf("%s %s\n", sorvane::kAppName, sorvane::kVersion);
            return kExitAllConverted;
        case ':':
            return usageError(translate(N_("オプション '%s' には値が要ります"), givenOption(argv, true)));
        default:
            // getopt returns '?' both for an unknown or ambiguous option and for a value given to
            // an option that takes none. The second is asked first, since otherwise "--force=1"
            // would be reported as an option that does not exist.
            if (const std::optional<std::string> given = optionGivenAValue(argv, longOptions))
                return usageError(translate(N_("オプション '%s' は値をとりません"), *given));
            return usageError(translate(N_("'%s' というオプションはありません"), givenOption(argv, false)));
        }
    }
    // optind is now at the first word that is no option. Words after a bare "--" land here as
    // well, so a file whose name starts with a dash can be given.
    for (int i = optind; i < argc; ++i)
        options.paths.push_back(pathFromArgument(argv[i]));

    // The order of this chain matters: the branches that read paths[1] come after the one that
    // refuses a count other than 2, and a batch, which may have a single path, leaves the chain
    // before them.
    if (options.outputFolder && options.beside) {
        return usageError(translate(N_("-o と --beside は一緒に使えません。保存先はどちらか一方です")));
    } else if (options.beside && options.keepFolders) {
        return usageError(translate(N_("--beside では各ファイルを変換元のフォルダーに書き出すため、--keep-folders は使えません")));
    } else if (options.batch()) {
        if (options.paths.empty())
            return usageError(translate(N_("変換元のファイルがありません")));
    } else if (options.paths.size() != 2) {
        return usageError(options.paths.size() < 2
                              ? translate(N_("変換元か保存先がありません"))
                              : translate(N_("変換元と保存先を 1 つずつ指定してください。多くのファイルには -o フォルダー を使います")));
    } else if (options.keepFolders || options.jobs != 0 || options.namePattern) {
        // Options that would do nothing for one file are a mistake to say, not to pass over.
        return usageError(translate(N_("オプション '%s' はフォルダーへの変換（-o）でだけ使えます"),
                             options.keepFolders ? "--keep-folders"
                             : options.namePattern ? "--name"
                                                   : "-j"));
    } else if (options.paths[1] == "-") {
        // A file's header or index is written last: it cannot go to a pipe.
        return usageError(translate(N_("保存先に - （標準出力）は使えません。WAV ファイルの名前を指定してください")));
    } else if (std::error_code notFolder; options.format && !fs::is_directory(options.paths[1], notFolder) &&
                                          !sorvane::nameFits(options.paths[1], *options.format)) {
        // A name that says one format while --format says another: which one was meant is not ours to guess.
        return usageError(translate(N_("--format %s の保存先の名前は %s で終えてください"),
                                    std::string(sorvane::infoOf(*options.format).name),
                                    std::string(sorvane::infoOf(*options.format).extension)));
    }
    // A quality for a format that keeps every sample would be passed over without a word.
    std::error_code notFolder;
    // Worked out for the checks below; options.format itself stays as given. batch() is asked
    // before paths[1] is read, because a batch may have one path. With the error code,
    // is_directory answers false for a missing path instead of throwing, and the name then
    // decides.
    const sorvane::OutputFormat format = options.format.value_or(
        options.batch() || fs::is_directory(options.paths[1], notFolder) ? sorvane::OutputFormat::Wav
                                                                               : sorvane::outputFormatOf(options.paths[1]));
    // The format tested is the one that will apply, not just one named by --format: "--quality
    // best -o out in.oma" counts as Wav and is refused, as Wav is lossless.
    if (options.qualityGiven && sorvane::infoOf(format).lossless)
        return usageError(translate(N_("--quality は aac・mp3・opus の音質です。%s はロスレスで、音声をそのまま保ちます"),
                                    std::string(sorvane::infoOf(format).name)));
    // Loudness values live in the tags: without them, none would be written, and nothing said.
    if (!options.writeTags && options.gains != sorvane::GainMode::Off)
        return usageError(translate(N_("--replaygain の値はタグに入れます。--no-tags とは一緒に使えません")));
    // Filled in after the check above, so that the default worked out here is not itself held
    // against --no-tags; writeTags is handed over for the default to take into account.
    if (!options.gainsGiven)
        options.gains = sorvane::defaultGains(format, options.batch(), options.writeTags);
    return std::nullopt;
}

