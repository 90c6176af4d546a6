// The main window as built, and the browse flows with scripted file dialogs.
#include "main_frame.h"
#include "save_dialog.h"

#include <map>
#include <memory>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "gui_test_support.h"
#include "fixtures.h"

using testsupport::TempDir;

namespace {

// The frame lives as the program's does; Destroy() lets the toolkit delete it.
struct FrameDeleter {
    void operator()(MainFrame* frame) const
    {
        // Destroy() on a top-level window only schedules its deletion, so events are let run
        // straight after it; otherwise the old frame could still exist when the next one is built.
        frame->Destroy();
        Yield();
    }
};
using FramePtr = std::unique_ptr<MainFrame, FrameDeleter>;

// The frame has no parent, so the returned pointer is what ends its life. It is not shown here; a
// test that needs real layout calls Show() itself. Tests declare their TempDir before the frame,
// so the frame goes first and the folder after it.
FramePtr makeFrame() { return FramePtr(new MainFrame()); }

// Creates an empty file and returns its path, for inputs: the open dialog asks for files that
// exist. Outputs are plain paths built without this helper. A name may contain folders, which the
// callers create beforehand.
wxString touch(const TempDir& dir, const std::string& name)
{
    testsupport::writeFile(dir / name, {});
    return wxString::FromUTF8((dir / name).string());
}

// The cast gives null both when no window has the id and when the window is of another type. The
// failure recorded here does not stop the test, because a function that returns a value cannot use
// ASSERT_NE; callers therefore assert on the result before using it.
template <class T>
T* child(wxWindow* parent, int id)
{
    T* found = dynamic_cast<T*>(parent->FindWindow(id));
    EXPECT_NE(found, nullptr) << "no control with id " << id;
    return found;
}

}  // namespace

TEST(MainWindow, IsBuiltWithItsFieldsButtonsAndMenu)
{
    FramePtr frame = makeFrame();

    EXPECT_EQ(frame->GetTitle(), L"OMA(PCM)->WAV");
    const long style = frame->GetWindowStyleFlag();
    EXPECT_TRUE(style & wxMINIMIZE_BOX);
    EXPECT_TRUE(style & wxCLOSE_BOX);
    // No maximize box and no resize border: the window keeps one size, which the next check ties
    // to the smallest size its contents need.
    EXPECT_FALSE(style & wxMAXIMIZE_BOX);
    EXPECT_FALSE(style & wxRESIZE_BORDER);
    EXPECT_EQ(frame->GetClientSize(), frame->GetSizer()->GetMinSize());
    // The program's icon, in the small and large sizes window lists and switchers ask for.
    const wxIconBundle& icons = frame->GetIcons();
    ASSERT_GT(icons.GetIconCount(), 0u);
    // FALLBACK_NONE makes the bundle return an icon of exactly this size or none. With a fallback,
    // a neighbouring size could be handed back instead of the one asked for.
    for (int size : {16, 32, 48, 256})
        EXPECT_EQ(icons.GetIcon(size, wxIconBundle::FALLBACK_NONE).GetWidth(), size);

    for (int id : {ID_INPUT_PATH, ID_OUTPUT_PATH}) {
        SCOPED_TRACE(id);
        wxTextCtrl* field = child<wxTextCtrl>(frame.get(), id);
        ASSERT_NE(field, nullptr);
        // The path fields are for display: text reaches them through the browse buttons or a
        // dropped file, not by typing.
        EXPECT_FALSE(field->IsEditable());
        EXPECT_TRUE(field->HasFlag(wxTE_RIGHT));
        EXPECT_EQ(field->GetSize().x, 150);
        EXPECT_TRUE(field->IsEmpty());
    }
    // The other tests read the paths through these two public members, so they must be the same
    // controls that the ids find.
    EXPECT_EQ(frame->IFText, frame->FindWindow(ID_INPUT_PATH));
    EXPECT_EQ(frame->OFText, frame->FindWindow(ID_OUTPUT_PATH));

    for (int id : {ID_INPUT_BROWSE, ID_OUTPUT_BROWSE}) {
        SCOPED_TRACE(id);
        wxButton* browse = child<wxButton>(frame.get(), id);
        ASSERT_NE(browse, nullptr);
        EXPECT_EQ(browse->GetLabel(), L"参照");
        EXPECT_EQ(browse->GetSize().x, 50);
        EXPECT_TRUE(browse->IsEnabled());
    }
    wxButton* convert = child<wxButton>(frame.get(), ID_CONVERT);
    ASSERT_NE(convert, nullptr);
    EXPECT_EQ(convert->GetLabel(), L"変換");
    // Nothing has been chosen yet; convert needs both an input and an output.
    EXPECT_FALSE(convert->IsEnabled());

    // Collects the static texts that are direct children of the frame, in the order they were
    // created. A new label on the frame, or a change of that order, has to be entered in the
    // expected list too.
    std::vector<wxString> labels;
    for (wxWindow* window : frame->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(window))
            labels.push_back(text->GetLabel());
    EXPECT_EQ(labels, (std::vector<wxString>{L"変換元(OMA)", L"保存先(wav)"}));

    wxMenuBar* menuBar = frame->GetMenuBar();
    ASSERT_NE(menuBar, nullptr);
    ASSERT_EQ(menuBar->GetMenuCount(), 2u);
    EXPECT_EQ(menuBar->GetMenuLabel(0), L"ファイル(&F)");
    // Mnemonics and the usual keys: Ctrl+O opens as 参照 does, Ctrl+Q quits.
    struct Item {
        int id;
        const wchar_t* label;
        int key;  // with Ctrl; 0: none
    };
    // The list is compared by position, and the separator counts as an item, so the menu must have
    // exactly five entries in this order.
    const Item items[] = {{ID_BATCH, L"まとめて変換(&B)…", 'B'}, {ID_OPEN, L"開く(&O)…", 'O'}, {ID_SETTINGS, L"変換の設定(&S)…", 0},
                          {wxID_SEPARATOR, L"", 0}, {wxID_EXIT, L"終了(&Q)", 'Q'}};
    // Asserted before the loop, since the loop uses the item at each position without checking it
    // for null.
    ASSERT_EQ(menuBar->GetMenu(0)->GetMenuItemCount(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const wxMenuItem* item = menuBar->GetMenu(0)->FindItemByPosition(i);
        EXPECT_EQ(item->GetId(), items[i].id);
        if (items[i].id == wxID_SEPARATOR)
            continue;
        // The item label holds the accelerator after a tab, so the text is cut there: "開く(&O)…"
        // followed by a tab and its key compares as "開く(&O)…". The ampersand stays, which checks
        // the mnemonic as well.
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), items[i].label);
        if (items[i].key == 0)
            continue;
        // GetAccel() returns a new object that the caller must delete, or null when the item has
        // no accelerator.
        std::unique_ptr<wxAcceleratorEntry> key(item->GetAccel());
        ASSERT_TRUE(key);
        EXPECT_EQ(key->GetFlags(), wxACCEL_CTRL);
        EXPECT_EQ(key->GetKeyCode(), items[i].key);
    }
    EXPECT_EQ(menuBar->GetMenuLabel(1), L"情報");
    wxMenu* menu = menuBar->GetMenu(1);
    ASSERT_EQ(menu->GetMenuItemCount(), 1u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), ID_ABOUT);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabelText(), L"バージョン情報");
}

TEST(MainWindow, ChosenPathsReachTheFieldsAndEnableConvert)
{
    TempDir dir;
    const wxString input = touch(dir, "song.OMA");
    // The output is just a path; no file has to exist there for the save dialog.
    const wxString output = wxString::FromUTF8((dir / "song.wav").string());
    FramePtr frame = makeFrame();

    SeenFileDialog openSeen, saveSeen;
    // wxTEST_DIALOG runs the button press and answers the modal dialog it opens, which would
    // otherwise wait for a user. It fails the test if the expected dialog does not appear.
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE),
                  ChooseFile(input, &openSeen).Describe("open dialog for the input"));
    EXPECT_EQ(frame->IFText->GetValue(), input);
    EXPECT_FALSE(frame->GetConvButton()->IsEnabled()) << "only the input is chosen";
    EXPECT_EQ(openSeen.message, L"変換するファイル");
    EXPECT_EQ(openSeen.wildcard, OmaWildcard());
    EXPECT_TRUE(openSeen.wildcard.StartsWith(L"OMA ファイル (*.OMA)|"));
    // Masking compares just these two flags, so the dialog may carry further style flags without
    // failing here.
    EXPECT_EQ(openSeen.style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST), wxFD_OPEN | wxFD_FILE_MUST_EXIST);

    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE),
                  ChooseFile(output, &saveSeen).Describe("save dialog for the output"));
    EXPECT_EQ(frame->OFText->GetValue(), output);
    EXPECT_TRUE(frame->GetConvButton()->IsEnabled());
    EXPECT_EQ(saveSeen.message, L"保存するファイル");
    // Every format, in the formats table's order, each by its name and its own extension.
    const std::map<sorvane::OutputFormat, const wchar_t*> typeLabels = {
        {sorvane::OutputFormat::Wav, L"WAV ファイル (*.wav)|*.wav"},   {sorvane::OutputFormat::Flac, L"FLAC ファイル (*.flac)|*.flac"},
        {sorvane::OutputFormat::Alac, L"Apple Lossless ファイル (*.m4a)|*.m4a"}, {sorvane::OutputFormat::Aac, L"AAC ファイル (*.m4a)|*.m4a"},
        {sorvane::OutputFormat::Mp3, L"MP3 ファイル (*.mp3)|*.mp3"},   {sorvane::OutputFormat::Opus, L"Opus ファイル (*.opus)|*.opus"}};
    wxArrayString types;
    for (const sorvane::OutputFormatInfo& format : sorvane::outputFormats()) {
        const auto label = typeLabels.find(format.format);
        // A format added to the table without a label above stops the test here with its name,
        // before the end iterator is dereferenced on the next line.
        ASSERT_NE(label, typeLabels.end()) << "no file type written here for " << format.name;
        types.push_back(label->second);
    }
    // Each entry already contains a '|' between label and pattern. The escape character 0 switches
    // off wxJoin's default escaping, which would put a backslash before those inner bars and so
    // spoil the comparison.
    EXPECT_EQ(saveSeen.wildcard, wxJoin(types, '|', 0));
    EXPECT_EQ(saveSeen.style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // The proposal is the input's name without folder or extension: "song.OMA" gives "song", and
    // the extension is left to the file type.
    EXPECT_EQ(saveSeen.proposedName, L"song");
}

TEST(MainWindow, OutputAloneLeavesConvertDisabledAndProposesNoName)
{
    TempDir dir;
    FramePtr frame = makeFrame();
    SeenFileDialog saveSeen;

    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE),
                  ChooseFile(wxString::FromUTF8((dir / "x.wav").string()), &saveSeen).Describe("save dialog"));

    // With no input chosen there is no name to derive a proposal from, yet the dialog still opens
    // and its answer is accepted.
    EXPECT_EQ(saveSeen.proposedName, wxString());
    EXPECT_FALSE(frame->OFText->IsEmpty());
    EXPECT_FALSE(frame->GetConvButton()->IsEnabled());
}

// The save dialog offers every format; the file type chosen decides the
// file: its extension replaces another audio format's, or is added.
TEST(MainWindow, SaveDialogsFileTypeDecidesTheFormatAndTheExtension)
{
    TempDir dir;
    FramePtr frame = makeFrame();
    using sorvane::OutputFormat;
    // The name given in the dialog, the file type selected there, and the file name the window
    // must end up with.
    struct Case {
        const char* name;
        OutputFormat fileType;
        const char* written;
    };
    // "song.mp3" saved as ALAC loses its audio extension and becomes "song.m4a", while ".v1" is
    // not an audio extension, so "song.v1" grows to "song.v1.mp3". AAC and ALAC share .m4a: there
    // the name stays as it is, and the format can come only from the file type.
    const Case cases[] = {
        {"song.flac", OutputFormat::Wav, "song.wav"},  {"song.wav", OutputFormat::Flac, "song.flac"},
        {"song", OutputFormat::Flac, "song.flac"},     {"song", OutputFormat::Wav, "song.wav"},
        {"song.m4a", OutputFormat::Aac, "song.m4a"},   {"song.m4a", OutputFormat::Alac, "song.m4a"},
        {"song.mp3", OutputFormat::Alac, "song.m4a"},  {"song.ogg", OutputFormat::Opus, "song.opus"},
        {"song.v1", OutputFormat::Mp3, "song.v1.mp3"},
    };
    // All cases share one frame, so each dialog must open on the type the case before it chose.
    // Reordering the cases is fine, because the expectation is carried along in this variable.
    OutputFormat typeBefore = OutputFormat::Wav;  // the first time
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + std::string(sorvane::infoOf(c.fileType).name));
        SeenFileDialog seen;
        wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE),
                      ChooseFile(wxString::FromUTF8((dir / c.name).string()), &seen).WithFileType(c.fileType).Describe("save dialog"));
        EXPECT_EQ(seen.filterIndex, FileTypeOf(typeBefore)) << "the dialog opens on the type chosen last";
        EXPECT_EQ(frame->OFText->GetValue().utf8_string(), (dir / c.written).string());
        EXPECT_EQ(frame->GetOutputFormat(), c.fileType);
        typeBefore = c.fileType;
    }
}

#ifdef __WXGTK__
// Choosing a type in GTK's dialog changes the name in its field at once, as
// GTK's own applications do.
TEST(MainWindow, SaveDialogsNameFollowsTheTypeChosen)
{
    TempDir dir;
    using sorvane::OutputFormat;
    // The name put in the dialog's field, the type then selected, and the name the field must show
    // afterwards.
    struct Case {
        const char* typed;
        OutputFormat fileType;
        const char* shown;
    };
    // "take 2.v1" keeps its unknown ending and gains ".flac", and an empty name stays empty
    // instead of turning into a bare extension. "track.opus" is switched to WAV, the type the
    // dialog was built with, and must still become "track.wav".
    const Case cases[] = {
        {"track.wav", OutputFormat::Flac, "track.flac"},     {"track", OutputFormat::Mp3, "track.mp3"},
        {"track.flac", OutputFormat::Alac, "track.m4a"},     {"track.m4a", OutputFormat::Aac, "track.m4a"},
        {"track.mp3", OutputFormat::Opus, "track.opus"},     {"track.opus", OutputFormat::Wav, "track.wav"},
        {"take 2.v1", OutputFormat::Flac, "take 2.v1.flac"}, {"", OutputFormat::Flac, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " as " + std::string(sorvane::infoOf(c.fileType).name));
        // A fresh dialog for each case, so that no name or type carries over from the one before.
        SaveDialog dialog(nullptr, wxString::FromUTF8(dir.path().string()), L"track", sorvane::OutputFormat::Wav);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.GetHandle());
        // The name goes in before the type is selected, because selecting the type is what has to
        // change it.
        gtk_file_chooser_set_current_name(chooser, c.typed);
        dialog.SetFilterIndex(FileTypeOf(c.fileType));
        Yield();
        // GTK returns a newly allocated string, which is freed with g_free() once it has been
        // compared.
        gchar* shown = gtk_file_chooser_get_current_name(chooser);
        EXPECT_STREQ(shown, c.shown);
        g_free(shown);
    }
}
#endif

// A name typed with another format's extension after the type was chosen is
// changed when saved; where that name is another file's, the window asks first,
// by that name (GTK's own question was about the name typed).
TEST(MainWindow, ReplacingTheFileTheTypeNamesIsAskedFirst)
{
    TempDir dir;
    // The file in the way is song.flac, while the name given below is song.wav, which does not
    // exist. A question can therefore come only from the name after its extension is changed.
    testsupport::writeFile(dir / "song.flac", {'k', 'e', 'e', 'p'});
    FramePtr frame = makeFrame();
    const wxString given = wxString::FromUTF8((dir / "song.wav").string());
    wxString asked;
    // Sets a known path and format first, so that the refusal below has an earlier choice to keep.
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile(given).WithFileType(sorvane::OutputFormat::Wav).Describe("save as WAV"));
    // Two dialogs are expected in this order: the file dialog, then the question. Setting the type
    // before the name leaves "song.wav" standing under the FLAC type, so the window itself has to
    // turn it into "song.flac", finds that file and asks. The answer No must leave both path and
    // format untouched.
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile(given).WithFileTypeBeforeTheName(sorvane::OutputFormat::Flac).Describe("save as FLAC"),
                  AnswerMessage(wxID_NO, &asked));
    EXPECT_TRUE(asked.Contains(L"song.flac")) << asked;
    EXPECT_EQ(frame->OFText->GetValue(), given) << "kept as it was";
    EXPECT_EQ(frame->GetOutputFormat(), sorvane::OutputFormat::Wav);
    // The same choice answered with Yes: now the path and the format change together.
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile(given).WithFileTypeBeforeTheName(sorvane::OutputFormat::Flac).Describe("save as FLAC"),
                  AnswerMessage(wxID_YES));
    EXPECT_EQ(frame->OFText->GetValue().utf8_string(), (dir / "song.flac").string());
    EXPECT_EQ(frame->GetOutputFormat(), sorvane::OutputFormat::Flac);
}

TEST(MainWindow, SaveDialogProposesTheInputNameUpToItsFirstDot)
{
    struct Case {
        const char* inputName;
        const wchar_t* proposed;
    };
    // The cut is at the first dot, not the last: "track.01.OMA" gives "track", not "track.01". In
    // ".hidden.OMA" the first dot is the first character, so nothing is left to propose; a name
    // without a dot is used whole.
    const Case cases[] = {
        {"track.01.OMA", L"track"},
        {"nodot", L"nodot"},
        {".hidden.OMA", L""},
        {"曲.OMA", L"曲"},
    };
    TempDir dir;
    // One frame serves all cases, so each new input must replace the earlier base name, even when
    // the new one is empty.
    FramePtr frame = makeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputName);
        SeenFileDialog saveSeen;
        wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile(touch(dir, c.inputName)).Describe("open"));
        // Cancelling is enough to see the proposal, and it leaves no chosen output behind that
        // could affect the next case.
        wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE),
                      ChooseFile::Cancel(&saveSeen).Describe("save dialog, to see its proposal"));
        EXPECT_EQ(frame->GetBaseName(), c.proposed);
        EXPECT_EQ(saveSeen.proposedName, c.proposed);
    }
}

TEST(MainWindow, CancelKeepsEarlierChoicesAndNewInputKeepsOutput)
{
    TempDir dir;
    const wxString first = touch(dir, "first.OMA");
    const wxString second = touch(dir, "second.OMA");
    const wxString output = wxString::FromUTF8((dir / "out.wav").string());
    FramePtr frame = makeFrame();
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile(first).Describe("open"));
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile(output).Describe("save"));
    // The rest of the test is about keeping this state, so it stops here if the state was not
    // reached.
    ASSERT_TRUE(frame->GetConvButton()->IsEnabled());

    // A cancelled dialog must change nothing: not the two paths, nor the base name derived from
    // the input, nor the enabled button.
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile::Cancel().Describe("open, cancelled"));
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile::Cancel().Describe("save, cancelled"));
    EXPECT_EQ(frame->IFText->GetValue(), first);
    EXPECT_EQ(frame->OFText->GetValue(), output);
    EXPECT_EQ(frame->GetBaseName(), L"first");
    EXPECT_TRUE(frame->GetConvButton()->IsEnabled());

    // A new input replaces the path and the base name, but the output is not renamed after it:
    // out.wav stays, and convert stays enabled.
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile(second).Describe("open, new input"));
    EXPECT_EQ(frame->IFText->GetValue(), second);
    EXPECT_EQ(frame->OFText->GetValue(), output);
    EXPECT_EQ(frame->GetBaseName(), L"second");
    EXPECT_TRUE(frame->GetConvButton()->IsEnabled());
}

TEST(MainWindow, LongPathShowsItsFileName)
{
    TempDir dir;
    // Both folder levels must exist before the input file is created in the lower one.
    std::filesystem::create_directories(dir / "a-folder-with-a-rather-long-name/and-another-one-below-it");
    const wxString input = touch(dir, "a-folder-with-a-rather-long-name/and-another-one-below-it/recording.OMA");
    FramePtr frame = makeFrame();
    // Shown and given time to lay itself out, because hit testing below depends on the field's
    // real size and scroll position.
    frame->Show();
    Yield();

    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile(input).Describe("open"));
    Yield();

    // Which characters of the path are under the field's left and right edges.
    const wxSize size = frame->IFText->GetClientSize();
    // Starting at -1 means that a HitTest that sets no position fails both checks instead of
    // passing by chance.
    long atLeft = -1, atRight = -1;
    // Four pixels in from the edge and at half height, so the point falls on the text rather than
    // on the border.
    frame->IFText->HitTest(wxPoint(4, size.y / 2), &atLeft);
    frame->IFText->HitTest(wxPoint(size.x - 4, size.y / 2), &atRight);
    // One position of slack, as the point near the right edge may hit the last character rather
    // than the place after it.
    EXPECT_GE(atRight, frame->IFText->GetLastPosition() - 1) << "the end of the path is hidden";
    // The path is far longer than the field is wide; the first folder's name below the temporary
    // one has 32 characters by itself. A left edge beyond position 20 shows that the text was
    // scrolled to its end.
    EXPECT_GT(atLeft, 20) << "the field shows the beginning of the path";
}

TEST(MainWindow, OpenDialogNoteNamesEveryCodecThatIsRead)
{
    FramePtr frame = makeFrame();
    // The note is created as a child of the frame, which deletes it along with itself.
    wxWindow* note = CreateReadableFilesNote(frame.get());
    // The text is read from the note's single child, so the count is asserted before front() is
    // called on the list.
    ASSERT_EQ(note->GetChildren().size(), 1u);
    const wxString text = note->GetChildren().front()->GetLabel();
    for (const wchar_t* codec : {L"OMA", L"リニア PCM", L"ATRAC3", L"ATRAC3plus", L"MP3"})
        EXPECT_TRUE(text.Contains(codec)) << codec;
    // Narrow enough to sit under the file list.
    EXPECT_LT(note->GetBestSize().x, 600);
}

#ifdef __WXGTK__
// GTK matches a filter's patterns with case: the pattern the open dialog is
// given must find "track.oma" as GTK's own filter sees it, and the .aa3 and
// .omg files of older software.
TEST(MainWindow, OpenDialogFilterFindsOmaFilesInAnyCase)
{
    wxArrayString labels, patterns;
    // The return value is the number of label and pattern pairs. Asserting one pair makes index 0
    // valid in both arrays.
    ASSERT_EQ(wxParseCommonDialogsFilter(OmaWildcard(), labels, patterns), 1);
    EXPECT_EQ(labels[0], L"OMA ファイル (*.OMA)");
    // A new filter starts with a floating reference. Sinking it makes this test the owner, so the
    // g_object_unref() at the end releases it.
    GtkFileFilter* filter = GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new()));
    // One file type may list several patterns separated by semicolons; GTK wants them added one by
    // one.
    for (const wxString& pattern : wxSplit(patterns[0], ';'))
        gtk_file_filter_add_pattern(filter, pattern.utf8_str());  // as the toolkit adds them
    // Asks GTK's own matcher about a name without opening a dialog. The contains flag tells GTK
    // which fields of the info are filled in; name patterns need the display name.
    auto shows = [filter](const char* name) {
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        return gtk_file_filter_filter(filter, &info) != FALSE;
    };
    for (const char* name : {"track.OMA", "track.oma", "Track.Oma", "録音.oMa", "old.aa3", "old.AA3", "old.omg", "old.OMG"})
        EXPECT_TRUE(shows(name)) << name;
    // These guard against patterns that are too wide: "track.omax" and "old.aa3x" go on after the
    // extension, and "oma" has no dot before it.
    for (const char* name : {"track.wav", "track.omax", "oma", "old.aa3x"})
        EXPECT_FALSE(shows(name)) << name;
    g_object_unref(filter);
}
#endif

TEST(MainWindow, FileDialogsOpenWhereTheLastFileWasTakenFromEvenInANewWindow)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "music");
    std::filesystem::create_directory(dir / "converted");
    const wxString input = touch(dir, "music/a.OMA");
    const wxString output = wxString::FromUTF8((dir / "converted" / "a.wav").string());
    {
        // The inner scope ends the first frame before the second is built, so the folders and the
        // file type can reach the new window only through what was stored outside the frame.
        FramePtr frame = makeFrame();
        wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile(input).Describe("open"));
        wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile(output).WithFileType(sorvane::OutputFormat::Mp3).Describe("save"));
    }
    // The next run of the program: a new window, the settings as they were left.
    FramePtr frame = makeFrame();
    SeenFileDialog openSeen, saveSeen;
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile::Cancel(&openSeen).Describe("open"));
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile::Cancel(&saveSeen).Describe("save"));
    // Input and output lie in different folders, which shows that each dialog remembers its own.
    EXPECT_EQ(openSeen.directory, wxString::FromUTF8((dir / "music").string()));
    EXPECT_EQ(saveSeen.directory, wxString::FromUTF8((dir / "converted").string()));
    EXPECT_EQ(saveSeen.filterIndex, FileTypeOf(sorvane::OutputFormat::Mp3)) << "the file type chosen last";
}

// A new user's open dialog opens at home (never GTK's Recent view, where no
// file can be chosen by a typed path), and the save dialog beside the source.
TEST(MainWindow, ANewUsersDialogsOpenAtHomeAndTheSaveDialogBesideTheSource)
{
    TempDir dir;
    // Home and the source's folder are kept apart, so the two expectations at the end cannot be
    // met by the same folder.
    std::filesystem::create_directory(dir / "home");
    std::filesystem::create_directory(dir / "music");
    const wxString input = touch(dir, "music/a.OMA");
    const char* homeBefore = std::getenv("HOME");
    // Copied before HOME is changed, since setenv() may invalidate the pointer that getenv()
    // returned.
    const std::string keptHome = homeBefore ? homeBefore : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
    // Built after HOME has been redirected, so that whatever the window reads of it is the
    // temporary home.
    FramePtr frame = makeFrame();
    SeenFileDialog openSeen, saveSeen;
    // Cancelled, so this dialog leaves no chosen folder behind for the save dialog to start from.
    wxTEST_DIALOG(PressButton(frame.get(), ID_INPUT_BROWSE), ChooseFile::Cancel(&openSeen).Describe("open"));
    // The source taken as a dropped file is: no folder remembered for the save dialog.
    frame->TakeDroppedFiles(wxArrayString(1, input));
    wxTEST_DIALOG(PressButton(frame.get(), ID_OUTPUT_BROWSE), ChooseFile::Cancel(&saveSeen).Describe("save"));
    ::setenv("HOME", keptHome.c_str(), 1);
    // HOME has been put back before these checks; the folders shown were recorded while the
    // dialogs were open.
    EXPECT_EQ(openSeen.folderShown, wxString::FromUTF8((dir / "home").string()));
    EXPECT_EQ(saveSeen.folderShown, wxString::FromUTF8((dir / "music").string())) << "not the folder Sorvane was started from";
}
