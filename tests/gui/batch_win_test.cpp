// The batch window on the real classes, and files dropped on the main window.
#include "batch_win.h"

#include <algorithm>
#include <utility>

#include <wx/uiaction.h>
#include <wx/app.h>
#include <wx/config.h>
#include <wx/dnd.h>
#include <wx/stopwatch.h>

#include "as_another_user.h"
#include "audio.h"
#include "corrupting_folder.h"
#include "expected_wav.h"
#include "fixtures.h"
#include "gui_test_support.h"
#include "process.h"
#include "tag_builder.h"
#include "main_frame.h"
#include "platform/platform_file.h"
#include "open_folder.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const Bytes kPayload = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

wxString fromNative(const fs::path& path) { return wxString(path.c_str(), *wxConvFileName); }

// Presses 変換 and lets the window work until it is done.
void convertAll(BatchWin& batch)
{
    PressButton(&batch, ID_BATCH_START);
    wxStopWatch waited;
    do
        Yield();
    while (batch.IsConverting() && waited.Time() < 20000);
    EXPECT_FALSE(batch.IsConverting()) << "the batch did not finish";
}

// A check box ticked or cleared as a click does it.
void Tick(wxCheckBox* box, bool ticked)
{
    box->SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(ticked);
    box->ProcessWindowEvent(event);
}

std::vector<std::string> resultsOf(const BatchWin& batch)
{
    std::vector<std::string> results;
    for (long row = 0; row < batch.GetList()->GetItemCount(); ++row)
        results.push_back(batch.GetList()->GetItemText(row, 1).utf8_string());
    return results;
}

// An album folder: a file, a bad one, and a sub-folder whose file has the
// same name as the first.
struct Album {
    Album()
    {
        fs::create_directories(source / "disc 2");
        writeFile(source / "a.OMA", omaFile(kPayload));
        writeFile(source / "bad.oma", {1, 2, 3});
        writeFile(source / "disc 2" / "a.OMA", omaFile(kPayload));
        writeFile(source / "notes.txt", {'x'});
        fs::create_directory(destination);
        writeFile(destination / "a.wav", earlier);
    }
    TempDir dir;
    fs::path source = dir / "album";
    fs::path destination = dir / "converted";
    Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
};

}  // namespace

TEST(BatchWindow, AFolderWithItsSubFoldersClashesNumberedExistingKept)
{
    Album album;
    BatchWin batch(nullptr, wxArrayString(1, fromNative(album.source)));
    batch.SetDestination(fromNative(album.destination));
    EXPECT_EQ(batch.GetList()->GetItemCount(), 3) << "the OMA files, in any case, and no others";
    EXPECT_FALSE(batch.GetReplaceBox()->IsChecked()) << "replacing is off by default";
    // The sub-folder, a file of it and the folder again add nothing: each file is listed once.
    wxArrayString again;
    for (const fs::path& path : {album.source / "disc 2", album.source / "disc 2" / "a.OMA", album.source})
        again.push_back(fromNative(path));
    batch.AddPaths(again);
    EXPECT_EQ(batch.GetList()->GetItemCount(), 3);

    // Flat: both a.OMA would become a.wav: the second is numbered, and its row names the first.
    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"保存先に同じ名前のファイルがあります",
                                                          "変換できないファイルです（OMA ファイルではありません）",
                                                          "処理が完了しました（" + (album.source / "a.OMA").string() +
                                                              " と同じ名前のため、名前を a (2).wav にしました）"}));
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 1 件、省略 1 件（保存先にあります）、失敗 1 件");
    EXPECT_EQ(readFile(album.destination / "a.wav"), album.earlier);
    EXPECT_EQ(readFile(album.destination / "a (2).wav").size(), 44u + kPayload.size());
    EXPECT_FALSE(fs::exists(album.destination / "disc 2"));

    // With the sub-folders kept: each file its line, the existing file kept.
    batch.GetKeepFoldersBox()->SetValue(true);
    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"保存先に同じ名前のファイルがあります",
                                                          "変換できないファイルです（OMA ファイルではありません）",
                                                          "処理が完了しました"}));
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 1 件、省略 1 件（保存先にあります）、失敗 1 件");
    EXPECT_EQ(readFile(album.destination / "a.wav"), album.earlier);
    EXPECT_EQ(readFile(album.destination / "disc 2" / "a.wav").size(), 44u + kPayload.size());
    EXPECT_FALSE(fs::exists(album.destination / "bad.wav"));
    EXPECT_EQ(batch.GetGauge()->GetValue(), batch.GetGauge()->GetRange());

    // Replacing asked for: the earlier file goes.
    batch.GetReplaceBox()->SetValue(true);
    convertAll(batch);
    EXPECT_EQ(readFile(album.destination / "a.wav").size(), 44u + kPayload.size());
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 2 件、失敗 1 件");
}

TEST(BatchWindow, CloseWaitsForARunningBatch)
{
    TempDir dir;
    const fs::path source = dir / "long", destination = dir / "converted";
    fs::create_directories(source);
    for (const char* name : {"1.oma", "2.oma", "3.oma", "4.oma"}) {
        writeFile(source / name, omaFile(kPayload));
        fs::resize_file(source / name, 48u << 20);  // sparse: quick to make, a while to convert
    }
    BatchWin batch(nullptr, wxArrayString(1, fromNative(source)));
    batch.SetDestination(fromNative(destination));

    bool clickedWhileConverting = false, closeWasDisabled = false;
    RunWhileModal([&] { batch.ShowModal(); },
                  [&] {
                      if (!clickedWhileConverting) {
                          PressButton(&batch, ID_BATCH_START);
                          closeWasDisabled = !batch.GetCloseButton()->IsEnabled();
                          ClickWithMouse(batch.GetCloseButton());  // as a person would, mid-batch
                          clickedWhileConverting = batch.IsConverting();
                          return false;
                      }
                      if (batch.IsConverting())
                          return false;
                      ClickWithMouse(batch.GetCloseButton());
                      return true;
                  });

    EXPECT_TRUE(clickedWhileConverting);
    EXPECT_TRUE(closeWasDisabled);
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 4 件");
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
        EXPECT_EQ(fs::file_size(destination / name), 44u + (48u << 20) - 1120u) << name;
}

// Each row says where its file is (waiting, converting, its result) while
// the batch runs; キャンセル or Escape stops it, keeping the files already
// written whole and leaving nothing of those it stopped.
TEST(BatchWindow, RowsShowEachFilesStateAndCancelStopsTheBatch)
{
    // In memory: the first file is named (and shown done) without waiting for a busy disk.
    TempDir dir(TempDir::inMemory());
    const fs::path source = dir / "long";
    fs::create_directories(source);
    // Several files for each worker (one per core), so that some are still
    // waiting when the first is done, named and stopped at.
    const std::size_t kFiles = std::max<std::size_t>(12, 4 * sorvane::platform::processorsAvailable());
    for (std::size_t i = 1; i <= kFiles; ++i) {
        const fs::path input = source / (std::to_string(i) + ".oma");
        writeFile(input, omaFile(kPayload));
        fs::resize_file(input, 24u << 20);  // sparse: quick to make, a while to convert
    }
    struct Way {
        const char* name;
        std::function<void(BatchWin&)> stop;
    };
    const Way ways[] = {
        {"キャンセル", [](BatchWin& batch) { PressButton(&batch, wxID_CANCEL); }},
        {"Escape", [](BatchWin& batch) { PressEscape(&batch); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const fs::path destination = dir / (std::string("converted-") + (way.name[0] == 'E' ? "escape" : "cancel"));
        BatchWin batch(nullptr, wxArrayString(1, fromNative(source)));
        batch.SetDestination(fromNative(destination));

        PressButton(&batch, ID_BATCH_START);
        EXPECT_EQ(resultsOf(batch), std::vector<std::string>(kFiles, "待機中"));
        bool sawConverting = false, stopped = false, locked = true;
        wxStopWatch waited;
        while (batch.IsConverting() && waited.Time() < 60000) {
            // Adding, removing, the destination and the options wait for the batch to end.
            for (int id : {ID_BATCH_ADD_FILES, ID_BATCH_ADD_FOLDER, ID_BATCH_REMOVE, ID_BATCH_CLEAR, ID_BATCH_DESTINATION})
                locked &= !batch.FindWindow(id)->IsEnabled();
            locked &= !batch.GetReplaceBox()->IsEnabled() && !batch.GetKeepFoldersBox()->IsEnabled();
            Yield();
            const std::vector<std::string> rows = resultsOf(batch);
            sawConverting |= std::find(rows.begin(), rows.end(), "変換中") != rows.end();
            if (rows[0] == "処理が完了しました" && !stopped) {
                way.stop(batch);
                stopped = true;
            }
        }
        ASSERT_FALSE(batch.IsConverting()) << "the batch did not stop";

        EXPECT_TRUE(sawConverting);
        EXPECT_TRUE(locked) << "something could be changed while the batch ran";
        const std::vector<std::string> rows = resultsOf(batch);
        std::size_t done = 0, neverStarted = 0;
        for (std::size_t i = 0; i < kFiles; ++i) {
            const fs::path input = batch.GetList()->GetItemText(static_cast<long>(i), 0).utf8_string();
            SCOPED_TRACE(input.string());
            const fs::path output = destination / input.filename().replace_extension(".wav");
            if (rows[i] == "処理が完了しました") {
                ++done;
                EXPECT_EQ(fs::file_size(output), 44u + (24u << 20) - 1120u);
            } else {
                // Stopped midway, or never begun: each row says which.
                neverStarted += rows[i] == "変換しませんでした（中止しました）";
                EXPECT_TRUE(rows[i] == "変換を中止しました" || rows[i] == "変換しませんでした（中止しました）") << rows[i];
                EXPECT_FALSE(fs::exists(output));
            }
        }
        EXPECT_GE(done, 1u);
        EXPECT_LT(done, kFiles) << "the batch ran to its end";
        EXPECT_GE(neverStarted, 1u);
        EXPECT_LT(batch.GetGauge()->GetValue(), batch.GetGauge()->GetRange()) << "the bar shows what was done, not all";
        EXPECT_EQ(SummaryShown(batch), wxString::Format(L"変換・確認 %zu 件（中止しました）", done));
        std::size_t filesThere = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(destination))
            ++filesThere;
        EXPECT_EQ(filesThere, done) << "no temporary file left";
        EXPECT_TRUE(batch.GetStartButton()->IsEnabled());
        EXPECT_TRUE(batch.GetCloseButton()->IsEnabled());
    }
}

TEST(BatchWindow, AFolderThatCannotBeReadIsListedWithItsReason)
{
    Album album;
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(album.dir.path(), readable);
    fs::create_directory(album.source / "locked");
    writeFile(album.source / "locked" / "x.oma", omaFile(kPayload));
    fs::permissions(album.source / "locked", fs::perms::none);

    BatchWin batch(nullptr);
    {
        FilesAsNobody nobody;
        batch.AddPaths(wxArrayString(1, fromNative(album.source)));
    }
    fs::permissions(album.source / "locked", readable);

    ASSERT_EQ(batch.GetList()->GetItemCount(), 4) << "the three readable files and the folder passed over";
    EXPECT_EQ(batch.GetList()->GetItemText(3, 0), L"locked") << "by its place in the folder added";
    EXPECT_EQ(resultsOf(batch),
              (std::vector<std::string>{"", "", "", "フォルダーを開けませんでした（読み取る権限がありません）"}));

    // The files are converted as ever; the folder's line keeps its reason.
    batch.SetDestination(fromNative(album.destination));
    batch.GetKeepFoldersBox()->SetValue(true);
    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"保存先に同じ名前のファイルがあります",
                                                          "変換できないファイルです（OMA ファイルではありません）",
                                                          "処理が完了しました",
                                                          "フォルダーを開けませんでした（読み取る権限がありません）"}));
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 1 件、省略 1 件（保存先にあります）、失敗 1 件");
    // Those that did not convert, alone at a click: the bad file and the folder.
    Tick(batch.GetNeedsALookBox(), true);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"変換できないファイルです（OMA ファイルではありません）",
                                                          "フォルダーを開けませんでした（読み取る権限がありません）"}));
    Tick(batch.GetNeedsALookBox(), false);
    EXPECT_EQ(batch.GetList()->GetItemCount(), 4);
}

namespace {

// The batch window as a dropped set of files opens it.
class InspectBatch : public wxExpectModalBase<BatchWin, InspectBatch> {
public:
    explicit InspectBatch(int* files) : files_(files) {}

protected:
    int OnInvoked(BatchWin* dlg) const override
    {
        *files_ = static_cast<int>(dlg->GetList()->GetItemCount());
        return wxID_OK;
    }

private:
    int* files_;
};

wxFileDropTarget* dropTargetOf(MainFrame& frame) { return dynamic_cast<wxFileDropTarget*>(frame.GetDropTarget()); }

}  // namespace

TEST(MainWindowDrop, OneFileFillsTheInputAsTheOpenDialogWouldSeveralOpenTheBatchWindow)
{
    Album album;
    MainFrame* frame = new MainFrame();
    wxFileDropTarget* target = dropTargetOf(*frame);
    ASSERT_NE(target, nullptr);

    const wxString one = fromNative(album.source / "a.OMA");
    EXPECT_TRUE(target->OnDropFiles(10, 10, wxArrayString(1, one)));
    Yield();
    EXPECT_EQ(frame->IFText->GetValue(), one);
    EXPECT_EQ(frame->GetBaseName(), L"a") << "the save dialog proposes the input's name";

    int files = -1;
    wxArrayString several;
    several.push_back(one);
    several.push_back(fromNative(album.source / "disc 2"));
    wxTEST_DIALOG({
        target->OnDropFiles(10, 10, several);
        Yield();
    },
                  InspectBatch(&files).Describe("batch window"));
    EXPECT_EQ(files, 2);

    files = -1;
    wxTEST_DIALOG({
        target->OnDropFiles(10, 10, wxArrayString(1, fromNative(album.source)));
        Yield();
    },
                  InspectBatch(&files).Describe("batch window for a folder"));
    EXPECT_EQ(files, 3);
    EXPECT_EQ(frame->IFText->GetValue(), one) << "the main window's input stays";
    frame->Destroy();
    Yield();
}

// The list for a library: the whole result of a row readable under the list
// and in a column that takes the window's width; rows removed with the Delete
// key, 削除 and すべて削除; 変換 says what is missing; the destination and the
// options remembered; 保存先を開く once a batch has written there.
TEST(BatchWindow, AListToLiveIn)
{
    Album album;
    {
        BatchWin batch(nullptr);
        PressButton(&batch, ID_BATCH_START);
        EXPECT_EQ(batch.GetSummary()->GetLabel(), L"変換するファイルを追加してください");
        batch.AddPaths(wxArrayString(1, fromNative(album.source)));
        PressButton(&batch, ID_BATCH_START);
        EXPECT_EQ(batch.GetSummary()->GetLabel(), L"保存先フォルダーを選んでください");
        // The request goes once there is a destination.
        batch.SetDestination(fromNative(album.destination));
        EXPECT_EQ(batch.GetSummary()->GetLabel(), L"");

        // A row removed with the Delete key, then with 削除; then all of them.
        BatchList* list = batch.GetList();
        ASSERT_EQ(list->GetItemCount(), 3);
        list->SelectItem(1);
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.SetEventObject(list);
        key.m_keyCode = WXK_DELETE;
        list->ProcessWindowEvent(key);
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(1, 0), L"disc 2/a.OMA") << "by its place in the folder added";
        list->SelectItem(1);
        PressButton(&batch, ID_BATCH_REMOVE);
        EXPECT_EQ(list->GetItemCount(), 1);
        // A file removed may be added again.
        batch.AddPaths(wxArrayString(1, fromNative(album.source / "bad.oma")));
        EXPECT_EQ(list->GetItemCount(), 2);
        PressButton(&batch, ID_BATCH_CLEAR);
        EXPECT_EQ(list->GetItemCount(), 0);

        batch.AddPaths(wxArrayString(1, fromNative(album.source / "bad.oma")));
        batch.SetDestination(fromNative(album.destination));
        batch.GetKeepFoldersBox()->SetValue(true);
        EXPECT_FALSE(batch.GetOpenDestinationButton()->IsEnabled());
        convertAll(batch);
        // The whole reason, under the list, for the row chosen.
        list->SelectItem(0);
        Yield();
        wxString details = batch.GetDetails()->GetLabel();
        details.Replace(L"\n", L" ");  // broken to the window's width at a space
        EXPECT_EQ(details, fromNative(album.source / "bad.oma") + L": 変換できないファイルです（OMA ファイルではありません）");
        EXPECT_FALSE(batch.GetOpenDestinationButton()->IsEnabled()) << "nothing was written there";

        // Wider: every column takes its share of the width, the file's and the output's too.
        const int fileWidth = list->GetColumnWidth(0), outputWidth = list->GetColumnWidth(2);
        batch.SetSize(batch.FromDIP(wxSize(1100, 500)));
        batch.Layout();
        Yield();
        EXPECT_GE(list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2),
                  list->GetClientSize().x - batch.FromDIP(4));
        EXPECT_GT(list->GetColumnWidth(0), fileWidth * 5 / 4);
        EXPECT_GT(list->GetColumnWidth(2), outputWidth * 5 / 4);
        EXPECT_NEAR(double(list->GetColumnWidth(0)) / list->GetColumnWidth(2), double(fileWidth) / outputWidth, 0.05);
    }
    {
        // Opened again: the destination and the options as they were left.
        BatchWin batch(nullptr, wxArrayString(1, fromNative(album.source / "disc 2")));
        EXPECT_EQ(batch.GetDestination(), fromNative(album.destination));
        EXPECT_TRUE(batch.GetKeepFoldersBox()->IsChecked());
        EXPECT_FALSE(batch.GetReplaceBox()->IsChecked());
        batch.GetReplaceBox()->SetValue(true);  // disc 2's a.OMA over the earlier a.wav
        convertAll(batch);
        wxString opened;
        const auto fileManager = std::exchange(OpenFolder, [&](const wxString& folder) {
            opened = folder;
            return true;
        });
        EXPECT_TRUE(batch.GetOpenDestinationButton()->IsEnabled());
        PressButton(&batch, ID_BATCH_OPEN_DESTINATION);
        EXPECT_EQ(opened, fromNative(album.destination));
        // A desktop with nothing to open a folder with: said, with where the folder is.
        OpenFolder = [](const wxString&) { return false; };
        wxString said;
        wxTEST_DIALOG(PressButton(&batch, ID_BATCH_OPEN_DESTINATION), AnswerMessage(wxID_OK, &said));
        OpenFolder = fileManager;
        EXPECT_TRUE(said.Contains(fromNative(album.destination))) << said;
    }
}

// Names from the tags, as sorvane-cli --name gives them, remembered as the
// other choices are; a pattern with a field there is not is said.
// A file's row says how it ended as soon as it has, while a larger file
// before it is still converting; the status line counts the files and names one.
TEST(BatchWindow, ARowShowsItsResultTheMomentItsFileEnds)
{
    if (sorvane::platform::processorsAvailable() < 2)
        GTEST_SKIP() << "needs two files converting at once";
    TempDir dir;
    fs::create_directories(dir / "in");
    writeFile(dir / "in" / "0 large.oma", omaFile(kPayload));
    fs::resize_file(dir / "in" / "0 large.oma", 400u << 20);  // sparse: quick to make, a while to convert
    for (const char* name : {"1.oma", "2.oma", "3.oma"})
        writeFile(dir / "in" / name, omaFile(kPayload));
    BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "in")));
    batch.SetDestination(fromNative(dir / "out"));
    PressButton(&batch, ID_BATCH_START);
    bool laterRowsDoneFirst = false;
    wxString status;
    wxStopWatch waited;
    while (batch.IsConverting() && waited.Time() < 60000) {
        Yield();
        const std::vector<std::string> rows = resultsOf(batch);
        if (rows[0] == "変換中" && rows[1] == "処理が完了しました" && rows[2] == "処理が完了しました" &&
            rows[3] == "処理が完了しました" && !laterRowsDoneFirst) {
            laterRowsDoneFirst = true;
            batch.ShowRunStatus();
            status = batch.GetSummary()->GetLabel();
            PressButton(&batch, wxID_CANCEL);
        }
    }
    EXPECT_TRUE(laterRowsDoneFirst) << batch.GetSummary()->GetLabel().utf8_string();
    EXPECT_TRUE(status.StartsWith(L"3 / 4 件")) << status;
    EXPECT_TRUE(status.Contains(L"変換中: 0 large.oma")) << status;
}

// What a person needs of a long run: the failed rows' whole reasons, under
// the list and as a tooltip, and every row in a CSV file.
// Files of every ending in one batch: one that is not an OMA file, one cut
// short (converted, with a warning), one whole, one copy-protected.
TEST(BatchWindow, WhatNeedsALookTheWholeReasonAndTheListAsCsv)
{
    TempDir dir;
    const fs::path in = dir / "a folder with a rather long name to make the reason long" / "and another below it";
    fs::create_directories(in);
    writeFile(in / "bad.oma", {1, 2, 3});
    const Bytes mp3 = readFile(fixturePath("tone-440-660-info.mp3"));
    writeFile(in / "cut.oma", omaAroundMp3Stream(Bytes(mp3.begin(), mp3.end() - 100)));
    writeFile(in / "good, \"quoted\".oma", omaFile(kPayload));
    Bytes locked = omaFile(kPayload);
    locked[kFixedEncryptionAt] = 0x00;
    locked[kFixedEncryptionAt + 1] = 0x01;
    writeFile(in / "locked.oma", locked);
    BatchWin batch(nullptr, wxArrayString(1, fromNative(in)));
    batch.SetDestination(fromNative(dir / "out"));
    batch.Show();
    convertAll(batch);
    BatchList* list = batch.GetList();
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(SummaryShown(batch),
              L"変換・確認 1 件、警告つきで変換 1 件、失敗 1 件、著作権保護 1 件（変換できません）");
    const std::string copyProtected = "著作権保護のため暗号化されたファイルです。Sorvane は保護を外しません。"
                                      "買ったときや録音したときのソフトで再生するか、CD から取り込み直してください";
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{
                                    "変換できないファイルです（OMA ファイルではありません）",
                                    "処理が完了しました（音声データの終わりが欠けていたため、完全なフレームまでを変換しました）",
                                    "処理が完了しました",
                                    "変換できないファイルです（" + copyProtected + "）"}));
    // The output's column: the files written, by their place in the destination, and nothing for those that were not.
    for (const auto& [item, output] : std::vector<std::pair<long, wxString>>{
             {0, L""}, {1, L"cut.wav"}, {2, L"good, \"quoted\".wav"}, {3, L""}}) {
        EXPECT_EQ(list->GetItemText(item, 2), output) << item;
        EXPECT_FALSE(list->ItemGreyed(item, 2)) << item;
    }

    // Those that need a look, alone at a click: the failed, the cut and the copy-protected files.
    Tick(batch.GetNeedsALookBox(), true);
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(0, 0), L"bad.oma");
    EXPECT_EQ(list->GetItemText(1, 0), L"cut.oma");
    EXPECT_EQ(list->GetItemText(2, 0), L"locked.oma");
    Tick(batch.GetNeedsALookBox(), false);
    ASSERT_EQ(list->GetItemCount(), 4);

    // The locked file's row, selected: its whole text, in lines the window's width holds.
    list->SelectItem(3);
    Yield();
    const wxString whole = fromNative(in / "locked.oma") + L": " + list->GetItemText(3, 1);
    wxString shown = batch.GetDetails()->GetLabel();
    EXPECT_GT(shown.Freq('\n'), 0) << "broken into lines";
    auto withoutSpaces = [](wxString text) {  // a line break takes the place of a space
        text.Replace(L"\n", L"");
        text.Replace(L" ", L"");
        return text;
    };
    EXPECT_EQ(withoutSpaces(shown), withoutSpaces(whole));
    EXPECT_TRUE(ClearOfTheEdges(&batch, batch.GetDetails()));
    EXPECT_LE(batch.GetDetails()->GetBestSize().x, batch.GetDetails()->GetSize().x);
    EXPECT_LE(batch.GetDetails()->GetBestSize().y, batch.GetDetails()->GetSize().y);

    // The pointer over the row: the same text as a tooltip.
    const wxRect rowRect = list->ItemRect(3);
    wxUIActionSimulator pointer;
    pointer.MouseMove(list->ClientToScreen(rowRect.GetPosition() + wxPoint(5, rowRect.height / 2)));
    Yield();
    EXPECT_EQ(batch.GetListArea()->GetToolTipText(), fromNative(in / "locked.oma") + L"\n" + list->GetItemText(3, 1));

    // Every row as CSV, read as a spreadsheet would: a destination only for a file written, each file's state in a word.
    const fs::path csv = dir / "list.csv";
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_SAVE_LIST), ChooseFile(fromNative(csv)).Describe("save the list"));
    const Bytes written = readFile(csv);
    const std::string text(written.begin(), written.end());
    EXPECT_EQ(text, "\xEF\xBB\xBF" "ファイル,結果,理由,保存先,状態,確認\r\n" +
                    (in / "bad.oma").string() + ",変換できないファイルです,OMA ファイルではありません,,失敗しました,\r\n" +
                    (in / "cut.oma").string() + ",処理が完了しました,音声データの終わりが欠けていたため、完全なフレームまでを変換しました," +
                        (dir / "out" / "cut.wav").string() + ",警告つきで変換しました,確認済み\r\n" +
                    "\"" + (in / "good, \"\"quoted\"\".oma").string() + "\",処理が完了しました,,\"" +
                        (dir / "out" / "good, \"\"quoted\"\".wav").string() + "\",変換しました,確認済み\r\n" +
                    (in / "locked.oma").string() + ",変換できないファイルです," + copyProtected + ",,著作権保護,\r\n");

    // Again, in a narrower window: the longer summary of a rerun (the files written are there now) is whole.
    batch.SetSize(batch.GetSize().x * 3 / 4, batch.GetSize().y);
    Yield();
    convertAll(batch);
    EXPECT_EQ(withoutSpaces(SummaryShown(batch)),
              withoutSpaces(L"変換・確認 0 件、省略 2 件（保存先にあります）、失敗 1 件、著作権保護 1 件（変換できません）"));
    EXPECT_TRUE(ClearOfTheEdges(&batch, batch.GetSummary()));
    EXPECT_LE(batch.GetSummary()->GetBestSize().x, batch.GetSummary()->GetSize().x);
    EXPECT_LE(batch.GetSummary()->GetBestSize().y, batch.GetSummary()->GetSize().y);
    // A file skipped names the file that is there, in its row and in the CSV, and the destination opens.
    EXPECT_EQ(list->GetItemText(1, 2), L"cut.wav");
    EXPECT_EQ(list->GetItemText(2, 2), L"good, \"quoted\".wav");
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_SAVE_LIST), ChooseFile(fromNative(csv)).Describe("save the list again"));
    const Bytes again = readFile(csv);
    EXPECT_NE(std::string(again.begin(), again.end())
                  .find((in / "cut.oma").string() + ",保存先に同じ名前のファイルがあります,," + (dir / "out" / "cut.wav").string() +
                        ",省略しました,\r\n"),
              std::string::npos);
    EXPECT_TRUE(batch.GetOpenDestinationButton()->IsEnabled()) << "every file written is skipped, and there";
}

// Opened again, the window is as large as it was left, with its columns as wide.
TEST(BatchWindow, OpensAsItWasLeft)
{
    wxSize left;
    wxSize fitted;
    {
        BatchWin batch(nullptr);
        batch.Show();
        fitted = batch.GetSize();
        batch.SetSize(fitted + batch.FromDIP(wxSize(200, 150)));
        Yield();
        batch.GetList()->SetColumnWidth(0, batch.FromDIP(180));
        batch.GetList()->SetColumnWidth(2, batch.FromDIP(240));
        left = batch.GetSize();
    }
    {
        BatchWin batch(nullptr);
        EXPECT_EQ(batch.GetSize(), left);
        EXPECT_EQ(batch.GetList()->GetColumnWidth(0), batch.FromDIP(180));
        EXPECT_EQ(batch.GetList()->GetColumnWidth(2), batch.FromDIP(240));
        batch.SetSize(batch.FromDIP(wxSize(100, 100)));
    }
    // Left smaller than its contents: it opens large enough for them.
    BatchWin batch(nullptr);
    EXPECT_EQ(batch.GetSize(), fitted);
}

// The options are kept the moment they change: closed without converting,
// the window opens again as it was left.
TEST(BatchWindow, OptionsAreKeptTheMomentTheyChange)
{
    {
        BatchWin batch(nullptr);
        Tick(batch.GetReplaceBox(), true);
        batch.SetFormat(sorvane::OutputFormat::Opus);
        wxCommandEvent chosen(wxEVT_CHOICE, ID_BATCH_FORMAT);
        chosen.SetEventObject(batch.GetFormatChoice());
        batch.GetFormatChoice()->ProcessWindowEvent(chosen);
        batch.GetNamePatternText()->SetValue(L"{album}/{title}");
    }
    BatchWin batch(nullptr);
    EXPECT_TRUE(batch.GetReplaceBox()->IsChecked());
    EXPECT_EQ(batch.GetFormat(), sorvane::OutputFormat::Opus);
    EXPECT_EQ(batch.GetNamePatternText()->GetValue(), L"{album}/{title}");
}

TEST(BatchWindow, KeepsTheDialogMarginRoundItsControls)
{
    BatchWin batch(nullptr);
    batch.Show();
    Yield();
    for (const wxWindow* control : batch.GetChildren()) {
        if (!control->IsShown())
            continue;
        EXPECT_TRUE(ClearOfTheEdges(&batch, control))
            << control->GetClassInfo()->GetClassName() << " \"" << control->GetLabel().utf8_string() << "\" at "
                << control->GetRect().x << "," << control->GetRect().y << " in " << batch.GetClientSize().x << "x"
                << batch.GetClientSize().y;
    }
}

// Overwriting unticked: a file someone else wrote at an output's path is
// kept, however unfinished it looks (a FLAC file written to a pipe has no
// sample count); a file of Sorvane's own cut short is converted again, and
// its row says so.
TEST(BatchWindow, AnotherProgramsFileIsKeptAndSorvanesOwnCutFileRedone)
{
    TempDir dir;
    writeFile(dir / "mine.oma", omaFile(countingPayload(44100 * 4)));
    writeFile(dir / "theirs.oma", omaFile(countingPayload(44100 * 4)));
    writeFile(dir / "source.wav", expectedWav(countingPayload(44100 * 4)));
    fs::create_directories(dir / "out");
    const Finished piped = run("/bin/sh", {"-c", "/usr/bin/ffmpeg -nostdin -v error -i '" + (dir / "source.wav").string() +
                                                     "' -f flac pipe:1 | cat > '" + (dir / "out" / "theirs.flac").string() + "'"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const Bytes theirs = readFile(dir / "out" / "theirs.flac");
    wxArrayString inputs;
    inputs.push_back(fromNative(dir / "mine.oma"));
    inputs.push_back(fromNative(dir / "theirs.oma"));
    BatchWin batch(nullptr, inputs);
    batch.SetDestination(fromNative(dir / "out"));
    batch.SetFormat(sorvane::OutputFormat::Flac);
    convertAll(batch);
    const Bytes whole = readFile(dir / "out" / "mine.flac");
    fs::resize_file(dir / "out" / "mine.flac", whole.size() / 2);

    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"処理が完了しました（保存先にあった不完全なファイルを置き換えました）",
                                                          "保存先に同じ名前のファイルがあります"}));
    EXPECT_EQ(readFile(dir / "out" / "mine.flac"), whole);
    EXPECT_EQ(readFile(dir / "out" / "theirs.flac"), theirs);
}

// The batch window checks the files it writes unless told not to, and keeps
// the choice: a disk that stores a byte wrong leaves no file, and the row and
// the summary say so.
TEST(BatchWindow, ChecksTheFilesItWritesAndKeepsTheChoice)
{
    TempDir dir;
    writeFile(dir / "a.oma", omaFile(countingPayload(44100 * 4)));
    CorruptingFolder disk;
    ASSERT_TRUE(disk.mounted) << "the corrupting file system could not be mounted";
    {
        BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "a.oma")));
        EXPECT_TRUE(batch.GetVerifyBox()->IsChecked()) << "checked by default";
        batch.SetDestination(fromNative(disk.path()));
        convertAll(batch);
        EXPECT_EQ(resultsOf(batch), std::vector<std::string>{"保存したファイルを確かめたところ、正しく保存されていませんでした（"
                                                             "読み直した内容が書いた内容と違います。ディスクが故障しかけているおそれがあります）"});
        EXPECT_EQ(SummaryShown(batch), L"変換・確認 0 件、失敗 1 件");
        EXPECT_TRUE(fs::is_empty(disk.path()));
        Tick(batch.GetVerifyBox(), false);
    }
    BatchWin again(nullptr);
    EXPECT_FALSE(again.GetVerifyBox()->IsChecked()) << "the choice is kept";
}

TEST(BatchWindow, NamesFromTheTags)
{
    TempDir dir;
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "tagged.oma");
    BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "tagged.oma")));
    batch.SetDestination(fromNative(dir / "out"));
    batch.GetNameFromTagsBox()->SetValue(true);
    batch.GetNamePatternText()->SetValue(L"{artist}/{composer}");
    PressButton(&batch, ID_BATCH_START);
    EXPECT_EQ(batch.GetSummary()->GetLabel(), L"{composer} は名前に使える欄ではありません");
    EXPECT_FALSE(batch.IsConverting());

    batch.GetNamePatternText()->SetValue(L"{artist}/{album}/{track} {title}");
    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), std::vector<std::string>{"処理が完了しました"});
    EXPECT_TRUE(fs::exists(dir / "out" / fs::path(u8"ソルヴァン/試験アルバム/03 テスト曲 440_660.wav")));

    BatchWin again(nullptr);
    EXPECT_TRUE(again.GetNameFromTagsBox()->IsChecked());
    EXPECT_EQ(again.GetNamePatternText()->GetValue(), L"{artist}/{album}/{track} {title}");

    // With the sub-folders kept too: the pattern's folders below the kept one, as sorvane-cli makes them.
    fs::create_directories(dir / "library" / "disc 2");
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "library" / "disc 2" / "tagged.oma");
    again.AddPaths(wxArrayString(1, fromNative(dir / "library")));
    again.SetDestination(fromNative(dir / "kept"));
    Tick(again.GetKeepFoldersBox(), true);
    convertAll(again);
    EXPECT_TRUE(fs::exists(dir / "kept" / fs::path(u8"disc 2/ソルヴァン/試験アルバム/03 テスト曲 440_660.wav")));
}

// A name listed again once another file took it (the first moved away, a new
// one put there): the planner converts that file once, and each result goes
// to its own row, not to the next row down.
TEST(BatchWindow, ResultsFindTheirRowsWhenAFileIsListedTwice)
{
    TempDir dir;
    writeFile(dir / "x.oma", omaFile(kPayload));
    BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "x.oma")));
    fs::rename(dir / "x.oma", dir / "moved.oma");
    writeFile(dir / "x.oma", omaFile(kPayload));
    batch.AddPaths(wxArrayString(1, fromNative(dir / "x.oma")));
    writeFile(dir / "bad.oma", {1, 2, 3});
    batch.AddPaths(wxArrayString(1, fromNative(dir / "bad.oma")));
    ASSERT_EQ(batch.GetList()->GetItemCount(), 3);
    batch.SetDestination(fromNative(dir / "out"));
    convertAll(batch);
    EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"処理が完了しました", "上の行と同じファイルです",
                                                          "変換できないファイルです（OMA ファイルではありません）"}));
}

// The files become what is chosen, at the quality chosen for a lossy
// format; the note says what the choice means; both are remembered as the
// other options are.
TEST(BatchWindow, FormatAndQualityAsChosen)
{
    TempDir dir;
    fs::copy_file(fixturePath("atrac3-tagged.oma"), dir / "tagged.oma");
    {
        BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "tagged.oma")));
        batch.SetDestination(fromNative(dir / "out"));
        EXPECT_FALSE(batch.GetQualityChoice()->IsEnabled()) << "WAV keeps every sample: no quality to choose";
        EXPECT_EQ(batch.GetFormatNoteText()->GetLabel(), L"ロスレス: 音声をそのまま保ちます");
        EXPECT_EQ(batch.GetFormatChoice()->GetString(1), L"FLAC（ロスレス圧縮）");
        batch.SetFormat(sorvane::OutputFormat::Flac);
        convertAll(batch);
        EXPECT_EQ(resultsOf(batch), std::vector<std::string>{"処理が完了しました"});
        EXPECT_TRUE(isFlacFile(dir / "out" / "tagged.flac"));
    }
    {
        BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "tagged.oma")));
        EXPECT_EQ(batch.GetFormat(), sorvane::OutputFormat::Flac);
        batch.GetFormatChoice()->SetSelection(3);  // AAC, chosen as a person does
        wxCommandEvent chosen(wxEVT_CHOICE, ID_BATCH_FORMAT);
        batch.GetFormatChoice()->GetEventHandler()->ProcessEvent(chosen);
        EXPECT_EQ(batch.GetFormat(), sorvane::OutputFormat::Aac);
        EXPECT_TRUE(batch.GetQualityChoice()->IsEnabled());
        EXPECT_EQ(batch.GetQualityChoice()->GetStringSelection(), L"高音質（おすすめ）");
        EXPECT_NE(batch.GetFormatNoteText()->GetLabel().Find(L"ATRAC3"), wxNOT_FOUND) << "lossy: says what is lost";
        batch.GetQualityChoice()->SetSelection(0);
        convertAll(batch);
        EXPECT_EQ(resultsOf(batch), std::vector<std::string>{"処理が完了しました"});
        // The smaller step: AAC at 160 kbit/s for two channels, not the default's 256.
        const Finished probed = run("/usr/bin/ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,bit_rate", "-of",
                                                         "csv=p=0", (dir / "out" / "tagged.m4a").string()});
        const std::size_t comma = probed.out.find(',');
        ASSERT_NE(comma, std::string::npos) << probed.out << probed.err;
        EXPECT_EQ(probed.out.substr(0, comma), "aac");
        EXPECT_LT(std::stoi(probed.out.substr(comma + 1)), 200000);
    }
    BatchWin again(nullptr);
    EXPECT_EQ(again.GetFormat(), sorvane::OutputFormat::Aac);
    EXPECT_EQ(again.GetQuality(), sorvane::Quality::Small);
}

// Loudness values by default in every format but WAV, each file's and its
// album's (the files of one album sharing those), following the format until
// a person chooses; what a person chose is remembered, whatever the format.
TEST(BatchWindow, LoudnessValuesByDefaultAndAsChosen)
{
    TempDir dir;
    wxArrayString inputs;
    for (const auto& [name, level] : {std::pair{"quiet.oma", -30.0}, std::pair{"loud.oma", -14.0}}) {
        writeFile(dir / name, omaTone(level, "Album"));
        inputs.Add(fromNative(dir / name));
    }
    const auto comment = [&](const char* file, const char* name) {
        return run("/usr/bin/metaflac", {std::string("--show-tag=") + name, (dir / "out" / file).string()}).out;
    };
    const auto choose = [](BatchWin& batch, int item) {  // as a person does
        batch.GetLoudnessChoice()->SetSelection(item);
        wxCommandEvent chosen(wxEVT_CHOICE, batch.GetLoudnessChoice()->GetId());
        chosen.SetEventObject(batch.GetLoudnessChoice());
        batch.GetLoudnessChoice()->GetEventHandler()->ProcessEvent(chosen);
    };
    {
        BatchWin batch(nullptr, inputs);
        EXPECT_EQ(batch.GetFormat(), sorvane::OutputFormat::Wav);
        EXPECT_EQ(batch.GetLoudness(), sorvane::GainMode::Off) << "WAV stays as fast as a copy";
        EXPECT_EQ(batch.GetLoudnessChoice()->GetString(2), L"曲ごととアルバムごと");
        batch.SetDestination(fromNative(dir / "out"));
        batch.SetFormat(sorvane::OutputFormat::Flac);
        EXPECT_EQ(batch.GetLoudness(), sorvane::GainMode::Album);
        convertAll(batch);
        EXPECT_EQ(resultsOf(batch), (std::vector<std::string>{"処理が完了しました", "処理が完了しました"}));
        const std::string album = comment("quiet.flac", "REPLAYGAIN_ALBUM_GAIN");
        EXPECT_EQ(album.substr(0, 22), "REPLAYGAIN_ALBUM_GAIN=");
        EXPECT_EQ(comment("loud.flac", "REPLAYGAIN_ALBUM_GAIN"), album);
        EXPECT_NE(comment("quiet.flac", "REPLAYGAIN_TRACK_GAIN").substr(22), album.substr(22));
        batch.SetFormat(sorvane::OutputFormat::Wav);
        EXPECT_EQ(batch.GetLoudness(), sorvane::GainMode::Off);
        batch.SetFormat(sorvane::OutputFormat::Flac);
    }
    fs::remove_all(dir / "out");
    {
        BatchWin batch(nullptr, inputs);
        EXPECT_EQ(batch.GetFormat(), sorvane::OutputFormat::Flac);
        choose(batch, 0);  // 入れない
        convertAll(batch);
        EXPECT_EQ(comment("quiet.flac", "REPLAYGAIN_TRACK_GAIN"), "");
    }
    BatchWin again(nullptr);
    EXPECT_EQ(again.GetLoudness(), sorvane::GainMode::Off);
    again.SetFormat(sorvane::OutputFormat::Opus);
    EXPECT_EQ(again.GetLoudness(), sorvane::GainMode::Off) << "a person's choice stays";
    choose(again, 1);
    again.SetFormat(sorvane::OutputFormat::Wav);
    EXPECT_EQ(again.GetLoudness(), sorvane::GainMode::Track) << "on request in WAV too";
}

// Before 変換: where each file will go, greyed, by its place in the
// destination, planned anew as the options change (names from the tags
// too); files and outputs shown by their places, the whole paths in the
// row's details.
TEST(BatchWindow, BeforeConvertingTheOutputsShowWhereFilesWillGo)
{
    Album album;
    fs::copy_file(fixturePath("atrac3-tagged.oma"), album.source / "disc 2" / "tagged.oma");
    BatchWin batch(nullptr, wxArrayString(1, fromNative(album.source)));
    BatchList* list = batch.GetList();
    ASSERT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->GetItemText(0, 2), L"") << "no destination, no place yet";
    // The outputs shown once they are `expected` (planned on a thread of their own), or after 10 s.
    const auto outputsShown = [&](const std::vector<wxString>& expected) {
        std::vector<wxString> shown;
        wxStopWatch waited;
        do {
            Yield();
            shown.clear();
            for (long item = 0; item < list->GetItemCount(); ++item)
                shown.push_back(list->GetItemText(item, 2));
        } while (shown != expected && waited.Time() < 10000);
        return shown;
    };
    batch.SetDestination(fromNative(album.destination));
    EXPECT_EQ(outputsShown({L"a.wav", L"bad.wav", L"a (2).wav", L"tagged.wav"}),
              (std::vector<wxString>{L"a.wav", L"bad.wav", L"a (2).wav", L"tagged.wav"}));
    for (long item = 0; item < list->GetItemCount(); ++item)
        EXPECT_TRUE(list->ItemGreyed(item, 2)) << item;
    EXPECT_EQ(list->GetItemText(2, 0), L"disc 2/a.OMA");
    EXPECT_FALSE(fs::exists(album.destination / "bad.wav")) << "a preview writes nothing";

    Tick(batch.GetKeepFoldersBox(), true);
    batch.SetFormat(sorvane::OutputFormat::Flac);
    wxCommandEvent chosen(wxEVT_CHOICE, ID_BATCH_FORMAT);
    chosen.SetEventObject(batch.GetFormatChoice());
    batch.GetFormatChoice()->ProcessWindowEvent(chosen);
    EXPECT_EQ(outputsShown({L"a.flac", L"bad.flac", L"disc 2/a.flac", L"disc 2/tagged.flac"}),
              (std::vector<wxString>{L"a.flac", L"bad.flac", L"disc 2/a.flac", L"disc 2/tagged.flac"}));
    Tick(batch.GetNameFromTagsBox(), true);
    batch.GetNamePatternText()->SetValue(L"{artist}/{title}");
    // Named from its tags before anything is written; the others from what they lack.
    const wxString tagged = fromNative(fs::path(u8"disc 2/ソルヴァン/テスト曲 440_660.flac"));
    const std::vector<wxString> named = {L"不明なアーティスト/a.flac", L"不明なアーティスト/bad.flac",
                                         L"disc 2/不明なアーティスト/a.flac", tagged};
    EXPECT_EQ(outputsShown(named), named);

    // Converted: the places stay, no longer greyed; the details keep the whole path.
    convertAll(batch);
    EXPECT_EQ(list->GetItemText(3, 2), tagged);
    EXPECT_FALSE(list->ItemGreyed(3, 2));
    EXPECT_TRUE(fs::exists(album.destination / fs::path(tagged.utf8_string())));
    list->SelectItem(3);
    Yield();
    wxString details = batch.GetDetails()->GetLabel();
    details.Replace(L"\n", L"");
    EXPECT_TRUE(details.StartsWith(fromNative(album.source / "disc 2" / "tagged.oma"))) << details;
}

// With album values, a file converted waits for its album's others: its row
// says so, and the count takes it in, while the album's last file converts.
TEST(BatchWindow, AFileWaitingForItsAlbumSaysSoAndIsCounted)
{
    if (sorvane::platform::processorsAvailable() < 2)
        GTEST_SKIP() << "needs two files converting at once";
    TempDir dir;
    fs::create_directories(dir / "album");
    writeFile(dir / "album" / "1 a.oma", omaFile(Bytes(44100 * 4, 0)));
    writeFile(dir / "album" / "2 b.oma", omaFile(Bytes(44100 * 4, 0)));
    writeFile(dir / "album" / "3 large.oma", omaFile(kPayload));
    fs::resize_file(dir / "album" / "3 large.oma", 400u << 20);  // sparse: quick to make, a while to convert
    BatchWin batch(nullptr, wxArrayString(1, fromNative(dir / "album")));
    batch.SetDestination(fromNative(dir / "out"));
    batch.SetFormat(sorvane::OutputFormat::Flac);
    ASSERT_EQ(batch.GetLoudness(), sorvane::GainMode::Album) << "a batch's default for FLAC";
    PressButton(&batch, ID_BATCH_START);
    const std::string waiting = "変換済み（アルバムのほかの曲を待っています）";
    bool seen = false;
    wxString status;
    wxStopWatch waited;
    while (batch.IsConverting() && waited.Time() < 60000) {
        Yield();
        const std::vector<std::string> rows = resultsOf(batch);
        if (!seen && rows[0] == waiting && rows[1] == waiting && rows[2] == "変換中") {
            seen = true;
            EXPECT_TRUE(batch.GetList()->ItemGreyed(0, 2)) << "not named yet";
            batch.ShowRunStatus();
            status = batch.GetSummaryText();
            PressButton(&batch, wxID_CANCEL);
        }
    }
    EXPECT_TRUE(seen) << batch.GetSummaryText().utf8_string();
    EXPECT_TRUE(status.StartsWith(L"2 / 3 件")) << status;
    // Cancelled before the album was whole: the files that waited go with the one converting.
    EXPECT_EQ(resultsOf(batch)[0], "変換を中止しました");
    EXPECT_FALSE(fs::exists(dir / "out" / "1 a.flac"));
}

namespace {

// The home folder a test's dialogs take for a new user's.
class ScopedHome {
public:
    explicit ScopedHome(const fs::path& home) : before_(std::getenv("HOME") ? std::getenv("HOME") : "")
    {
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() { ::setenv("HOME", before_.c_str(), 1); }

private:
    std::string before_;
};

}  // namespace

// The file and folder dialogs open in the folder last used, else the home
// folder (never GTK's Recent view, where nothing can be chosen); adding says
// how many OMA files were found; the destination may be typed, and is
// checked when 変換 is pressed.
TEST(BatchWindow, DialogsOpenWhereTheFilesAreAndAddingSaysWhatItFound)
{
    TempDir dir;
    const fs::path library = dir / "library";
    fs::create_directories(library / "album");
    fs::create_directories(library / "other");
    fs::create_directories(dir / "empty");
    for (const char* name : {"album/1.oma", "album/2.oma", "other/3.oma"})
        writeFile(library / name, omaFile(kPayload));
    ScopedHome home(library / "album");
    BatchWin batch(nullptr);

    // A new user: at home.
    wxString openedIn;
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_ADD_FOLDER),
                  AnswerFolderDialog(fromNative(library / "album"), &openedIn).Describe("add folder"));
    EXPECT_EQ(openedIn, fromNative(library / "album"));
    EXPECT_EQ(SummaryShown(batch), L"OMA ファイルを 2 件追加しました");
    // Next time beside the folder added, where the next album is.
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_ADD_FOLDER), AnswerFolderDialog(fromNative(library), &openedIn).Describe("add folder again"));
    EXPECT_EQ(openedIn, fromNative(library));
    EXPECT_EQ(SummaryShown(batch), L"OMA ファイルを 1 件追加しました（2 件はすでに一覧にあります）");
    EXPECT_EQ(batch.GetList()->GetItemCount(), 3);
    SeenFileDialog files;
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_ADD_FILES), ChooseFile::Cancel(&files).Describe("add files"));
    EXPECT_EQ(files.folderShown, fromNative(dir.path())) << "beside the folder added last";
    batch.AddPathsAndSay(wxArrayString(1, fromNative(dir / "empty")));
    EXPECT_EQ(SummaryShown(batch), L"OMA ファイルは見つかりませんでした");

    // The destination's picker, a new user's: at home too.
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_DESTINATION), AnswerFolderDialog(wxString(), &openedIn).Describe("destination"));
    EXPECT_EQ(openedIn, fromNative(library / "album"));
    // Typed instead: a relative path, a file, then a folder not made yet, which the batch makes.
    const struct {
        fs::path typed;
        std::wstring said;
    } typed[] = {
        {"converted", L"保存先フォルダーは完全なパスで入力してください"},
        {library / "album" / "1.oma", (fromNative(library / "album" / "1.oma") + L" はフォルダーではありません").ToStdWstring()},
    };
    for (const auto& t : typed) {
        batch.GetDestinationText()->SetValue(fromNative(t.typed));
        PressButton(&batch, ID_BATCH_START);
        EXPECT_FALSE(batch.IsConverting());
        EXPECT_EQ(SummaryShown(batch), t.said);
    }
    batch.GetDestinationText()->SetValue(fromNative(dir / "new" / "out"));
    convertAll(batch);
    EXPECT_EQ(SummaryShown(batch), L"変換・確認 3 件");
    EXPECT_TRUE(fs::exists(dir / "new" / "out" / "3.wav"));
    // And the picker opens there now.
    wxTEST_DIALOG(PressButton(&batch, ID_BATCH_DESTINATION), AnswerFolderDialog(wxString(), &openedIn).Describe("destination again"));
    EXPECT_EQ(openedIn, fromNative(dir / "new" / "out"));
}

// Beside the sources: no destination needed (its controls and the sub-folders'
// disabled), each output shown and written next to its file, remembered.
TEST(BatchWindow, BesideTheSourcesEachOutputGoesNextToItsFile)
{
    Album album;
    {
        BatchWin batch(nullptr, wxArrayString(1, fromNative(album.source)));
        Tick(batch.GetBesideBox(), true);
        EXPECT_FALSE(batch.GetDestinationText()->IsEnabled());
        EXPECT_FALSE(batch.GetKeepFoldersBox()->IsEnabled());
        BatchList* list = batch.GetList();
        wxStopWatch waited;
        while (list->GetItemText(2, 2) != L"a.wav" && waited.Time() < 10000)
            Yield();
        EXPECT_EQ(list->GetItemText(2, 0), L"disc 2/a.OMA");
        EXPECT_EQ(list->GetItemText(2, 2), L"a.wav") << "by its place in its source's folder";
        convertAll(batch);
        EXPECT_EQ(SummaryShown(batch), L"変換・確認 2 件、失敗 1 件");
        EXPECT_TRUE(fs::exists(album.source / "a.wav"));
        EXPECT_TRUE(fs::exists(album.source / "disc 2" / "a.wav"));
        EXPECT_EQ(readFile(album.destination / "a.wav"), album.earlier) << "the destination folder is not used";
        EXPECT_TRUE(batch.GetDestinationText()->IsEnabled() == false && batch.GetOpenDestinationButton()->IsEnabled());
    }
    BatchWin again(nullptr);
    EXPECT_TRUE(again.GetBesideBox()->IsChecked());
}
