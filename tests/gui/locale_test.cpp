// The real windows in each locale: the texts as written (Japanese) on a
// Japanese desktop and without a locale, English elsewhere, a German desktop
// included (it has no catalog); and every text of a window shown whole.
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/translation.h>

#include <algorithm>
#include <functional>
#include <clocale>
#include <set>

#include <gtk/gtk.h>

#include "accessible.h"
#include "batch_win.h"
#include "catalog.h"
#include "catalog_languages.h"
#include "conv_settings_win.h"
#include "conv_to_wav_text.h"
#include "conv_win.h"
#include "fixtures.h"
#include "gui_test_support.h"
#include "locale_environment.h"
#include "main_frame.h"
#include "toolkit_catalogs.h"
#include "version_win.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

wxString fromNative(const fs::path& path) { return wxString(path.c_str(), *wxConvFileName); }

// The desktop of a person speaking a catalog's `language`; none (Japanese) for "".
ScopedLocale speaking(const std::string& language)
{
    return language.empty() ? ScopedLocale({}) : ScopedLocale({{"LANGUAGE", language}, {"LANG", language + ".UTF-8"}});
}

// The labels of a window's static texts, buttons and check boxes, in the order they were made.
std::vector<wxString> labelsOf(wxWindow* window)
{
    std::vector<wxString> labels;
    for (wxWindow* child : window->GetChildren())
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child))
            if (!wxControl::RemoveMnemonics(child->GetLabel()).empty())
                labels.push_back(wxControl::RemoveMnemonics(child->GetLabel()));  // as shown: a mnemonic's "&" hidden
    return labels;
}

// Each button, check box and label of a control has a mnemonic of its own
// (but for キャンセル and 閉じる, which Escape presses), so the keyboard reaches them.
void expectMnemonicsOnEveryControl(wxWindow* window)
{
    std::set<wxChar> keys;
    for (wxWindow* child : window->GetChildren()) {
        if (!(dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child)) || child->GetId() == wxID_CANCEL ||
            child->GetId() == wxID_OK)
            continue;
        const wxString label = child->GetLabel();
        const int at = label.Find('&');
        SCOPED_TRACE(label.utf8_string());
        ASSERT_NE(at, wxNOT_FOUND) << "no mnemonic";
        // In a language written in Latin letters, one of the label's own letters, never "(B)" after it.
        if (std::none_of(label.begin(), label.end(), [](wxUniChar c) { return c.GetValue() >= 0x2E80; })) {
            EXPECT_EQ(label.Find(L"(&"), wxNOT_FOUND) << "a key written after a Latin label";
        }
        EXPECT_TRUE(keys.insert(static_cast<wxChar>(wxToupper(label[static_cast<size_t>(at) + 1]))).second) << "its key is another's";
    }
}

// Every label shows whole: its control is at least as wide as the label needs.
void expectLabelsShownWhole(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (!(dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child)) ||
            child->GetLabel().empty() || !child->IsShown())
            continue;
        SCOPED_TRACE(child->GetLabel().utf8_string());
        EXPECT_GE(child->GetSize().x, child->GetTextExtent(wxControl::RemoveMnemonics(child->GetLabel())).x) << "the label is cut";
        EXPECT_TRUE(wxRect(window->GetClientSize()).Contains(child->GetRect())) << "outside its window";
    }
}

// A picture of the window as it is on screen, for the README, where
// SORVANE_SCREENSHOTS names a folder (scripts/test gives docs/).
void saveScreenshot(wxWindow* window, const std::string& name)
{
    const char* folder = std::getenv("SORVANE_SCREENSHOTS");
    if (!folder || !*folder || name.empty())
        return;
    // Shown, and painted since: what is on screen there is the window itself.
    bool painted = false;
    window->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    });
    window->Show();
    window->Raise();
    window->Refresh();
    for (int i = 0; i < 300 && !painted; ++i) {
        Yield();
        wxMilliSleep(10);
    }
    for (int i = 0; i < 20; ++i) {  // and its controls after it
        Yield();
        wxMilliSleep(10);
    }
    // The window's own pixels, read from its drawable (the toolkit's screen
    // device reads nothing current under GTK 3).
    GdkWindow* drawable = gtk_widget_get_window(window->GetHandle());
    ASSERT_NE(drawable, nullptr);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(drawable, 0, 0, gdk_window_get_width(drawable),
                                                   gdk_window_get_height(drawable));
    ASSERT_NE(pixels, nullptr);
    const std::string file = (fs::path(folder) / (name + ".png")).string();
    EXPECT_TRUE(gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr)) << file;
    g_object_unref(pixels);
}

// The conversion dialog for `input`, run until its result shows and the
// dialog has grown for it where it needed to: `look` at it then (and at
// its size before it ran), and it is closed.
void whenTheResultShows(const fs::path& input, const fs::path& output,
                        const std::function<void(ConvWin& dialog, wxSize sizeBefore)>& look)
{
    ConvWin dialog(nullptr, fromNative(input), fromNative(output));
    const wxSize sizeBefore = dialog.GetSize();
    UntilShownAtItsOwnSize settled;
    RunWhileModal([&] { dialog.ShowModal(); },
                  [&] {
                      if (dialog.GetState() != ConvWin::State::Finished || !settled(&dialog))
                          return false;
                      look(dialog, sizeBefore);
                      dialog.EndModal(wxID_OK);
                      return true;
                  });
}

// The text a conversion dialog shows for the conversion of `input`, as one line.
wxString conversionResult(const fs::path& input, const fs::path& output, bool wordsApart,
                          const std::string& screenshot = {})
{
    wxString shown;
    whenTheResultShows(input, output, [&](ConvWin& dialog, wxSize) {
        shown = dialog.GetMsgText()->GetLabelText();
        saveScreenshot(&dialog, screenshot);
        // The message's area, in the dialog.
        EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(dialog.GetMsgText()->GetParent()->GetRect()));
        for (wxButton* button : {dialog.GetOpenFolderButton(), dialog.GetOkButton()}) {
            if (!button->IsShown())
                continue;
            SCOPED_TRACE(button->GetLabel().utf8_string());
            EXPECT_GE(button->GetSize().x, button->GetTextExtent(button->GetLabel()).x) << "the label is cut";
            EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(button->GetRect())) << "outside the dialog";
        }
    });
    // Lines are broken to the dialog's width: between words where words have spaces between them.
    shown.Replace("\n", wordsApart ? " " : "");
    return shown;
}

}  // namespace

TEST(Languages, EachWindowSpeaksTheUsersLanguage)
{
    struct Texts {
        std::vector<wxString> mainLabels;
        std::vector<wxString> menus;
        wxString aboutTitle;
        std::vector<wxString> aboutLabels;
        wxString missingInput;
        wxString notOma;
        wxString converted;
        std::vector<wxString> batchLabels;
        wxString batchSummary;
    };
    const Texts japanese = {
        {L"変換元(OMA)", L"参照", L"保存先(wav)", L"参照", L"変換"},
        {L"ファイル", L"まとめて変換(B)…", L"情報", L"バージョン情報"},
        L"このアプリについて",
        {L"Sorvane", L"バージョン 0.1", L"FFmpeg・LAME (LGPL)\nOpus (BSD)", L"© 2026", L"OK"},
        L"ファイルが見つかりません",
        L"変換できないファイルですOMA ファイルではありません",
        L"処理が完了しましたout.wav に WAV で保存しました",
        {L"見ておくべき行だけ表示(H)", L"ファイルを追加(A)", L"フォルダーを追加(F)", L"削除(R)", L"すべて削除(L)", L"保存先フォルダー(D)", L"参照(B)",
         L"変換元と同じフォルダーに保存する(I)", L"形式(T)", L"音質(Q)", L"ロスレス: 音声をそのまま保ちます", L"音量をそろえる値(U)",
         L"保存先にある同じ名前のファイルを置き換える(W)", L"サブフォルダーの構成を保つ(E)", L"保存したファイルを読み直して確かめる(K)",
         L"タグから名前を付ける(N)", L"保存先を開く(P)", L"一覧を保存(S)…", L"変換(C)", L"キャンセル", L"閉じる"},
        L"変換・確認 1 件、失敗 1 件",
    };
    const Texts english = {
        {L"Source (OMA)", L"Browse", L"Destination", L"Browse", L"Convert"},
        {L"File", L"Batch Convert…", L"Help", L"About Sorvane"},
        L"About Sorvane",
        {L"Sorvane", L"Version 0.1", L"FFmpeg, LAME (LGPL)\nOpus (BSD)", L"© 2026", L"OK"},
        L"File not found",
        L"This file cannot be converted not an OMA file",
        L"Conversion complete Saved out.wav as WAV",
        {L"Show only the files that need a look", L"Add Files", L"Add Folder", L"Remove", L"Clear", L"Destination folder", L"Browse",
         L"Save each file beside its source", L"Format", L"Quality",
         L"Lossless: the sound as it is", L"Loudness values",
         L"Overwrite existing files", L"Recreate the sub-folder structure", L"Read each file back and check it",
         L"Name the files from their tags",
         L"Open Destination", L"Save List…", L"Convert", L"Cancel", L"Close"},
        L"1 file converted and checked, 1 failed",
    };
    TempDir dir;
    writeFile(dir / "good.oma", omaFile({1, 2, 3, 4}));
    writeFile(dir / "bad.oma", {1, 2, 3});

    for (const LocaleRow& row : localeRows()) {
        SCOPED_TRACE(row.name);
        // Pictures of the Japanese and the English windows.
        const std::string language = row.name == std::string("ja_JP.UTF-8")   ? "ja"
                                     : row.name == std::string("en_US.UTF-8") ? "en"
                                                                               : "";
        auto shotName = [&](const char* window) { return language.empty() ? "" : std::string("gtk-") + window + "-" + language; };
        ScopedLocale locale(row.variables);
        LoadCatalogs();
        const Texts& expected = row.japanese ? japanese : english;
        EXPECT_EQ(sorvane::texts::LoadedLanguage(), row.japanese ? "" : "en");

        MainFrame* frame = new MainFrame();
        EXPECT_EQ(frame->GetTitle(), L"OMA(PCM)->WAV") << "the title is the program's name, in every language";
        EXPECT_EQ(labelsOf(frame), expected.mainLabels);
        wxMenuBar* menus = frame->GetMenuBar();
        EXPECT_EQ((std::vector<wxString>{menus->GetMenuLabelText(0), menus->GetMenu(0)->FindItemByPosition(0)->GetItemLabelText(),
                                         menus->GetMenuLabelText(1), menus->GetMenu(1)->FindItemByPosition(0)->GetItemLabelText()}),
                  expected.menus);
        expectLabelsShownWhole(frame);
        saveScreenshot(frame, shotName("main-window"));

        {
            VersionWin about(frame, L"Sorvane", L"0.1", L"© 2026");
            EXPECT_EQ(about.GetTitle(), expected.aboutTitle);
            EXPECT_EQ(labelsOf(&about), expected.aboutLabels);
            expectLabelsShownWhole(&about);
            saveScreenshot(&about, shotName("about-dialog"));
        }
        frame->Destroy();
        Yield();

        EXPECT_EQ(conversionResult(dir / "missing.oma", dir / "out.wav", !row.japanese), expected.missingInput);
        EXPECT_EQ(conversionResult(dir / "bad.oma", dir / "out.wav", !row.japanese, shotName("conversion-dialog")),
                  expected.notOma);
        EXPECT_EQ(conversionResult(dir / "good.oma", dir / "out.wav", !row.japanese, shotName("conversion-dialog-done")),
                  expected.converted);

        fs::remove_all(dir / "converted");
        BatchWin batch(nullptr);
        EXPECT_EQ(labelsOf(&batch), expected.batchLabels);
        expectMnemonicsOnEveryControl(&batch);
        wxArrayString inputs;
        inputs.push_back(fromNative(dir / "good.oma"));
        inputs.push_back(fromNative(dir / "bad.oma"));
        batch.AddPaths(inputs);
        batch.SetDestination(fromNative(dir / "converted"));
        PressButton(&batch, ID_BATCH_START);
        wxStopWatch waited;
        while (batch.IsConverting() && waited.Time() < 20000)
            Yield();
        EXPECT_EQ(SummaryShown(batch), expected.batchSummary);
        expectLabelsShownWhole(&batch);
        saveScreenshot(&batch, shotName("batch-window"));
        batch.Hide();
    }
    // The other tests see the texts as written.
    ScopedLocale none({});
    LoadCatalogs();
}

// Every catalog (English's too): every window in each language, its
// longer words shown whole (at twice the scale too, in the gui_scale_2 run), nothing left
// in Japanese, and a mnemonic on each of the batch window's controls.
TEST(Languages, EveryCatalogsWindowsShowTheirWordsWhole)
{
    const auto kana = [](const wxString& text) {
        return std::any_of(text.begin(), text.end(), [](wxUniChar c) { return c >= 0x3040 && c <= 0x30FF; });
    };
    TempDir dir;
    writeFile(dir / "bad.oma", {1, 2, 3});
    for (const std::string& language : catalogLanguages()) {
        SCOPED_TRACE(language);
        ScopedLocale locale({{"LANGUAGE", language}, {"LANG", language + ".UTF-8"}});
        LoadCatalogs();
        ASSERT_EQ(sorvane::texts::LoadedLanguage(), language);
        std::vector<wxString> labels;
        // A window shown: its words whole, a mnemonic on each control where it has them, its labels kept.
        auto look = [&labels](wxWindow* window, bool mnemonics) {
            window->Show();
            expectLabelsShownWhole(window);
            if (mnemonics)
                expectMnemonicsOnEveryControl(window);
            const auto shown = labelsOf(window);
            labels.insert(labels.end(), shown.begin(), shown.end());
        };
        MainFrame* frame = new MainFrame();
        look(frame, false);
        {
            ConvSettingsWin settings(frame);
            look(&settings, true);
        }
        {
            VersionWin about(frame, L"Sorvane", L"0.1", L"© 2026");
            look(&about, false);
        }
        frame->Destroy();
        Yield();
        {
            BatchWin batch(nullptr);
            look(&batch, true);
        }
        labels.push_back(conversionResult(dir / "bad.oma", dir / "out.wav", true));
        for (const wxString& label : labels)
            EXPECT_FALSE(kana(label)) << "left in Japanese: " << label.utf8_string();
    }
    ScopedLocale none({});
    LoadCatalogs();
}

// The process locale comes from the environment, so GTK's own dialogs speak
// Japanese on a Japanese desktop (開く, キャンセル); numbers keep their C form.
TEST(Languages, TheToolkitsOwnTextsFollowTheDesktop)
{
    {
        ScopedLocale japanese(std::vector<std::pair<std::string, std::string>>{{"LANG", "ja_JP.UTF-8"}});
        sorvane::texts::UseSystemLocale();
        EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), "キャンセル(_C)");
        EXPECT_STREQ(g_dgettext("gtk30", "_Open"), "開く(_O)");
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_EQ(wxString::Format("%.1f", 1.5), "1.5");
    }
    std::setlocale(LC_ALL, "C");
}

// The toolkit's own texts (the file dialog's "choose an existing file") are in the
// language the program's are shown in, from the system's catalogs of the toolkit.
TEST(Languages, TheToolkitsOwnQuestionsInTheProgramsLanguage)
{
    const wxString question = L"Please choose an existing file.";
    for (const auto& [environment, expected] : std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, wxString>>{
             {{{"LANG", "ja_JP.UTF-8"}}, L"存在するファイルを選んでください。"},
             {{}, L"存在するファイルを選んでください。"},  // no locale: as the program's texts, Japanese
             {{{"LANG", "en_US.UTF-8"}}, question}}) {
        ScopedLocale locale(environment);
        LoadCatalogs();
        EXPECT_EQ(wxGetTranslation(question), expected) << (environment.empty() ? "no locale" : environment[0].second);
    }
    ScopedLocale none({});
    LoadCatalogs();
}

// The longest reason, a copy-protected file's, shown whole by the main
// window's dialog in three languages: every line within the message's box
// (GTK would wrap a longer one again, past the box's height), the box within
// the dialog, the dialog as wide as ever and within the screen (the
// gui_small_screen run makes it scroll), and the lines broken where the
// language allows.
TEST(Languages, TheResultDialogShowsTheWholeReason)
{
    TempDir dir;
    Bytes locked = omaFile(Bytes{0, 1, 2, 3, 4, 5, 6, 7});
    locked[kFixedEncryptionAt] = 0x00;
    locked[kFixedEncryptionAt + 1] = 0x01;
    writeFile(dir / "locked.oma", locked);
    sorvane::ConvResult copyProtected;
    copyProtected.outcome = sorvane::ConvOutcome::NotConvertible;
    copyProtected.detail = sorvane::ConvDetail::CopyProtected;
    for (const std::string language : {"", "en", "de"}) {
        SCOPED_TRACE(language);
        const ScopedLocale locale = speaking(language);
        LoadCatalogs();
        // Lines are joined again as the language writes them: with a space between words, or without.
        const wxString lineJoin = language.empty() ? "" : " ";
        wxString expected = ResultText(copyProtected);
        expected.Replace("\n", lineJoin);
        wxString shown;
        whenTheResultShows(dir / "locked.oma", dir / "out.wav", [&](ConvWin& dialog, wxSize sizeBefore) {
            wxStaticText* text = dialog.GetMsgText();
            shown = text->GetLabelText();
            wxClientDC dc(text);
            dc.SetFont(text->GetFont());
            const wxSize needed = dc.GetMultiLineTextExtent(shown);
            EXPECT_LE(needed.x, text->GetSize().x) << "a line wider than the box";
            EXPECT_LE(needed.y, text->GetSize().y) << "more lines than the box has room for";
            wxWindow* area = text->GetParent();
            EXPECT_LE(needed.y, area->GetVirtualSize().y) << "lines the area cannot scroll to";
            EXPECT_TRUE(wxRect(dialog.GetClientSize()).Contains(area->GetRect()));
            EXPECT_EQ(dialog.GetSize().x, sizeBefore.x + (area->GetSize().x - text->GetSize().x));
            EXPECT_TRUE(wxDisplay(&dialog).GetClientArea().Contains(dialog.GetScreenRect())) << "beyond the screen";
            if (language != "de")
                saveScreenshot(&dialog, "gtk-conversion-dialog-copy-protected-" + (language.empty() ? "ja" : language));
        });
        const wxArrayString lines = wxSplit(shown, '\n', '\0');
        for (const wxString& line : lines) {
            SCOPED_TRACE(line.utf8_string());
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(wxString(L"、。）」ーぁぃぅぇぉっゃゅょ ").Find(line[0]), wxNOT_FOUND) << "what may not start a line";
            if (language.empty()) {
                EXPECT_EQ(wxString(L"はがをにやのと").Find(line[0]), wxNOT_FOUND) << "a particle away from its word";
            }
        }
        shown.Replace("\n", lineJoin);
        EXPECT_EQ(shown, expected) << "the reason is not whole";
    }
    ScopedLocale none({});
    LoadCatalogs();
}

// The list as CSV opens in columns in each language's spreadsheets: fields
// parted by ";" where numbers take a decimal comma, by "," elsewhere, and a
// field holding the separator quoted.
TEST(Languages, TheListAsCsvIsPartedAsTheLanguagesSpreadsheetsRead)
{
    TempDir dir;
    writeFile(dir / "a;b, c.oma", omaFile(Bytes{0, 1, 2, 3}));
    const std::string name = (dir / "a;b, c.oma").string();
    const struct {
        const char* language;
        const char* header;
        std::string row;  // how the file's field begins its line
    } cases[] = {
        {"", "ファイル,結果,理由,保存先,状態,確認", "\"" + name + "\","},
        {"en", "File,Result,Reason,Destination,State,Checked", "\"" + name + "\","},
        {"de", "Datei;Ergebnis;Grund;Ziel;Zustand;Geprüft", "\"" + name + "\";"},
        {"fr", nullptr, "\"" + name + "\";"},
        {"es", nullptr, "\"" + name + "\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string language = c.language;
        const ScopedLocale locale = speaking(language);
        LoadCatalogs();
        BatchRows rows;
        rows.Add(wxArrayString(1, fromNative(dir / "a;b, c.oma")));
        const std::string csv = rows.AsCsv().utf8_string();
        const std::string header = csv.substr(0, csv.find("\r\n"));
        if (c.header) {
            EXPECT_EQ(header, c.header);
        }
        EXPECT_EQ(std::count(header.begin(), header.end(), language == "fr" || language == "es" || language == "de" ? ';' : ','), 5);
        EXPECT_EQ(csv.substr(header.size() + 2, c.row.size()), c.row);
    }
    ScopedLocale none({});
    LoadCatalogs();
}

// What this round's windows say, in Japanese, English and German: adding
// says what it found, a typed destination is checked, a file skipped names
// the file there, the box for outputs beside their sources, and the main
// window's settings.
TEST(Languages, TheNewWordsOfTheWindowsInThreeLanguages)
{
    TempDir dir;
    fs::create_directories(dir / "album");
    writeFile(dir / "album" / "a.oma", omaFile(Bytes{0, 1, 2, 3}));
    writeFile(dir / "album" / "b.oma", omaFile(Bytes{0, 1, 2, 3}));
    fs::create_directories(dir / "empty");
    const struct {
        const char* language;
        const wchar_t* added;
        const wchar_t* none;
        const wchar_t* relative;
        const wchar_t* skipped;
        const wchar_t* beside;
        const wchar_t* settings;
    } cases[] = {
        {"", L"OMA ファイルを 2 件追加しました", L"OMA ファイルは見つかりませんでした", L"保存先フォルダーは完全なパスで入力してください",
         L"保存先に同じ名前のファイルがあります", L"変換元と同じフォルダーに保存する", L"変換の設定"},
        {"en", L"2 OMA files added", L"No OMA files found", L"Type the destination folder as a full path",
         L"A file of that name is already in the destination", L"Save each file beside its source", L"Conversion Settings"},
        {"de", L"2 OMA-Dateien hinzugefügt", L"Keine OMA-Dateien gefunden", L"Geben Sie den Zielordner als vollständigen Pfad ein",
         L"Im Ziel gibt es bereits eine Datei dieses Namens", L"Jede Datei neben ihrer Quelle speichern", L"Umwandlungseinstellungen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string language = c.language;
        const ScopedLocale locale = speaking(language);
        LoadCatalogs();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        writeFile(dir / "out" / "a.wav", {'m', 'i', 'n', 'e'});
        {
            BatchWin batch(nullptr);
            batch.AddPathsAndSay(wxArrayString(1, fromNative(dir / "album")));
            EXPECT_EQ(batch.GetSummaryText(), c.added);
            batch.AddPathsAndSay(wxArrayString(1, fromNative(dir / "empty")));
            EXPECT_EQ(batch.GetSummaryText(), c.none);
            EXPECT_EQ(WithoutMnemonic(batch.GetBesideBox()->GetLabel()), c.beside);
            batch.GetDestinationText()->SetValue(L"out");
            PressButton(&batch, ID_BATCH_START);
            EXPECT_EQ(batch.GetSummaryText(), c.relative);
            batch.GetDestinationText()->SetValue(fromNative(dir / "out"));
            PressButton(&batch, ID_BATCH_START);
            wxStopWatch waited;
            while (batch.IsConverting() && waited.Time() < 20000)
                Yield();
            // The file skipped: the one there, in the row's output.
            EXPECT_EQ(batch.GetList()->GetItemText(0, 1), c.skipped);
            EXPECT_EQ(batch.GetList()->GetItemText(0, 2), L"a.wav");
        }
        ConvSettingsWin settings(nullptr);
        EXPECT_EQ(settings.GetTitle(), c.settings);
    }
    ScopedLocale none({});
    LoadCatalogs();
}
