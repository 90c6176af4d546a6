#include "texts/result_texts.h"

#include "oma/oma_reader.h"

namespace sorvane {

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
    }
    return {};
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

std::string detailText(const ConvResult& result, const texts::Translate& translate)
{
    switch (result.detail) {
    case ConvDetail::None: return {};
    case ConvDetail::NotAFile: return translate(N_("通常のファイルではありません"));
    case ConvDetail::NotOma: return translate(N_("OMA ファイルではありません"));
    case ConvDetail::HeaderCutShort: return translate(N_("ヘッダーが途中で切れています"));
    case ConvDetail::UnsupportedHeader: return translate(N_("対応していない版の OMA ヘッダーです"));
    case ConvDetail::CopyProtected: return translate(N_("著作権保護のため暗号化されたファイルです"));
    case ConvDetail::UnsupportedCodec:
        return texts::filled(translate(N_("対応していない形式です: %s")), {codecName(result.codecId, translate)});
    case ConvDetail::UnsupportedPcmFormat: return translate(N_("16 ビット・ステレオ・44.1 kHz 以外のリニア PCM には対応していません"));
    case ConvDetail::StreamUndecodable: return translate(N_("音声データが壊れていてデコードできません"));
    case ConvDetail::StreamCutShort: return translate(N_("音声データが途中で切れています"));
    case ConvDetail::LossyCoreOnly: return translate(N_("ATRAC Advanced Lossless の非可逆部分だけを変換しました。ロスレスではありません"));
    }
    return {};
}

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
