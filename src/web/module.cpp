// The page's entry points into the core: one conversion at a time, called by
// the Web Worker (web/worker.js), which reads the outcome and its texts back.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/crc.h>
}

#include "convert/conv_to_wav.h"
#include "texts/result_texts.h"

extern "C" {
// The page's catalog: the translation of `message` (malloc'ed UTF-8), or null for none.
char* sorvane_translate(const char* message);
void sorvane_progress(double done, double total);
}

namespace {

sorvane::ConvResult lastResult;
std::string lastResultText;
std::string lastDetailText;

std::string translated(std::string_view message)
{
    const std::string key(message);
    char* text = sorvane_translate(key.c_str());
    if (!text)
        return key;
    std::string result(text);
    std::free(text);
    return result;
}

}  // namespace

extern "C" {

// The formats table as the page reads it, in JSON: [{"name": "wav",
// "extension": ".wav", "lossless": true, "gains": "off"}, ...], the default
// first, each with the loudness values one file gets by default; and the
// quality steps' names, the default marked.
EMSCRIPTEN_KEEPALIVE const char* sorvane_formats()
{
    static const std::string json = [] {
        std::string list;
        for (const sorvane::OutputFormatInfo& info : sorvane::outputFormats())
            list += std::string(list.empty() ? "[" : ",") + "{\"name\":\"" + std::string(info.name) +
                    "\",\"extension\":\"" + std::string(info.extension) + "\",\"lossless\":" +
                    (info.lossless ? "true" : "false") + ",\"gains\":\"" +
                    (sorvane::defaultGains(info.format, false) == sorvane::GainMode::Off ? "off" : "track") + "\"}";
        return list + "]";
    }();
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* sorvane_qualities()
{
    static const std::string json = [] {
        std::string list;
        for (const sorvane::QualityInfo& info : sorvane::qualities())
            list += std::string(list.empty() ? "[" : ",") + "{\"name\":\"" + std::string(info.name) +
                    "\",\"default\":" + (info.quality == sorvane::kDefaultQuality ? "true" : "false") + "}";
        return list + "]";
    }();
    return json.c_str();
}

// Converts the File registered as `input` into the output prepared as
// `output`, in the format and at the quality named as the table names them
// ("flac", "high"), with each file's loudness values for `gains` "track"
// (the page converts its files one at a time: no album's), none for "off",
// and the format's default for "default" (sorvane::defaultGains). Returns the
// outcome (sorvane::ConvOutcome); the rest is read with the functions below.
EMSCRIPTEN_KEEPALIVE int sorvane_convert(const char* input, const char* output, const char* format,
                                         const char* quality, const char* gains, int writeTags)
{
    sorvane::ConvOptions options;
    options.format = sorvane::formatCalled(format).value_or(sorvane::OutputFormat::Wav);
    options.quality = sorvane::qualityCalled(quality).value_or(sorvane::kDefaultQuality);
    options.writeTags = writeTags != 0;
    const std::string_view asked = gains;
    options.gainsAsked = asked != "default";
    options.gains = asked == "default" ? sorvane::defaultGains(options.format, false, options.writeTags)
                    : asked == "track" ? sorvane::GainMode::Track
                                       : sorvane::GainMode::Off;
    // Every output is read back and checked before the page offers it, as the
    // desktop's batches check theirs.
    options.verify = true;
    // Each read of a File slice crosses into the browser: fewer, larger ones.
    options.blockSize = 16 << 20;
    options.onProgress = [](std::uint64_t done, std::uint64_t total) {
        sorvane_progress(static_cast<double>(done), static_cast<double>(total));
    };
    lastResult = sorvane::convertOma(input, output, options);
    return static_cast<int>(lastResult.outcome);
}

EMSCRIPTEN_KEEPALIVE int sorvane_last_detail() { return static_cast<int>(lastResult.detail); }
EMSCRIPTEN_KEEPALIVE int sorvane_last_codec_id() { return lastResult.codecId; }
EMSCRIPTEN_KEEPALIVE int sorvane_last_system_error() { return lastResult.systemError; }
EMSCRIPTEN_KEEPALIVE double sorvane_last_sound_seconds() { return lastResult.soundSeconds; }

// Words a result in the catalog's language of the moment (the page may have
// switched since the file was converted); read with the two functions below.
EMSCRIPTEN_KEEPALIVE void sorvane_describe(int outcome, int detail, int codecId, int systemError)
{
    const sorvane::ConvResult result{static_cast<sorvane::ConvOutcome>(outcome),
                                     static_cast<sorvane::ConvDetail>(detail), codecId, systemError};
    lastResultText = translated(sorvane::resultText(result.outcome));
    lastDetailText = sorvane::detailText(result, translated);
}

// The outcome's line and its reason, in the page's language, as the windows word them.
EMSCRIPTEN_KEEPALIVE const char* sorvane_last_result_text() { return lastResultText.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* sorvane_last_detail_text() { return lastDetailText.c_str(); }

// The CRC-32 of a zip archive's entry, continued over `size` more bytes.
EMSCRIPTEN_KEEPALIVE std::uint32_t sorvane_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return ~av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), ~crc, data, size);
}

}  // extern "C"
