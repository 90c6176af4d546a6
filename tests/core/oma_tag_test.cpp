// The ea3 tag read to its fields: both frame layouts, the four encodings,
// and damaged tags, of which what can be read is kept and the rest left out.
#include "oma/oma_reader.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/platform_file.h"
#include "tag_builder.h"

using namespace testsupport;
using sorvane::Picture;
using sorvane::Tags;

namespace {

// Builds the body of a text frame: 1 is the encoding byte for UTF-16 with a byte order mark, FF FE
// is the little-endian mark, and the false has the text itself written in that same order.
Bytes utf16Text(std::u16string_view text) { return Bytes{1, 0xFF, 0xFE} + utf16(text, false); }

// Puts the tag in front of a small OMA file and reads it from disk, so each case goes through the
// real file reader. With an empty tag the file begins at the OMA header. The folder is declared
// before the open file, so the file is closed before the folder goes.
Tags readTagsOf(const Bytes& tag)
{
    TempDir dir;
    writeFile(dir / "in.oma", tag + omaFile(OmaLayout{}, {1, 2, 3, 4}));
    sorvane::platform::InputFile in(dir / "in.oma");
    return sorvane::oma::readTags(in);
}

// Starts from default Tags and applies the change, so a case names only the fields it expects. The
// rest stay at their defaults, and the comparison of the whole then also catches a field that was
// filled by mistake.
template <typename Change>
Tags tagsWith(Change change)
{
    Tags tags;
    change(tags);
    return tags;
}

// What a writer does to a whole ID3v2.3 tag: a 0x00 after every 0xFF that
// a false MPEG sync (0xE0 and up) or a 0x00 follows. Frame sizes stay as they were.
Bytes unsynchronise(const Bytes& body)
{
    Bytes out;
    // The pair 89 FF E0 comes out as 89 FF 00 E0, and FF 00 as FF 00 00. The test of i + 1 keeps
    // the look-ahead inside the body, so a 0xFF at the very end gets nothing after it.
    for (std::size_t i = 0; i < body.size(); ++i) {
        out.push_back(body[i]);
        if (body[i] == 0xFF && i + 1 < body.size() && (body[i + 1] >= 0xE0 || body[i + 1] == 0x00))
            out.push_back(0x00);
    }
    return out;
}

// The PNG signature and four more bytes, among them FF E0. That pair looks like an MPEG sync, and
// in a tag without the unsynchronisation flag it must come back unchanged.
const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0xE0, 0x00, 0x01};

}  // namespace

// Each case is a whole tag as bytes with the fields it must give. Damage costs only what it
// touches: an oversized frame ends the reading but keeps the frames before it, while an
// unsupported frame is passed over and the next one still read.
TEST(OmaTags, EachLayoutAndEncodingIsReadToItsFields)
{
    struct Case {
        const char* name;
        Bytes tag;
        Tags expected;
    };
    const std::string longTitle(200, 'x');  // a frame size above 127: synchsafe and plain differ
    // Some cases turn on single bytes. The extended header's size of 6 does not count its own four
    // bytes, so ten are passed over before TIT2. Flags 0x0080 and 0x0040 mark an ID3v2.3 frame as
    // compressed and encrypted. The size byte 0x81 has its top bit set, which a synchsafe number
    // cannot have, so nothing of that tag is read. A COMM frame of four bytes has an encoding and
    // a language but neither description nor text.
    const Case cases[] = {
        {"ID3v2.3, UTF-16 with BOM, every field",
         ea3Tag(3, frame("TIT2", utf16Text(u"テスト曲 440/660")) + frame("TPE1", utf16Text(u"ソルヴァン")) +
                       frame("TALB", utf16Text(u"試験アルバム")) + frame("TRCK", latin1Text("3/12")) +
                       frame("TPOS", latin1Text("1/2")) + frame("TCON", latin1Text("(17)")) +
                       frame("TYER", latin1Text("2005")) + frame("TPE2", utf16Text(u"様々")) +
                       frame("COMM", Bytes{1, 'j', 'p', 'n', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE} + utf16(u"感想", false)) +
                       frame("APIC", Bytes{1} + bytesOf("image/png") + Bytes{0, 3, 0xFF, 0xFE} +
                                         utf16(u"表紙", false) + Bytes{0, 0} + kPng) +
                       Bytes(300, 0)),  // padding
         tagsWith([](Tags& t) {
             t.title = "テスト曲 440/660";
             t.artist = "ソルヴァン";
             t.album = "試験アルバム";
             t.track = "3/12";
             t.disc = "1/2";
             // The frame holds "(17)", a reference into the numbered genre list, where 17 is Rock.
             t.genre = "Rock";
             t.year = "2005";
             t.albumArtist = "様々";
             // The COMM frame holds an empty description, just a mark and a two-byte NUL, before
             // the text with a mark of its own. Neither the language nor the description may leak
             // into the comment.
             t.comment = "感想";
             t.pictures = {Picture{"image/png", 3, "表紙", kPng}};
         })},
        {"ID3v2.4, UTF-8, synchsafe frame sizes, a date, two artists",
         ea3Tag(4, frame("TIT2", utf8Text(longTitle), 4) + frame("TPE1", utf8Text(std::string("甲\0乙", 7)), 4) +
                       frame("TDRC", latin1Text("2005-04-01"), 4) + frame("TCON", utf8Text("(17)ロック"), 4)),
         tagsWith([&](Tags& t) {
             // Written synchsafe, 200 is 01 48, seven bits to a byte. Read as a plain number those
             // bytes give 328, so a reader that mixes up the two versions goes wrong here.
             t.title = longTitle;
             // ID3v2.4 separates several values with a NUL. The explicit length of 7, three bytes
             // for each character and one for the NUL, keeps the string from ending at it.
             t.artist = "甲 / 乙";
             t.year = "2005-04-01";
             t.genre = "ロック";
         })},
        {"ISO-8859-1", ea3Tag(3, frame("TIT2", latin1Text("Caf\xE9"))),
         tagsWith([](Tags& t) { t.title = "Café"; })},
        {"UTF-16BE, and UTF-16 behind a big-endian BOM",
         ea3Tag(3, frame("TIT2", Bytes{2} + utf16(u"曲名", true)) +
                       frame("TPE1", Bytes{1, 0xFE, 0xFF} + utf16(u"歌手", true))),
         tagsWith([](Tags& t) {
             t.title = "曲名";
             // Encoding 1 leaves the byte order to the mark, here FE FF, whereas the title's
             // encoding 2 is big-endian without one.
             t.artist = "歌手";
         })},
        {"ID3v2.4 with its footer flag",
         ea3Tag(4, frame("TIT2", utf8Text("足"), 4), 0x10) + Bytes{'3', 'a', 'e', 4, 0, 0x10, 0, 0, 0, 0},
         tagsWith([](Tags& t) { t.title = "足"; })},
        {"ID3v2.3 with an extended header",
         ea3Tag(3, be32Bytes(6) + Bytes(6, 0) + frame("TIT2", latin1Text("ext")), 0x40),
         tagsWith([](Tags& t) { t.title = "ext"; })},
        {"ID3v2.3, unsynchronised: every 0xFF 0x00 was a 0xFF",
         ea3Tag(3, unsynchronise(frame("APIC", Bytes{0} + bytesOf("image/png") + Bytes{0, 3, 0, 0x89, 0xFF, 0xE0})),
                0x80),
         tagsWith([](Tags& t) { t.pictures = {Picture{"image/png", 3, "", {0x89, 0xFF, 0xE0}}}; })},
        {"a frame whose size runs past the tag: the frames before it are kept",
         ea3Tag(3, frame("TIT2", latin1Text("kept")) + bytesOf("TPE1") + be32Bytes(5000) + Bytes{0, 0, 0, 'x'} +
                       frame("TALB", latin1Text("never reached"))),
         tagsWith([](Tags& t) { t.title = "kept"; })},
        {"odd UTF-16 lengths and a lone surrogate",
         ea3Tag(3, frame("TIT2", utf16Text(u"ア") + Bytes{0x42}) +
                       frame("TPE1", Bytes{1, 0xFF, 0xFE, 0x00, 0xD8, 0x42, 0x00})),
         tagsWith([](Tags& t) {
             // The single byte 0x42 left after the last whole unit is dropped.
             t.title = "ア";
             // D800 is the first half of a surrogate pair, but a plain B follows. The half becomes
             // U+FFFD and the B is still read as a character of its own.
             t.artist = "\uFFFDB";
         })},
        {"unknown, compressed and encrypted frames are left out",
         ea3Tag(3, frame("PRIV", bytesOf("owner\0data")) + frame("XXXX", Bytes(9, 7)) +
                       frame("TALB", latin1Text("zipped"), 3, 0x0080) + frame("TPE1", latin1Text("secret"), 3, 0x0040) +
                       frame("TIT2", latin1Text("plain"))),
         tagsWith([](Tags& t) { t.title = "plain"; })},
        {"a player's bookkeeping is no comment",
         ea3Tag(3, frame("COMM", Bytes{0, 'e', 'n', 'g'} + bytesOf("iTunNORM") + Bytes{0} + bytesOf(" 0000")) +
                       frame("COMM", Bytes{0, 'e', 'n', 'g', 0} + bytesOf("a person's note"))),
         tagsWith([](Tags& t) { t.comment = "a person's note"; })},
        {"a tag longer than the file: the frames that are there",
         ea3Tag(3, frame("TIT2", latin1Text("cut")), 0, 1 << 20), tagsWith([](Tags& t) { t.title = "cut"; })},
        {"a COMM frame of its four fixed bytes alone", ea3Tag(3, frame("COMM", Bytes{0, 'e', 'n', 'g'})), Tags{}},
        {"an empty tag", ea3Tag(3, {}), Tags{}},
        {"only padding", ea3Tag(3, Bytes(1014, 0)), Tags{}},
        {"a tag size that is not synchsafe", Bytes{'e', 'a', '3', 3, 0, 0, 0, 0, 0x81, 0} + frame("TIT2", latin1Text("x")),
         Tags{}},
        {"ID3v2.2 frames are not read", ea3Tag(2, bytesOf("TT2") + Bytes{0, 0, 4, 0} + bytesOf("old")), Tags{}},
        {"no tag at all", {}, Tags{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tags tags = readTagsOf(c.tag);
        EXPECT_EQ(tags.title, c.expected.title);
        EXPECT_EQ(tags.artist, c.expected.artist);
        EXPECT_EQ(tags.album, c.expected.album);
        EXPECT_EQ(tags.comment, c.expected.comment);
        // The four comparisons above only make a failure easier to read. This one also covers
        // track, disc, genre, year, album artist and pictures.
        EXPECT_EQ(tags, c.expected);
    }
}

TEST(OmaTags, TheSampleFilesTagIsRead)
{
    sorvane::platform::InputFile in(fixturePath("atrac3-tagged.oma"));
    // Compared as a whole, so a field the sample does not carry must stay empty. The track is a
    // bare "3", with no total added.
    EXPECT_EQ(sorvane::oma::readTags(in), tagsWith([](Tags& t) {
                  t.title = "テスト曲 440/660";
                  t.artist = "ソルヴァン";
                  t.album = "試験アルバム";
                  t.track = "3";
              }));
}

TEST(OmaTags, GenresAreNamedAsEachVersionWritesThem)
{
    // The version sets both the layout of the tag and the way genres are written: references in
    // parentheses for 3, values separated by NULs for 4.
    struct Case {
        int version;
        Bytes text;
        std::string expected;
    };
    // A doubled parenthesis stands for a literal one, so "((Live)" gives "(Live)". Text after a
    // reference replaces the reference's name, and a number with no genre, 999, stays as written.
    // The literal "17\0" "18" is in two parts because "\018" would be read as the octal escape \01
    // and an 8.
    const Case cases[] = {
        {3, latin1Text("(17)"), "Rock"},
        {3, latin1Text("(17)(18)"), "Rock / Techno"},
        {3, latin1Text("(17)Eurorock"), "Eurorock"},
        {3, latin1Text("((Live)"), "(Live)"},
        {3, latin1Text("(RX)"), "Remix"},
        {3, latin1Text("(CR)(17)"), "Cover / Rock"},
        {3, latin1Text("(999)"), "(999)"},
        {3, latin1Text("Shoegaze"), "Shoegaze"},
        {4, latin1Text(std::string_view("17\0" "18", 5)), "Rock / Techno"},
        {4, latin1Text(std::string_view("RX\0Jazz", 7)), "Remix / Jazz"},
        {4, latin1Text("CR"), "Cover"},
        {4, utf8Text("ロック"), "ロック"},
    };
    for (const Case& c : cases) {
        // The first byte is the encoding, left out so that the trace shows just the genre text.
        SCOPED_TRACE(std::string(c.text.begin() + 1, c.text.end()));
        EXPECT_EQ(readTagsOf(ea3Tag(c.version, frame("TCON", c.text, c.version))).genre, c.expected);
    }
}

// A hostile tag near the size limit: what it gives stays bounded, whatever it holds.
TEST(OmaTags, HugeFieldsAndCountlessPicturesAreBounded)
{
    const Bytes invalidUtf8(15 << 20, 0xFF);  // each byte would become a three-byte U+FFFD
    const Tags title = readTagsOf(ea3Tag(3, frame("TIT2", Bytes{3} + invalidUtf8)));
    EXPECT_LE(title.title.size(), 64u << 10);
    // The lower bound of 61,440 bytes shows that the long title is cut near the limit of 65,536,
    // not thrown away.
    EXPECT_GT(title.title.size(), 60u << 10);
    EXPECT_EQ(title.title.substr(0, 6), "\uFFFD\uFFFD");

    // The smallest picture: encoding 0, an empty MIME type, type 3, an empty description and one
    // byte of data.
    const Bytes tinyPicture = frame("APIC", Bytes{0, 0, 3, 0, 0x42});
    Bytes frames;
    for (int i = 0; i < 100000; ++i)
        frames.insert(frames.end(), tinyPicture.begin(), tinyPicture.end());
    const Tags pictures = readTagsOf(ea3Tag(3, frames));
    // Of 100,000 well-formed pictures 256 are kept, so the limit is on their number and not on
    // their size.
    EXPECT_EQ(pictures.pictures.size(), 256u);
}
