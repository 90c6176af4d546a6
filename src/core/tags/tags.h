// What an audio file says about its music, in UTF-8: read from the OMA
// file's tag, written into the WAV file. Neither side knows the other's
// format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

struct Picture {
    std::string mimeType;       // "image/jpeg"
    std::uint8_t type = 3;      // ID3v2's picture type: 3 is the front cover
    std::string description;
    std::vector<std::uint8_t> data;

    bool operator==(const Picture&) const = default;
};

// A text kept by its name where a format has no field of its own for it:
// a Vorbis comment NAME=value, an ID3v2 TXXX frame (a COMM frame for
// "iTunNORM", as Apple's apps keep it), an MPEG-4 freeform item
// ("----:com.apple.iTunes:name").
struct NamedText {
    std::string name;
    std::string value;

    bool operator==(const NamedText&) const = default;
};

struct Tags {
    std::string title;
    std::string artist;
    std::string album;
    std::string track;        // "3" or "3/12"
    std::string disc;         // "1" or "1/2"
    std::string genre;
    std::string year;         // a year, or a date as ID3v2.4 gives it ("2005-04-01")
    std::string albumArtist;
    std::string comment;
    std::vector<Picture> pictures;
    std::vector<NamedText> namedTexts;  // the loudness values (see tags/gain_tags.h)

    bool empty() const
    {
        return title.empty() && artist.empty() && album.empty() && track.empty() && disc.empty() &&
               genre.empty() && year.empty() && albumArtist.empty() && comment.empty() && pictures.empty() &&
               namedTexts.empty();
    }
    bool operator==(const Tags&) const = default;
};

}  // namespace sorvane
