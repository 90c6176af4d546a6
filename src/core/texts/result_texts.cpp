/*
 * Turns what a conversion reports (an outcome, a detail, an errno value, a codec number) into the
 * sentences a person reads. A full line is built from the inside out: detailText settles on one
 * reason, calling systemErrorText or codecName for its parts, reasonsOf adds the note about a
 * taken name, reasonsText joins the reasons, and resultLine puts them behind the result. The
 * functions that are given `translate` look their messages up through it while building the text.
 * They share no state, so what they return depends on their arguments and, for rare system errors,
 * on the locale.
 */
#include "texts/result_texts.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <iconv.h>
#include <langinfo.h>
#endif

#include "oma/oma_reader.h"
#include "tags/utf.h"

namespace sorvane {

// The message comes back untranslated, as no `translate` is passed in. resultLine inserts its
// `result` unchanged too, so a translated line needs this text looked up before it gets there.
std::string_view resultText(ConvOutcome outcome)
{
    switch (outcome) {
    case ConvOutcome::Done: return N_("処理が完了しました");
    case ConvOutcome::InputNotFound: return N_("ファイルが見つかりません");
    case ConvOutcome::NotConvertible: return N_("変換できないファイルです");
    case ConvOutcome::TooLarge: return N_("ファイルが大きすぎて変換できません");
    case ConvOutcome::SameFile: return N_("変換元と保存先が同じファイルです");
    case ConvOutcome::ReadFailed: return N_("ファイルを読み込めませんでした");
    case ConvOutcome::WriteFailed: return N_("ファイルを保存できませんでした");
    case ConvOutcome::Cancelled: return N_("変換を中止しました");
    case ConvOutcome::UnwrittenFormat: return N_("保存先の拡張子の形式には変換できません");
    case ConvOutcome::CheckFailed: return N_("保存したファイルを確かめたところ、正しく保存されていませんでした");
    }
    // Reached only by a value no case names. Leaving out `default` lets compilers warn when an
    // enumerator has no text.
    return {};
}

namespace {

// fromUtf8 puts U+FFFD in place of malformed bytes, so only text that was well-formed already
// equals its own result. Empty text passes.
bool isUtf8(std::string_view text)
{
    return utf::fromUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) == text;
}

}  // namespace

// Tries three readings in order: the text as it is if it is already UTF-8 (plain ASCII included),
// then a conversion from `codeset`, then a repair that marks the bad bytes. The first test comes
// before any conversion because converting UTF-8 from another character set would garble it.
std::string localeTextAsUtf8(std::string_view text, const char* codeset)
{
    if (isUtf8(text))
        return std::string(text);
#ifndef _WIN32
    // Null stands for the character set of the current C locale.
    if (!codeset)
        codeset = ::nl_langinfo(CODESET);
    // iconv_open reports failure as -1, not null; an unknown character set name then falls through
    // to the repair at the end.
    if (const iconv_t converter = ::iconv_open("UTF-8", codeset); converter != reinterpret_cast<iconv_t>(-1)) {
        // Four output bytes for each input byte and four to spare: 5 bytes of text get 24 of room.
        // Should that not do, iconv fails and the repair takes over. The input is copied because
        // iconv wants a pointer to non-const characters.
        std::string in(text), out(text.size() * 4 + 4, '\0');
        char* from = in.data();
        char* to = out.data();
        std::size_t fromLeft = in.size(), toLeft = out.size();
        const std::size_t converted = ::iconv(converter, &from, &fromLeft, &to, &toLeft);
        ::iconv_close(converter);
        // iconv lowers `toLeft` by what it wrote: with 24 bytes of room and 18 left, the text is
        // the first 6.
        out.resize(out.size() - toLeft);
        // A conversion that stopped midway is dropped whole, so half a message is never returned.
        if (converted != static_cast<std::size_t>(-1) && isUtf8(out))
            return out;
    }
#else
    (void)codeset;
#endif
    // Never nothing: what is not UTF-8 shows as U+FFFD.
    return utf::fromUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string codecName(int codecId, const texts::Translate& translate)
{
    switch (codecId) {
    case oma::kAtrac3: return "ATRAC3";
    case oma::kAtrac3Plus: return "ATRAC3plus";
    case oma::kMp3: return "MP3";
    case oma::kLinearPcm: return translate(N_("リニア PCM"));
    case oma::kWma: return "WMA";
    case oma::kAtrac3PlusLossless: return "ATRAC Advanced Lossless (ATRAC3plus)";
    case oma::kAtrac3Lossless: return "ATRAC Advanced Lossless (ATRAC3)";
    default: return texts::filled(translate(N_("不明なコーデック (番号 %s)")), {std::to_string(codecId)});
    }
}

std::string systemErrorText(int error, const texts::Translate& translate)
{
    switch (error) {
    case EACCES:
    case EPERM: return translate(N_("権限がありません"));
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return translate(N_("ディスクの空き容量が足りません"));
    case EMFILE:
    case ENFILE: return translate(N_("同時に開けるファイルの数を超えました"));
    case EROFS: return translate(N_("読み取り専用の場所です"));
    case EFBIG: return translate(N_("ファイルの大きさがシステムの上限を超えました"));
    case ENOENT: return translate(N_("見つかりません"));
    case ENOTDIR: return translate(N_("途中にフォルダーでないものがあります"));
    case EISDIR: return translate(N_("フォルダーです"));
    case ENAMETOOLONG: return translate(N_("名前が長すぎます"));
    case EIO: return translate(N_("入出力エラーです"));
    case EBUSY:
    case ETXTBSY: return translate(N_("ほかのプログラムが使用中です"));
    // strerror answers in the locale's character set, hence the conversion; these words do not
    // pass through `translate`.
    default: return localeTextAsUtf8(std::strerror(error));  // rare ones in the system's own words
    }
}

// The separator goes in only once something has been joined, so empty reasons leave no stray mark:
// "A", "" and "B" give "A、B", and all empty gives an empty text.
std::string reasonsText(const std::vector<std::string>& reasons, const texts::Translate& translate)
{
    std::string joined;
    for (const std::string& reason : reasons)
        if (!reason.empty())
            joined += (joined.empty() ? std::string() : translate(N_("、"))) + reason;
    return joined;
}

// Result "X", reasons "A" and "B" and output "o.wav" give "X（A、B） → o.wav". Without reasons the
// brackets go, without an output the arrow does.
std::string resultLine(std::string_view result, const std::vector<std::string>& reasons, std::string_view output,
                       const texts::Translate& translate)
{
    const std::string joined = reasonsText(reasons, translate);
    std::string line = joined.empty() ? std::string(result) : texts::filled(translate(N_("%s（%s）")), {result, joined});
    if (!output.empty())
        line += " → " + std::string(output);
    return line;
}

// The first entry is present even when detailText has nothing to say, so it may be empty;
// reasonsText skips it. `result.savedAs` decides whether the second is added, while `shownSavedAs`
// is what it displays.
std::vector<std::string> reasonsOf(const ConvResult& result, std::string_view shownOutput, std::string_view shownSavedAs,
                                   const texts::Translate& translate)
{
    std::vector<std::string> reasons{detailText(result, translate, shownOutput)};
    if (!result.savedAs.empty())
        reasons.push_back(nameTakenText(shownSavedAs, translate));
    return reasons;
}

std::string nameTakenText(std::string_view savedAs, const texts::Translate& translate)
{
    return texts::filled(translate(N_("変換中にほかのプログラムが同じ名前のファイルを作ったため、名前を %s にしました")), {savedAs});
}

// Only ConvDetail::None looks at the outcome and `systemError`; any other detail is a reason in
// itself, and an error number beside it is not shown.
std::string detailText(const ConvResult& result, const texts::Translate& translate, std::string_view outputName)
{
    switch (result.detail) {
    case ConvDetail::None:
        // Has to come before the test for a zero `systemError`, which would return no reason at
        // all.
        if (result.outcome == ConvOutcome::UnwrittenFormat)
            return translate(N_("保存先の名前は .wav .flac .m4a .mp3 .opus のどれかで終えてください"));
        // A missing input needs no reason beyond "not found".
        if (result.systemError == 0 || (result.outcome == ConvOutcome::InputNotFound && result.systemError == ENOENT))
            return {};
        // An input that is there but may not be read: the right to read is what is missing.
        if (result.outcome == ConvOutcome::ReadFailed && (result.systemError == EACCES || result.systemError == EPERM))
            return translate(N_("読み取る権限がありません"));
        // ENOSPC with "o.wav" gives "保存先 o.wav: ディスクの空き容量が足りません"; without a name the system's
        // reason stands alone.
        if (result.outcome == ConvOutcome::WriteFailed && !outputName.empty())
            return texts::filled(translate(N_("保存先 %s: %s")),
                                 {outputName, systemErrorText(result.systemError, translate)});
        return systemErrorText(result.systemError, translate);
    case ConvDetail::NotAFile: return translate(N_("通常のファイルではありません"));
    case ConvDetail::NotOma: return translate(N_("OMA ファイルではありません"));
    case ConvDetail::HeaderCutShort: return translate(N_("ヘッダーが途中で切れています"));
    case ConvDetail::UnsupportedHeader: return translate(N_("対応していない版の OMA ヘッダーです"));
    case ConvDetail::CopyProtected:
        // What it means here, that it stays so, and what a person can do.
        return translate(N_("著作権保護のため暗号化されたファイルです。Sorvane は保護を外しません。"
                            "買ったときや録音したときのソフトで再生するか、CD から取り込み直してください"));
    case ConvDetail::UnsupportedCodec:
        return texts::filled(translate(N_("対応していない形式です: %s")), {codecName(result.codecId, translate)});
    case ConvDetail::UnsupportedPcmFormat: return translate(N_("16 ビット・ステレオ・44.1 kHz 以外のリニア PCM には対応していません"));
    case ConvDetail::StreamUndecodable: return translate(N_("音声データが壊れていてデコードできません"));
    case ConvDetail::StreamCutShort: return translate(N_("音声データが途中で切れています"));
    case ConvDetail::NoSound: return translate(N_("音声が入っていません"));
    // A detail need not mean failure: this text, like several below, tells of a conversion that
    // went through with a reservation.
    case ConvDetail::LossyCoreOnly: return translate(N_("ATRAC Advanced Lossless の非可逆部分だけを変換しました。ロスレスではありません"));
    case ConvDetail::EndIncomplete: return translate(N_("音声データの終わりが欠けていたため、完全なフレームまでを変換しました"));
    case ConvDetail::FormatCannotHold: return translate(N_("この形式では、この音声のチャンネル数かサンプリング周波数を保存できません"));
    case ConvDetail::ReadBackDiffers: return translate(N_("読み直した内容が書いた内容と違います。ディスクが故障しかけているおそれがあります"));
    case ConvDetail::ReadBackFailed: return translate(N_("読み直せませんでした。ディスクが故障しかけているおそれがあります"));
    case ConvDetail::DecodesOtherwise: return translate(N_("元の音声と同じに戻りませんでした"));
    case ConvDetail::Silent: return translate(N_("音がないため、音量をそろえる値は 0 dB（変えない）にしました"));
    case ConvDetail::DamagedFramesLeftOut: return translate(N_("音声データの途中に壊れたフレームがあったため、そのフレームを除いて変換しました"));
    case ConvDetail::TooShortToMeasure: return translate(N_("短すぎて音量を測れないため、音量をそろえる値は 0 dB（変えない）にしました"));
    }
    return {};
}

// Starts from the general reason and replaces it where the error is a known one. Comparing with
// std::errc matches by meaning, so a platform's own error codes that map to these conditions count
// as well.
std::string skippedFolderText(const std::error_code& error, const texts::Translate& translate)
{
    std::string reason = translate(N_("読み込めませんでした"));
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        reason = translate(N_("読み取る権限がありません"));
    else if (error == std::errc::no_such_file_or_directory)
        reason = translate(N_("見つかりません"));
    return texts::filled(translate(N_("フォルダーを開けませんでした（%s）")), {reason});
}

}  // namespace sorvane
