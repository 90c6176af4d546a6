// OMA files laid out as real ones are: where the EA3 header is found, which
// codecs are converted, and why a file is refused, with nothing written.
#include "convert/conv_to_wav.h"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"

using namespace testsupport;
using sorvane::ConvDetail;
using sorvane::ConvOutcome;
using sorvane::ConvResult;

namespace {

// Codec numbers as OmaLayout takes them. When a codec is refused, its number comes back as the
// third value of the ConvResult, as in the WMA row.
constexpr std::uint8_t kAtrac3 = 0, kAtrac3Plus = 1, kMp3 = 3, kLinearPcm = 4, kWma = 5;
constexpr std::uint8_t kAtrac3Lossless = 34;

// The sample's ATRAC3 header and its payload of whole frames.
const Bytes& atrac3File()
{
    // Read once and kept for the whole run, so the reference handed out stays valid.
    static const Bytes file = readFile(fixturePath("atrac3-untagged.oma"));
    return file;
}
OmaLayout atrac3Layout()
{
    const Bytes& file = atrac3File();
    OmaLayout layout;
    layout.codec = kAtrac3;
    layout.headerVersion = file[3];
    // Taken from the real file so that the layouts built here describe the payload's true frames;
    // a decoder given other parameters would misread them.
    layout.codecParams = {file[33], file[34], file[35]};
    return layout;
}
// The sample has no tag, so its 96-byte header is at the start and the sound follows. Both
// iterators come from one vector because atrac3File() returns a reference; with a copy per call
// they would belong to different ones.
Bytes atrac3Payload() { return Bytes(atrac3File().begin() + 96, atrac3File().end()); }

Bytes noise(std::size_t size)
{
    // The fixed seed gives the same bytes in every run, so a row that expects random data to be
    // undecodable cannot pass one time and fail the next.
    std::mt19937 rng(7);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Changes a copy of a layout and returns it, so a table row can be one expression. The second
// argument sets the starting point where the plain layout will not do, as with atrac3Layout().
template <typename Change>
OmaLayout with(Change change, OmaLayout layout = {})
{
    change(layout);
    return layout;
}

}  // namespace

TEST(OmaLayouts, LinearPcmIsConvertedByteForByteWhereverItsHeaderIs)
{
    struct Case {
        const char* name;
        OmaLayout layout;
    };
    const Case cases[] = {
        {"no tag, header at 0, version 1", with([](OmaLayout& l) { l.headerVersion = 1; })},
        {"a 1,024-byte tag with an ID3v2.4 version byte", with([](OmaLayout& l) {
             l.tagBytes = 1024;
             l.tagVersion = 4;
         })},
        {"a 2,048-byte tag", with([](OmaLayout& l) { l.tagBytes = 2048; })},
        {"a tag with its footer flag", with([](OmaLayout& l) {
             // In ID3v2.4 a footer is ten bytes that the tag's stated size leaves out, so this
             // flag bears on where the EA3 header is looked for.
             l.tagBytes = 1500;
             l.tagFooter = true;
         })},
        {"header version 2, encryption id 0xFF80", with([](OmaLayout& l) {
             // This id converts like the default one, whereas 0x0001 in the refusals below means
             // copy-protected.
             l.headerVersion = 2;
             l.encryption = 0xFF80;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // 4099 is no multiple of the block size of 1000 used below, so a copy that handled only
        // full blocks would lose the last 99 bytes.
        const Bytes payload = countingPayload(4099);
        writeFile(dir / "in.oma", omaFile(c.layout, payload));

        EXPECT_EQ(sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav", withBlockSize(1000)), ConvResult{});
        EXPECT_EQ(readFile(dir / "out.wav"), expectedWav(payload));
    }
}

// The damaged inputs start as well-formed files and are then broken in one place, so the expected
// detail can be traced to that break.
TEST(OmaLayouts, RefusalsNameTheirReasonAndWriteNothing)
{
    struct Case {
        const char* name;
        Bytes file;
        ConvResult expected;
        // Part of the text the user sees; nullptr where just the result is checked.
        const char* reason;
    };
    const ConvResult notOma{ConvOutcome::NotConvertible, ConvDetail::NotOma};
    const ConvResult cutShort{ConvOutcome::NotConvertible, ConvDetail::HeaderCutShort};
    const ConvResult unsupportedHeader{ConvOutcome::NotConvertible, ConvDetail::UnsupportedHeader};
    const ConvResult undecodable{ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};
    const Bytes pcm = countingPayload(64);
    Bytes tagThenNoise = omaFile(with([](OmaLayout& l) { l.tagBytes = 1024; }), pcm);
    // The tag stays intact and ends at byte 1024, where the EA3 header should begin; its first
    // byte no longer matches.
    tagThenNoise[1024] = 'X';
    Bytes notSynchsafe = omaFile(with([](OmaLayout& l) { l.tagBytes = 2048; }), pcm);
    // Bytes 6 to 9 of an ID3v2 tag hold its size, seven bits in each. 0x87 has the top bit set,
    // which a synchsafe size cannot have.
    notSynchsafe[8] = 0x87;
    Bytes tagCut = omaFile(with([](OmaLayout& l) { l.tagBytes = 1024; }), {});
    tagCut.resize(900);
    Bytes headerCut = omaFile(OmaLayout{}, {});
    headerCut.resize(50);
    // Streams cut inside their first frame: not one whole frame of sound.
    Bytes frameCut = omaFile(atrac3Layout(), atrac3Payload());
    // Size less payload is the header's length, 96, so the file keeps its whole header and 100
    // bytes of sound.
    frameCut.resize(frameCut.size() - atrac3Payload().size() + 100);
    Bytes mp3Cut = readFile(fixturePath("tone-440-660.mp3"));
    // Cut before it is wrapped, so the OMA header is complete and just the MP3 stream is short.
    mp3Cut.resize(200);
    mp3Cut = omaFile(with([](OmaLayout& l) { l.codec = kMp3; }), mp3Cut);
    Bytes fixedLayoutEncrypted = omaFile(pcm);
    // The id's high byte comes first: 0x00, 0x01 is the same 0x0001 that the OmaLayout row uses.
    fixedLayoutEncrypted[kFixedEncryptionAt] = 0x00;
    fixedLayoutEncrypted[kFixedEncryptionAt + 1] = 0x01;
    Bytes damagedFrame = omaFile(atrac3Layout(), atrac3Payload());
    // Ten good frames come before the damaged one, so the conversion fails after decoding has
    // begun, and must still leave no output behind.
    std::fill_n(damagedFrame.begin() + 96 + 10 * kAtrac3FrameSize, kAtrac3FrameSize, 0xFF);
    Bytes brokenBlock = omaFile(with([](OmaLayout& l) { l.codec = kAtrac3Lossless; }, atrac3Layout()),
                                lossyCoreBlocks(atrac3Payload()));
    // A block is 24 bytes of its own header and one core frame, so this is the first byte of the
    // sixth block.
    brokenBlock[96 + 5 * (24 + kAtrac3FrameSize)] = 'X';  // a block that is not "BLK"

    const Case cases[] = {
        {"an empty file", {}, notOma, "OMA ファイルではありません"},
        {"a WAV file", readFile(fixturePath("tone-440-660.wav")), notOma, nullptr},
        {"a tag, then no EA3 header", tagThenNoise, notOma, nullptr},
        {"a tag whose size is not synchsafe", notSynchsafe, notOma, nullptr},
        {"a tag cut inside its first ten bytes", {'e', 'a', '3', 3, 0}, cutShort, "ヘッダーが途中で切れています"},
        {"a tag longer than the file", tagCut, cutShort, nullptr},
        {"a header cut at 50 bytes", headerCut, cutShort, nullptr},
        {"header version 0", omaFile(with([](OmaLayout& l) { l.headerVersion = 0; }), pcm), unsupportedHeader,
         nullptr},
        {"header version 4", omaFile(with([](OmaLayout& l) { l.headerVersion = 4; }), pcm), unsupportedHeader,
         nullptr},
        {"a header that gives its size as 80", omaFile(with([](OmaLayout& l) { l.headerSize = 80; }), pcm),
         unsupportedHeader, nullptr},
        {"encrypted: copy-protected content", omaFile(with([](OmaLayout& l) { l.encryption = 0x0001; }), pcm),
         {ConvOutcome::NotConvertible, ConvDetail::CopyProtected}, "著作権保護"},
        {"the original fixed layout, encrypted", fixedLayoutEncrypted,
         {ConvOutcome::NotConvertible, ConvDetail::CopyProtected}, nullptr},
        {"WMA", omaFile(with([](OmaLayout& l) { l.codec = kWma; }), pcm),
         {ConvOutcome::NotConvertible, ConvDetail::UnsupportedCodec, kWma}, "対応していない形式です: WMA"},
        {"an unknown codec", omaFile(with([](OmaLayout& l) { l.codec = 9; }), pcm),
         {ConvOutcome::NotConvertible, ConvDetail::UnsupportedCodec, 9}, "(番号 9)"},
        {"linear PCM at 48 kHz", omaFile(with([](OmaLayout& l) { l.codecParams = {0x00, 0x31, 0x00}; }), pcm),
         {ConvOutcome::NotConvertible, ConvDetail::UnsupportedPcmFormat}, "44.1 kHz"},
        {"ATRAC3 of random bytes", omaFile(atrac3Layout(), noise(40 * kAtrac3FrameSize)), undecodable,
         "デコードできません"},
        {"ATRAC3plus of random bytes",
         omaFile(with([](OmaLayout& l) {
             l.codec = kAtrac3Plus;
             // The frame length is in the low ten bits, as eight-byte units less one: 0x0B9 is
             // 185, and 186 * 8 = 1,488. The noise is ten whole frames, so it is refused for its
             // content and not for being cut short.
             l.codecParams = {0x00, 0x28, 0xB9};  // 44.1 kHz stereo, 1,488-byte frames
         }),
                 noise(10 * 1488)),
         undecodable, nullptr},
        {"MP3 of random bytes", omaFile(with([](OmaLayout& l) { l.codec = kMp3; }), noise(20000)), undecodable,
         nullptr},
        {"ATRAC3 with a damaged frame", damagedFrame, undecodable, nullptr},
        {"ATRAC3 with no sound after its header", omaFile(atrac3Layout(), {}), {ConvOutcome::NotConvertible, ConvDetail::NoSound}, nullptr},
        {"ATRAC3 cut in the middle of its first frame", frameCut,
         {ConvOutcome::NotConvertible, ConvDetail::StreamCutShort}, "途中で切れています"},
        {"MP3 cut in the middle of its first frame", mp3Cut, {ConvOutcome::NotConvertible, ConvDetail::StreamCutShort},
         nullptr},
        {"ATRAC Advanced Lossless with a broken block", brokenBlock, undecodable, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "in.oma", c.file);
        // An output from earlier is already there, so the comparison also shows that a refusal
        // neither replaces nor empties it.
        writeFile(dir / "out.wav", {'o', 'l', 'd'});
        const auto before = snapshot(dir.path());

        const ConvResult result = sorvane::convertOmaToWav(dir / "in.oma", dir / "out.wav");

        EXPECT_EQ(result, c.expected);
        // The whole folder is compared, so a leftover temporary file would fail the test as well.
        EXPECT_EQ(snapshot(dir.path()), before);
        if (c.reason) {
            EXPECT_NE(sorvane::detailText(result).find(c.reason), std::string::npos) << sorvane::detailText(result);
        }
    }
}
