/*
 * Turns a conversion's outcome and its detail into fixed Japanese sentences, one lookup for each.
 * Both switches list their enumerators without a default, so a compiler that checks switches can
 * point out a newly added value that has no text yet.
 */
#include "conv_result.h"

#include "oma_reader.h"

namespace sorvane {

std::string_view resultText(ConvOutcome outcome)
{
    switch (outcome) {
    case ConvOutcome::Done: return "処理が完了しました";
    case ConvOutcome::InputNotFound: return "ファイルが見つかりません";
    case ConvOutcome::NotConvertible: return "変換できないファイルです";
    case ConvOutcome::TooLarge: return "ファイルが大きすぎて変換できません";
    case ConvOutcome::SameFile: return "変換元と保存先が同じファイルです";
    case ConvOutcome::ReadFailed: return "ファイルを読み込めませんでした";
    case ConvOutcome::WriteFailed: return "ファイルを保存できませんでした";
    case ConvOutcome::Cancelled: return "変換を中止しました";
    }
    // Reached only by a value outside the enumerators, which yields an empty text.
    return {};
}

std::string detailText(const ConvResult& result)
{
    switch (result.detail) {
    case ConvDetail::None: return {};
    case ConvDetail::NotAFile: return "通常のファイルではありません";
    case ConvDetail::NotOma: return "OMA ファイルではありません";
    case ConvDetail::HeaderCutShort: return "ヘッダーが途中で切れています";
    case ConvDetail::UnsupportedHeader: return "対応していない版の OMA ヘッダーです";
    case ConvDetail::CopyProtected: return "著作権保護のため暗号化されたファイルです";
    case ConvDetail::UnsupportedCodec:
        // The one case that reads `codecId`, so whoever sets this detail must set the id too;
        // otherwise it keeps its initial -1.
        return "対応していない形式です: " + oma::codecName(result.codecId);
    case ConvDetail::UnsupportedPcmFormat: return "16 ビット・ステレオ・44.1 kHz 以外のリニア PCM には対応していません";
    case ConvDetail::StreamUndecodable: return "音声データが壊れていてデコードできません";
    case ConvDetail::StreamCutShort: return "音声データが途中で切れています";
    case ConvDetail::LossyCoreOnly: return "ATRAC Advanced Lossless の非可逆部分だけを変換しました。ロスレスではありません";
    }
    return {};
}

}  // namespace sorvane
