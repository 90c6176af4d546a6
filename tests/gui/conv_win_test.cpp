// The conversion dialog in real modal runs, started from the main window's
// convert button as the user starts it.
#include "conv_win.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/stopwatch.h>

#include "gui_test_support.h"
#include "main_frame.h"
#include "open_folder.h"
#include "audio.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "process.h"
#include "conv_settings_win.h"
#include "corrupting_folder.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const Bytes kPayload = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

wxString fromNative(const fs::path& path) { return wxString(path.c_str(), *wxConvFileName); }

// The result of a file written, as the dialog says it (spaces and line breaks aside): done, and what was written.
wxString savedAs(const wxString& file, const wxString& format) { return L"処理が完了しました" + file + L"に" + format + L"で保存しました"; }

// A shown main window with both paths chosen.
class ConversionScene {
public:
    ConversionScene() : frame_(new MainFrame())
    {
        writeFile(input, omaFile(kPayload));
        frame_->Show();
        choose(input, output);
    }
    ~ConversionScene()
    {
        frame_->Destroy();
        Yield();
    }
    MainFrame& frame() { return *frame_; }

    void choose(const fs::path& in, const fs::path& out)
    {
        wxTEST_DIALOG(press(ID_INPUT_BROWSE), ChooseFile(fromNative(in)).Describe("open"));
        wxTEST_DIALOG(press(ID_OUTPUT_BROWSE), ChooseFile(fromNative(out)).Describe("save"));
    }

    void press(int id) { PressButton(frame_, id); }

    TempDir dir;
    fs::path input = dir / "in.OMA";
    fs::path output = dir / "out.wav";

private:
    MainFrame* frame_;
};

// What one press of the convert button showed.
struct DialogRun {
    wxString textBeforeIdle;
    bool okShownBeforeIdle = true;
    bool openAfterEarlyCloseAttempts = false;
    wxSize sizeBeforeIdle;
    wxString resultText;
    wxString resultReadWithOk;  // what a screen reader reads after OK's name, as resultText is compared
    wxString titleWithResult;
    wxSize sizeWithResult;
    bool okClearOfTheEdges = false;  // the platform's margin all round
    bool okTakesTheKeys = false;
    bool openFolderShown = false;
    bool textClearOfTheEdges = false;
    bool textFitsItsControl = false;
    bool convertedOnce = false;
    bool destroyedAfterwards = false;
};

ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Presses convert and watches the dialog: before its first idle event, while
// idle events keep coming after the result, then closes it with `close`.
DialogRun pressConvert(ConversionScene& scene, const std::function<void(ConvWin&)>& close)
{
    DialogRun run;
    scene.frame().CallAfter([&] {
        ConvWin* dialog = FindOpenWindow<ConvWin>();
        ASSERT_NE(dialog, nullptr);
        run.textBeforeIdle = dialog->GetMsgText()->GetLabel();
        run.okShownBeforeIdle = dialog->GetOkButton()->IsShown();
        run.sizeBeforeIdle = dialog->GetSize();
        // A close request from the title bar does not end the dialog before the result.
        dialog->Close();
        run.openAfterEarlyCloseAttempts = dialog->IsShown() && dialog->IsModal();
    });

    int idleAfterResult = 0;
    ino_t writtenInode = 0;
    UntilShownAtItsOwnSize settled;
    RunWhileModal([&] { scene.press(ID_CONVERT); },
                  [&] {
                      ConvWin* dialog = FindOpenWindow<ConvWin>();
                      if (!dialog || !dialog->GetOkButton()->IsShown())
                          return false;
                      if (idleAfterResult == 0 && !settled(dialog))
                          return false;  // the result shown, and the dialog grown for it where it needed to
                      if (idleAfterResult == 0) {
                          // The text as written, line breaks aside (a space where a line breaks goes with it).
                          run.resultText = dialog->GetMsgText()->GetLabelText();
                          run.resultText.Replace("\n", "");
                          run.resultText.Replace(" ", "");
                          const gchar* described = atk_object_get_description(
                              gtk_widget_get_accessible(dialog->GetOkButton()->GetHandle()));
                          run.resultReadWithOk = wxString::FromUTF8(described ? described : "");
                          run.resultReadWithOk.Replace("\n", "");
                          run.resultReadWithOk.Replace(" ", "");
                          // The message's area, in the dialog.
                          wxWindow* message = dialog->GetMsgText()->GetParent();
                          run.textClearOfTheEdges = ClearOfTheEdges(dialog, message);
                          // All of the text shows, and the OK button does not cover any of it.
                          run.textFitsItsControl =
                              dialog->GetMsgText()->GetBestSize().y <= dialog->GetMsgText()->GetSize().y &&
                              dialog->GetMsgText()->GetSize().y <= message->GetSize().y &&
                              !message->GetRect().Intersects(dialog->GetOkButton()->GetRect());
                          run.titleWithResult = dialog->GetTitle();
                          run.sizeWithResult = dialog->GetSize();
                          run.okClearOfTheEdges = ClearOfTheEdges(dialog, dialog->GetOkButton());
                          run.openFolderShown = dialog->GetOpenFolderButton()->IsShown();
                          if (run.openFolderShown)
                              run.okClearOfTheEdges = run.okClearOfTheEdges &&
                                                   wxRect(dialog->GetClientSize()).Contains(dialog->GetOpenFolderButton()->GetRect()) &&
                                                   !dialog->GetOpenFolderButton()->GetRect().Intersects(dialog->GetOkButton()->GetRect());
                          // Enter presses OK, Escape closes as OK does, without Tab first.
                          run.okTakesTheKeys = dialog->GetDefaultItem() == dialog->GetOkButton() &&
                                               dialog->GetEscapeId() == wxID_OK;
                          writtenInode = inodeOf(scene.output);
                          dialog->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
                              ++idleAfterResult;
                              event.Skip();
                          });
                      }
                      if (idleAfterResult < 5) {
                          wxWakeUpIdle();
                          return false;
                      }
                      // A second conversion would have put a new file in place.
                      run.convertedOnce = inodeOf(scene.output) == writtenInode;
                      close(*dialog);
                      return true;
                  });
    run.destroyedAfterwards = FindOpenWindow<ConvWin>() == nullptr;
    return run;
}

void clickOk(ConvWin& dialog) { ClickWithMouse(dialog.GetOkButton()); }

void pressEscape(ConvWin& dialog) { PressEscape(&dialog); }

void requestClose(ConvWin& dialog) { dialog.Close(); }

}  // namespace

TEST(ConversionDialog, ShowsWaitingThenTheResultOnceAndClosesAnyWay)
{
    struct Case {
        const char* name;
        std::function<void(ConversionScene&)> arrange;
        std::function<void(ConvWin&)> close;
        const wchar_t* result;
        bool growsForTheReason = false;
    };
    const Case cases[] = {
        {"converted, closed by OK", [](ConversionScene&) {}, clickOk, L"処理が完了しましたout.wavにWAVで保存しました"},
        {"refused, closed by Escape",
         [](ConversionScene& s) { writeFile(s.input, {1, 2, 3}); }, pressEscape,
         L"変換できないファイルです" L"OMA ファイルではありません"},
        {"input gone, closed by a close request", [](ConversionScene& s) { fs::remove(s.input); },
         requestClose, L"ファイルが見つかりません"},
        {"same file, the longest text, closed by OK",
         [](ConversionScene& s) {
             // An OMA file under a WAV file's name: the save dialog's WAV type keeps the name as it is.
             const fs::path named = s.dir / "in.wav";
             fs::rename(s.input, named);
             s.input = named;
             s.choose(s.input, s.input);
         },
         clickOk, L"変換元と保存先が同じファイルです"},
        {"refused with a reason of several lines",
         [](ConversionScene& s) {
             OmaLayout pcm48k;
             pcm48k.codecParams = {0x00, 0x31, 0x00};
             writeFile(s.input, omaFile(pcm48k, kPayload));
         },
         clickOk, L"変換できないファイルです" L"16 ビット・ステレオ・44.1 kHz 以外のリニア PCM には対応していません",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionScene scene;
        c.arrange(scene);

        const DialogRun run = pressConvert(scene, c.close);

        EXPECT_EQ(run.textBeforeIdle, L"変換中");
        EXPECT_FALSE(run.okShownBeforeIdle);
        EXPECT_TRUE(run.openAfterEarlyCloseAttempts);
        wxString expected = c.result;
        expected.Replace(" ", "");
        EXPECT_EQ(run.resultText, expected);
        EXPECT_EQ(run.resultReadWithOk, expected) << "a screen reader reads the result with OK, which has the focus";
        EXPECT_EQ(run.titleWithResult, L"変換中");
        // The width never changes; the height only for a reason that needs it.
        EXPECT_EQ(run.sizeWithResult.x, run.sizeBeforeIdle.x);
        if (c.growsForTheReason)
            EXPECT_GT(run.sizeWithResult.y, run.sizeBeforeIdle.y);
        else
            EXPECT_EQ(run.sizeWithResult.y, run.sizeBeforeIdle.y);
        EXPECT_TRUE(run.okClearOfTheEdges);
        EXPECT_TRUE(run.okTakesTheKeys);
        // The folder is offered only where a file was written.
        EXPECT_EQ(run.openFolderShown, std::wstring(c.result).starts_with(L"処理が完了しました"));
        EXPECT_TRUE(run.textClearOfTheEdges);
        EXPECT_TRUE(run.textFitsItsControl);
        EXPECT_TRUE(run.convertedOnce);
        EXPECT_TRUE(run.destroyedAfterwards);
        EXPECT_TRUE(scene.frame().IsEnabled());
    }
}

TEST(ConversionDialog, OpensTheFolderOfTheWrittenFile)
{
    ConversionScene scene;
    wxString opened;
    const auto fileManager = std::exchange(OpenFolder, [&](const wxString& folder) {
        opened = folder;
        return true;
    });
    pressConvert(scene, [](ConvWin& dialog) {
        ClickWithMouse(dialog.GetOpenFolderButton());
        wxYield();
        clickOk(dialog);
    });
    OpenFolder = fileManager;
    EXPECT_EQ(opened, fromNative(scene.output.parent_path()));
}

// A destination named .flac is written as FLAC, with the same samples and,
// as for one file on the command line, its loudness values.
TEST(ConversionDialog, WritesFlacForAFlacDestination)
{
    ConversionScene scene;
    writeFile(scene.input, omaFile(cdTone(-20)));
    const fs::path flac = fs::path(scene.output).replace_extension(".flac");
    scene.choose(scene.input, flac);
    EXPECT_EQ(pressConvert(scene, clickOk).resultText, savedAs(L"out.flac", L"FLAC"));
    EXPECT_TRUE(isFlacFile(flac));
    EXPECT_EQ(run("/usr/bin/metaflac", {"--show-tag=REPLAYGAIN_TRACK_GAIN", flac.string()}).out,
              "REPLAYGAIN_TRACK_GAIN=+1.991 dB\n");
}

TEST(ConversionDialog, ConvertsAgainWithTheSamePathsAtOnce)
{
    ConversionScene scene;
    pressConvert(scene, clickOk);
    EXPECT_EQ(readFile(scene.output).size(), 44u + kPayload.size());

    // The main window keeps both paths and its convert button.
    EXPECT_EQ(scene.frame().IFText->GetValue(), fromNative(scene.input));
    EXPECT_EQ(scene.frame().OFText->GetValue(), fromNative(scene.output));
    EXPECT_TRUE(scene.frame().GetConvButton()->IsEnabled());

    writeFile(scene.input, omaFile({0xA0, 0xA1, 0xB0, 0xB1}));
    const DialogRun again = pressConvert(scene, requestClose);
    EXPECT_EQ(again.resultText, savedAs(L"out.wav", L"WAV")) << "the same source and destination: nothing asked";
    const Bytes wav = readFile(scene.output);
    EXPECT_EQ(Bytes(wav.begin() + 40, wav.end()), (Bytes{4, 0, 0, 0, 0xA1, 0xA0, 0xB1, 0xB0}));
}

// The destination stays when another source is chosen, as it always has,
// but the file there, written from the earlier source, is replaced only when
// the person says so: No converts nothing, Yes converts. A source and a
// destination confirmed together, in the save dialog or by that Yes, are not
// asked about again. The result says what was written, and as what.
TEST(ConversionDialog, AFileNotConfirmedForThisSourceIsReplacedOnlyWhenThePersonSaysSo)
{
    ConversionScene scene;
    pressConvert(scene, clickOk);
    const Bytes first = readFile(scene.output);
    const fs::path second = scene.dir / "second.OMA";
    const Bytes secondPayload = {0xA0, 0xA1, 0xB0, 0xB1};
    writeFile(second, omaFile(secondPayload));
    wxTEST_DIALOG(scene.press(ID_INPUT_BROWSE), ChooseFile(fromNative(second)).Describe("open another source"));
    ASSERT_EQ(scene.frame().OFText->GetValue(), fromNative(scene.output)) << "the destination stays";

    wxString asked;
    wxTEST_DIALOG(scene.press(ID_CONVERT), AnswerMessage(wxID_NO, &asked).Describe("replace out.wav? No"));
    EXPECT_EQ(asked, L"out.wav はすでにあります。置き換えますか？");
    EXPECT_EQ(readFile(scene.output), first);

    DialogRun run;
    wxTEST_DIALOG(run = pressConvert(scene, clickOk), AnswerMessage(wxID_YES).Describe("replace out.wav? Yes"),
                  LetShow().Describe("the conversion"));
    EXPECT_EQ(run.resultText, savedAs(L"out.wav", L"WAV"));
    EXPECT_EQ(readFile(scene.output), expectedWav(secondPayload));
    // The same source and destination again: nothing to ask (a question would fail here, unanswered).
    wxTEST_DIALOG(run = pressConvert(scene, clickOk), LetShow().Describe("the conversion, without a question"));
    EXPECT_EQ(run.resultText, savedAs(L"out.wav", L"WAV"));

    // Confirmed in the save dialog for the source chosen, as AAC: nothing asked; the result names the format.
    const fs::path m4a = scene.dir / "out.m4a";
    writeFile(m4a, {'o', 'l', 'd'});
    wxTEST_DIALOG(scene.press(ID_OUTPUT_BROWSE), ChooseFile(fromNative(m4a)).WithFileType(sorvane::OutputFormat::Aac).Describe("save as AAC"));
    wxTEST_DIALOG(run = pressConvert(scene, clickOk), LetShow().Describe("the conversion, without a question"));
    EXPECT_EQ(run.resultText, savedAs(L"out.m4a", L"AAC"));
}

TEST(ConversionDialog, ConvertsFilesWithJapaneseNames)
{
    ConversionScene scene;
    const fs::path input = scene.dir / "録音 一.OMA";
    const fs::path output = scene.dir / "録音 一.wav";
    writeFile(input, omaFile(kPayload));
    scene.choose(input, output);
    ASSERT_FALSE(scene.frame().IFText->IsEmpty());

    const DialogRun run = pressConvert(scene, clickOk);

    EXPECT_EQ(run.resultText, savedAs(L"録音一.wav", L"WAV"));
    EXPECT_EQ(readFile(output).size(), 44u + kPayload.size());
}

TEST(ConversionDialog, CarriesTheTitlesAndDecodesCompressedFiles)
{
    for (const char* sample : {"lpcm-tagged.oma", "atrac3-tagged.oma"}) {
        SCOPED_TRACE(sample);
        ConversionScene scene;
        writeFile(scene.input, readFile(fixturePath(sample)));

        const DialogRun run = pressConvert(scene, clickOk);

        EXPECT_EQ(run.resultText, savedAs(L"out.wav", L"WAV"));
        const WavFile wav = readWav(scene.output);
        EXPECT_GE(wav.frames(), 88200u);  // two seconds: all of the sound
        ASSERT_EQ(wav.otherChunks.size(), 2u);
        EXPECT_EQ(wav.otherChunks[1].first, "id3 ");
    }
}

// A long recording: the window stays live (the test's own timer keeps firing
// during the conversion), the gauge moves, and the result comes as before.
TEST(ConversionDialog, StaysLiveWithAMovingGaugeWhileALargeFileConverts)
{
    ConversionScene scene;
    writeFile(scene.input, omaFile(kPayload));
    fs::resize_file(scene.input, 1120 + (256u << 20));  // sparse: quick to make, long to convert

    int ticksWhileConverting = 0;
    std::vector<int> gaugeValues;
    wxString result;
    RunWhileModal([&] { scene.press(ID_CONVERT); },
                  [&] {
                      ConvWin* dialog = FindOpenWindow<ConvWin>();
                      if (!dialog)
                          return false;
                      if (dialog->GetState() == ConvWin::State::Converting) {
                          ++ticksWhileConverting;
                          gaugeValues.push_back(dialog->GetGauge()->GetValue());
                          return false;
                      }
                      if (dialog->GetState() != ConvWin::State::Finished)
                          return false;
                      result = dialog->GetMsgText()->GetLabelText();
                      ClickWithMouse(dialog->GetOkButton());
                      return true;
                  });

    EXPECT_GE(ticksWhileConverting, 3) << "the event loop was not live during the conversion";
    EXPECT_TRUE(std::is_sorted(gaugeValues.begin(), gaugeValues.end()));
    EXPECT_GE(std::set<int>(gaugeValues.begin(), gaugeValues.end()).size(), 2u) << "the gauge did not move";
    result.Replace("\n", "");  // broken into lines where the dialog's width needs it
    EXPECT_EQ(result, L"処理が完了しましたout.wav に WAV で保存しました");
    EXPECT_EQ(fs::file_size(scene.output), 44u + (256u << 20));
}

TEST(ConversionDialog, CancelStopsAtOnceAndLeavesTheEarlierFile)
{
    struct Case {
        const char* name;
        std::function<void(ConvWin&)> cancel;
    };
    const Case cases[] = {
        {"キャンセル clicked", [](ConvWin& dialog) { ClickWithMouse(dialog.GetCancelButton()); }},
        {"Escape pressed", [](ConvWin& dialog) { PressEscape(&dialog); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionScene scene;
        writeFile(scene.input, omaFile(kPayload));
        fs::resize_file(scene.input, 1120 + (1u << 30));
        const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        writeFile(scene.output, earlier);

        bool cancelled = false;
        wxString result;
        bool closeIgnoredMeanwhile = false;
        RunWhileModal([&] { scene.press(ID_CONVERT); },
                      [&] {
                          ConvWin* dialog = FindOpenWindow<ConvWin>();
                          if (!dialog)
                              return false;
                          if (dialog->GetState() == ConvWin::State::Converting && !cancelled &&
                              dialog->GetGauge()->GetValue() > 0) {
                              dialog->Close();  // a close request is still ignored
                              closeIgnoredMeanwhile = dialog->IsModal();
                              c.cancel(*dialog);
                              cancelled = true;
                              return false;
                          }
                          if (dialog->GetState() != ConvWin::State::Finished)
                              return false;
                          result = dialog->GetMsgText()->GetLabelText();
                          ClickWithMouse(dialog->GetOkButton());
                          return true;
                      });

        EXPECT_TRUE(cancelled) << "the conversion was over before it could be cancelled";
        EXPECT_TRUE(closeIgnoredMeanwhile);
        // Stopped, not run to the end of its 1 GiB: the result says so. (How soon is
        // not a test's to bound: a busy machine takes longer.)
        EXPECT_EQ(result, L"変換を中止しました");
        EXPECT_EQ(readFile(scene.output), earlier);
        EXPECT_EQ(scene.dir.entries(), (std::vector<std::string>{"in.OMA", "out.wav"}));
    }
}

namespace {

// 変換の設定… opened from the File menu and answered as a person does: each choice made, then OK.
void chooseSettings(ConversionScene& scene, int quality, int loudness, bool verify)
{
    bool answered = false;
    wxTEST_DIALOG(RunWhileModal(
                      [&] {
                          wxCommandEvent menu(wxEVT_MENU, ID_SETTINGS);
                          scene.frame().ProcessWindowEvent(menu);
                      },
                      [&] {
                          ConvSettingsWin* settings = FindOpenWindow<ConvSettingsWin>();
                          if (!settings)
                              return false;
                          settings->GetQualityChoice()->SetSelection(quality);
                          settings->GetLoudnessChoice()->SetSelection(loudness);
                          settings->GetVerifyBox()->SetValue(verify);
                          PressButton(settings, wxID_OK);
                          answered = true;
                          return true;
                      }),
                  LetShow().Describe("変換の設定"));
    EXPECT_TRUE(answered);
}

bool holds(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

}  // namespace

// The main window's choices beyond the format (File > 変換の設定…): the
// quality of the lossy formats, the loudness values, the check; kept for the
// next conversion and the next run.
TEST(ConversionDialog, TheSettingsChooseQualityLoudnessAndTheCheck)
{
    ConversionScene scene;
    writeFile(scene.input, readFile(fixturePath("lpcm-tagged.oma")));
    // The format's default: each file's values in FLAC.
    const fs::path flac = scene.dir / "out.flac";
    scene.choose(scene.input, flac);
    pressConvert(scene, clickOk);
    EXPECT_TRUE(holds(readFile(flac), "REPLAYGAIN_TRACK_GAIN")) << "each file's values by default";
    // None.
    chooseSettings(scene, static_cast<int>(sorvane::kDefaultQuality), 1, false);
    fs::remove(flac);
    pressConvert(scene, clickOk);
    EXPECT_FALSE(holds(readFile(flac), "REPLAYGAIN_TRACK_GAIN"));
    // Each file's, in WAV too, where they are asked for.
    chooseSettings(scene, static_cast<int>(sorvane::kDefaultQuality), 2, false);
    scene.choose(scene.input, scene.output);
    pressConvert(scene, clickOk);
    EXPECT_TRUE(holds(readFile(scene.output), "REPLAYGAIN_TRACK_GAIN"));

    // The quality of MP3: the smallest, then the best.
    const fs::path mp3 = scene.dir / "out.mp3";
    std::uintmax_t sizes[2];
    for (int step : {0, 1}) {
        chooseSettings(scene, step == 0 ? 0 : static_cast<int>(sorvane::qualities().size()) - 1, 0, false);
        fs::remove(mp3);
        scene.choose(scene.input, mp3);
        pressConvert(scene, clickOk);
        sizes[step] = fs::file_size(mp3);
    }
    EXPECT_LT(sizes[0], sizes[1]);

    // The check: a disk that stores a byte wrong is caught, and the file not kept.
    CorruptingFolder disk;
    ASSERT_TRUE(disk.mounted) << "the corrupting file system could not be mounted";
    chooseSettings(scene, 0, 0, true);
    scene.choose(scene.input, disk.path() / "out.wav");
    const DialogRun checked = pressConvert(scene, clickOk);
    EXPECT_TRUE(checked.resultText.StartsWith(L"保存したファイルを確かめたところ")) << checked.resultText;
    EXPECT_TRUE(fs::is_empty(disk.path()));

    // Kept: the dialog opens again as it was left.
    const OneFileChoices kept = RememberedOneFileChoices();
    EXPECT_EQ(kept.quality, sorvane::qualities().front().quality);
    EXPECT_FALSE(kept.gains.has_value());
    EXPECT_TRUE(kept.verify);
    ConvSettingsWin again(&scene.frame());
    EXPECT_TRUE(again.GetVerifyBox()->IsChecked());
    EXPECT_EQ(again.GetLoudnessChoice()->GetSelection(), 0);
}
