#include "main_frame.h"

#include <algorithm>

#include <wx/config.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/filedlg.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accessible.h"
#include "app.h"
#include "translate.h"
#include "batch_win.h"
#include "conv_to_wav_text.h"
#include "conv_settings_win.h"
#include "conv_win.h"
#include "dialog_folder.h"
#include "format_choice.h"
#include "save_dialog.h"
#include "version_win.h"

#ifdef __WXMSW__
#include <wx/msw/private.h>  // wxGetInstance
#else
#include <wx/imagpng.h>

#include "window_icon_data.h"
#endif

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_BUTTON(ID_INPUT_BROWSE, MainFrame::IFBtn)
    EVT_BUTTON(ID_OUTPUT_BROWSE, MainFrame::OFBtn)
    EVT_BUTTON(ID_CONVERT, MainFrame::ConvBtn)
    EVT_MENU(ID_ABOUT, MainFrame::CreateVerWin)
    EVT_MENU(ID_BATCH, MainFrame::BatchBtn)
    EVT_MENU(ID_OPEN, MainFrame::IFBtn)
    EVT_MENU(ID_SETTINGS, MainFrame::SettingsEvt)
    EVT_MENU(wxID_EXIT, MainFrame::QuitEvt)
wxEND_EVENT_TABLE()


namespace {

// Files dragged from a file manager onto the main window.
class DropTarget : public wxFileDropTarget {
public:
    explicit DropTarget(MainFrame* frame) : frame_(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override
    {
        // After the drop has finished: the batch window is modal.
        frame_->CallAfter([frame = frame_, paths] { frame->TakeDroppedFiles(paths); });
        return true;
    }

private:
    MainFrame* frame_;
};

constexpr long kPathFieldStyle = wxTE_READONLY | wxTE_RIGHT;
// Sizes in device-independent pixels: the same layout at every display scale.
const wxSize kPathFieldSize(150, -1);
const wxSize kBrowseButtonSize(50, -1);

// A path longer than its field should show its end, the file name. GTK shows
// the beginning of a read-only field's text unless the cursor is moved.
// The program's icon in every size it is drawn in, for the title bar and the task switcher.
wxIconBundle ProgramIcons()
{
#ifdef __WXMSW__
    // Windows keeps the icon, in every size, in the executable's resources.
    return wxIconBundle(L"aaaa_sorvane", wxGetInstance());
#else
    // The toolkit decodes PNG only once its handler is registered.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxIconBundle icons;
    for (const EmbeddedFile& png : kWindowIconPng_list) {
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap::NewFromPNGData(png.data, png.size));
        icons.AddIcon(icon);
    }
    return icons;
#endif
}

// A 参照 button of the fixed size, or wider where its label would not fit
// (longer words than Japanese).
wxButton* BrowseButton(wxWindow* parent, wxWindowID id)
{
    const wxSize fixed = parent->FromDIP(kBrowseButtonSize);
    wxButton* button = new wxButton(parent, id, translate("参照"), wxPoint(-1, -1), fixed);
    const int padding = parent->FromDIP(16);  // what the toolkits draw around a label
    if (button->GetTextExtent(button->GetLabel()).x + padding > fixed.x)
        button->SetMinSize(wxSize(std::max(fixed.x, button->GetBestSize().x), fixed.y));
    return button;
}

void ShowPath(wxTextCtrl* field, const wxString& path)
{
    field->SetValue(path);
    field->SetInsertionPointEnd();
}

}  // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, L"OMA(PCM)->WAV", wxPoint(-1, -1), wxSize(200, 200),  // fitted below
              wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX)
{
    BaseName = wxEmptyString;
    ChosenType = SaveDialog::RememberedType();
    SetIcons(ProgramIcons());
    SetBackgroundColour(wxColour("#FFFFFF"));
    SetForegroundColour(wxColour("#202020"));

    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);

    // Each field is named by the label above it, and its 参照 button says which field it fills.
    wxStaticText* inputLabel = new wxStaticText(this, wxID_ANY, MnemonicWhenTranslated(translate("変換元(OMA)"), 'S'));
    column->Add(inputLabel, 0, 0, 0);
    wxBoxSizer* inputRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(inputRow, 0, wxBOTTOM, FromDIP(5));
    IFText = new wxTextCtrl(this, ID_INPUT_PATH, wxEmptyString, wxPoint(-1, -1), FromDIP(kPathFieldSize),
                            kPathFieldStyle);
    LabelControl(inputLabel, IFText);
    inputRow->Add(IFText, 0, 0, 0);
    wxButton* inputBrowse = BrowseButton(this, ID_INPUT_BROWSE);
    DescribeControl(inputBrowse, WithoutMnemonic(inputLabel->GetLabel()));
    inputRow->Add(inputBrowse, 0, 0, 0);

    wxStaticText* outputLabel = new wxStaticText(this, wxID_ANY, MnemonicWhenTranslated(translate("保存先(wav)"), 'D'));
    column->Add(outputLabel, 0, 0, 0);
    wxBoxSizer* outputRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(outputRow, 0, wxBOTTOM, FromDIP(5));
    OFText = new wxTextCtrl(this, ID_OUTPUT_PATH, wxEmptyString, wxPoint(-1, -1), FromDIP(kPathFieldSize),
                            kPathFieldStyle);
    LabelControl(outputLabel, OFText);
    outputRow->Add(OFText, 0, 0, 0);
    wxButton* outputBrowse = BrowseButton(this, ID_OUTPUT_BROWSE);
    DescribeControl(outputBrowse, WithoutMnemonic(outputLabel->GetLabel()));
    outputRow->Add(outputBrowse, 0, 0, 0);

    ConvButton = new wxButton(this, ID_CONVERT, MnemonicWhenTranslated(translate("変換"), 'C'));
    ConvButton->Disable();
    column->Add(ConvButton, 0, wxALIGN_CENTRE | wxTOP | wxBOTTOM, FromDIP(5));

    wxMenuBar* menuBar = new wxMenuBar();
    wxMenu* fileMenu = new wxMenu();
    menuBar->Append(fileMenu, translate("ファイル(&F)"));
    // The usual keys: Ctrl+O opens as 参照 does, Ctrl+Q quits. まとめて変換 stays
    // first, where it has always been.
    fileMenu->Append(ID_BATCH, translate("まとめて変換(&B)…") + L"\tCtrl+B");
    fileMenu->Append(ID_OPEN, translate("開く(&O)…") + L"\tCtrl+O");
    fileMenu->Append(ID_SETTINGS, translate("変換の設定(&S)…"));
    fileMenu->AppendSeparator();
    fileMenu->Append(wxID_EXIT, translate("終了(&Q)") + L"\tCtrl+Q");
    wxMenu* infoMenu = new wxMenu();
    menuBar->Append(infoMenu, translate("情報"));
    infoMenu->Append(ID_ABOUT, translate("バージョン情報"), wxEmptyString, wxITEM_NORMAL);
    SetMenuBar(menuBar);

    FinishAccessibleNames(this);
    column->Fit(this);
    SetDropTarget(new DropTarget(this));
}

wxWindow* CreateReadableFilesNote(wxWindow* parent)
{
    wxPanel* panel = new wxPanel(parent);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(panel, wxID_ANY, translate("変換できるファイル: OMA（リニア PCM・ATRAC3・ATRAC3plus・MP3）")), 0,
             wxALL, panel->FromDIP(5));
    panel->SetSizerAndFit(row);
    return panel;
}

wxString OmaWildcard()
{
    // Older software named the same files .aa3 and .omg.
#ifdef __WXGTK__
    // GTK matches a pattern with case, and "track.oma" would not show.
    return translate("OMA ファイル (*.OMA)") + L"|*.[oO][mM][aA];*.[aA][aA]3;*.[oO][mM][gG]";
#else
    return translate("OMA ファイル (*.OMA)") + L"|*.OMA;*.AA3;*.OMG";  // the system's dialog ignores case
#endif
}

namespace {

// The folders the file dialogs last took a file from, kept between runs in
// the toolkit's configuration storage.
const wxString kInputFolderKey = L"/Folders/Input";
const wxString kOutputFolderKey = L"/Folders/Output";

wxString RememberedFolder(const wxString& key) { return wxConfigBase::Get()->Read(key, wxString()); }

void RememberFolder(const wxString& key, const wxString& folder)
{
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(key, folder);
    config->Flush();
}

}  // namespace

wxString MainFrame::SourceFolder() const
{
    return IFText->IsEmpty() ? wxString() : wxFileName(IFText->GetValue()).GetPath();
}

void MainFrame::IFBtn(wxCommandEvent&)
{
    // Where the last file was taken from, else the folder of the one shown.
    wxFileDialog dialog(this, translate("変換するファイル"), FolderToOpenIn({RememberedFolder(kInputFolderKey), SourceFolder()}),
                        wxEmptyString, OmaWildcard(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    dialog.SetExtraControlCreator(CreateReadableFilesNote);
    if (dialog.ShowModal() == wxID_OK) {
        TakeInput(dialog.GetPath());
        // The folder of the file taken, however it was chosen: clicked, or typed (Ctrl+L)
        // while the dialog showed another folder.
        RememberFolder(kInputFolderKey, wxFileName(dialog.GetPath()).GetPath());
    }
    InputCheck();
}

void MainFrame::TakeInput(const wxString& path)
{
    ShowPath(IFText, path);
    // "track.01.OMA" proposes "track"; a name without a dot is kept whole.
    BaseName = wxFileName(path).GetFullName().BeforeFirst('.');
}

void MainFrame::QuitEvt(wxCommandEvent&) { Close(); }

void MainFrame::TakeDroppedFiles(const wxArrayString& paths)
{
    if (paths.size() == 1 && wxFileName::FileExists(paths[0])) {
        TakeInput(paths[0]);
        InputCheck();
        return;
    }
    BatchWin batch(this, paths);
    batch.ShowModal();
}

sorvane::OutputFormat MainFrame::GetOutputFormat() const
{
    // The type chosen in the save dialog where the name agrees (.m4a is Apple
    // Lossless or AAC); else what the extension says, or the type chosen for a name without one.
    const std::filesystem::path output = NativePath(OFText->GetValue());
    if (sorvane::nameFits(output, ChosenType))
        return ChosenType;
    return sorvane::formatNamedBy(output).value_or(ChosenType);
}

void MainFrame::OFBtn(wxCommandEvent&)
{
    // Where the last file was saved, else beside the source, never the folder Sorvane was started from.
    SaveDialog dialog(this, FolderToOpenIn({RememberedFolder(kOutputFolderKey), SourceFolder()}), BaseName, ChosenType);
    if (dialog.ShowModal() == wxID_OK) {
        const std::filesystem::path given = NativePath(dialog.GetPath());
        const std::filesystem::path output = dialog.PathToWrite();
        // The dialog asked about the name given; a name the type changed is asked about here.
        std::error_code error;
        const bool replaces = output != given && std::filesystem::exists(std::filesystem::symlink_status(output, error));
        if (!replaces || wxMessageDialog(this, translate("%s はすでにあります。置き換えますか？", {FromNative(output.filename())}),
                                         translate("保存するファイル"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION)
                                 .ShowModal() == wxID_YES) {
            ChosenType = dialog.ChosenFormat();
            SaveDialog::RememberType(ChosenType);
            ShowPath(OFText, FromNative(output));
            ConfirmedInput = IFText->GetValue();
            ConfirmedOutput = OFText->GetValue();
            RememberFolder(kOutputFolderKey, wxFileName(dialog.GetPath()).GetPath());
        }
    }
    InputCheck();
}

void MainFrame::ConvBtn(wxCommandEvent&)
{
    // The destination stays when another source is chosen: the file there,
    // written from the earlier one, is replaced only when the person says so.
    const std::filesystem::path output = NativePath(OFText->GetValue());
    std::error_code error;
    const bool confirmed = ConfirmedInput == IFText->GetValue() && ConfirmedOutput == OFText->GetValue();
    if (!confirmed && std::filesystem::exists(std::filesystem::symlink_status(output, error))) {
        wxMessageDialog question(this, translate("%s はすでにあります。置き換えますか？", {FromNative(output.filename())}),
                                 translate("保存するファイル"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        if (question.ShowModal() != wxID_YES)
            return;
    }
    ConfirmedInput = IFText->GetValue();
    ConfirmedOutput = OFText->GetValue();
    ConvWin dialog(this, IFText->GetValue(), OFText->GetValue(), GetOutputFormat(), RememberedOneFileChoices());
    dialog.ShowModal();
}

void MainFrame::SettingsEvt(wxCommandEvent&)
{
    ConvSettingsWin dialog(this);
    dialog.ShowModal();
}

void MainFrame::BatchBtn(wxCommandEvent&)
{
    BatchWin batch(this);
    batch.ShowModal();
}

void MainFrame::CreateVerWin(wxCommandEvent&)
{
    VersionWin dialog(this, APP_NAME, VERSION_NUMBER, COPYRIGHT_STR);
    dialog.ShowModal();
}

void MainFrame::InputCheck()
{
    const wxString input = IFText->GetValue();
    const wxString output = OFText->GetValue();
    ConvButton->Enable(!input.empty() && !output.empty());
}
