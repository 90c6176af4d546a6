// The ea3 tag reader on any bytes: it may leave frames out, never read
// outside its input, and gives well-formed UTF-8 within the field limits.
#include <cstdlib>

#include "memory_input.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

namespace {

void requireWellFormedUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            std::abort();
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                std::abort();
        i += length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::platform::InputFile input(fuzzing::memoryFile(data, size));
    // Where the header would begin: anywhere in the input, or past its end.
    const std::uint64_t tagEnd = size > 0 ? data[0] * std::uint64_t{size} / 255 : 0;
    for (const std::uint64_t end : {UINT64_MAX, tagEnd}) {
        const sorvane::Tags tags = sorvane::oma::readTags(input, end);
        for (const std::string* text : {&tags.title, &tags.artist, &tags.album, &tags.track, &tags.disc, &tags.genre,
                                        &tags.year, &tags.albumArtist, &tags.comment}) {
            requireWellFormedUtf8(*text);
            if (text->size() > (64u << 10))
                std::abort();
        }
        for (const sorvane::Picture& picture : tags.pictures)
            if (picture.data.size() > size)
                std::abort();
    }
    return 0;
}
