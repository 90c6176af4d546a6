// What TagLib's save of a WAV file's tags costs: opens FILE, sets a title,
// artist and album in its INFO list and its ID3v2 tag, saves, and prints the
// milliseconds that took. Used once to choose between TagLib and writing the
// two chunks while the WAV file is written (see bench/taglib-save).
#include <chrono>
#include <cstdio>

#include <taglib/infotag.h>
#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const auto start = std::chrono::steady_clock::now();
    TagLib::RIFF::WAV::File file(argv[1]);
    if (!file.isValid())
        return 1;
    const TagLib::String title("テスト曲 440/660", TagLib::String::UTF8);
    const TagLib::String artist("ソルヴァン", TagLib::String::UTF8);
    const TagLib::String album("試験アルバム", TagLib::String::UTF8);
    file.InfoTag()->setTitle(title);
    file.InfoTag()->setArtist(artist);
    file.InfoTag()->setAlbum(album);
    file.ID3v2Tag()->setTitle(title);
    file.ID3v2Tag()->setArtist(artist);
    file.ID3v2Tag()->setAlbum(album);
    if (!file.save())
        return 1;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", ms);
    return 0;
}
