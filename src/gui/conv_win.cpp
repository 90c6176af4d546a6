#include "conv_win.h"

#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "accessible.h"
#include "conv_to_wav_text.h"
#include "format_choice.h"
#include "line_breaking.h"
#include "open_folder.h"
#include "platform/platform_file.h"
#include "texts/result_texts.h"
#include "translate.h"


namespace {

const wxSize kMessageSize(200, 50);
constexpr int kGaugeRange = 1000;
constexpr int ID_CONV_OPEN_FOLDER = 300;

}  // namespace

wxBEGIN_EVENT_TABLE(ConvWin, wxDialog)
    EVT_CLOSE(ConvWin::CloseEvt)
    EVT_IDLE(ConvWin::ConvFunc)
    EVT_BUTTON(wxID_CANCEL, ConvWin::CancelEvt)
    EVT_BUTTON(ID_CONV_OPEN_FOLDER, ConvWin::OpenFolderEvt)
wxEND_EVENT_TABLE()

ConvWin::ConvWin(wxWindow* parent, const wxString& inputPath, const wxString& outputPath)
    : ConvWin(parent, inputPath, outputPath, sorvane::outputFormatOf(NativePath(outputPath)))
{
}

ConvWin::ConvWin(wxWindow* parent, const wxString& inputPath, const wxString& outputPath, sorvane::OutputFormat outputFormat,
                 const OneFileChoices& oneFileChoices)
    : wxDialog(parent, wxID_ANY, translate("変換中"), wxPoint(-1, -1), wxSize(-1, -1), wxDEFAULT_DIALOG_STYLE),
      input(NativePath(inputPath)), output(NativePath(outputPath)), format(outputFormat), choices(oneFileChoices)
{
    SetForegroundColour(wxColour("#202020"));

    // The platform's usual margin round the dialog's contents.
    wxBoxSizer* frame = new wxBoxSizer(wxVERTICAL);
    SetSizer(frame);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    frame->Add(column, wxSizerFlags().DoubleBorder(wxLEFT | wxRIGHT | wxTOP));

    // The message in an area of its own size, which scrolls should a reason
    // ever be longer than the screen is high.
    MsgArea = new wxScrolledWindow(this, wxID_ANY, wxPoint(-1, -1), FromDIP(kMessageSize), wxVSCROLL);
    MsgArea->SetBackgroundColour(wxColour("#FFFFFF"));
    column->Add(MsgArea, 0, wxBOTTOM, FromDIP(10));
    MsgText = new NoteText(MsgArea, wxID_ANY, translate("変換中"), wxPoint(0, 0), FromDIP(kMessageSize), 0);
    MsgText->SetBackgroundColour(wxColour("#FFFFFF"));

    // While converting: the gauge and キャンセル; then OK alone in their place,
    // so the dialog keeps its size and ends as it always looked.
    ProgressRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(ProgressRow, 0, wxEXPAND | wxBOTTOM, FromDIP(10));
    // Narrow enough for the row to keep within the message's width.
    Gauge = new wxGauge(this, wxID_ANY, kGaugeRange, wxDefaultPosition, FromDIP(wxSize(60, -1)));
    ProgressRow->Add(Gauge, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, FromDIP(5));
    LabelControl(MsgText, Gauge);  // "変換中"
    Progress.emplace(Gauge);
    CancelButton = new wxButton(this, wxID_CANCEL, translate("キャンセル"));
    ProgressRow->Add(CancelButton, 0, wxALIGN_CENTRE_VERTICAL);
    ResultRow = new wxBoxSizer(wxHORIZONTAL);
    column->Add(ResultRow, 0, wxALIGN_CENTRE | wxBOTTOM, FromDIP(10));
    OpenFolderButton = new wxButton(this, ID_CONV_OPEN_FOLDER, translate("フォルダーを開く"));
    ResultRow->Add(OpenFolderButton, 0, wxRIGHT, FromDIP(5));
    OkButton = new wxButton(this, wxID_OK, wxEmptyString);
    ResultRow->Add(OkButton, 0);

    column->Hide(ResultRow);
    FinishAccessibleNames(this);
    frame->Fit(this);
}

ConvWin::~ConvWin()
{
    // Closed before the result (the program ending): stop and wait, so the
    // worker never outlives the paths and flags it uses.
    cancelRequested = true;
    if (worker.joinable())
        worker.join();
}

void ConvWin::ConvFunc(wxIdleEvent&)
{
    if (state != State::Waiting)
        return;
    state = State::Converting;
    auto convert = [this] {
        sorvane::ConvOptions options;
        options.format = format;
        options.quality = choices.quality;
        // As chosen; else each file's loudness values, as for one file on the command line.
        options.gains = choices.gains.value_or(sorvane::defaultGains(format, false));
        options.gainsAsked = choices.gains.has_value();
        options.verify = choices.verify;
        options.cancel = &cancelRequested;
        options.encodingThreads = sorvane::encodingThreadsForOneFile();
        options.onProgress = [this](std::uint64_t done, std::uint64_t total) { Progress->Report(done, total); };
        // What a killed run left in the folder goes, before this one writes there.
        sorvane::platform::removeAbandonedTemporaryFiles(output.parent_path());
        const sorvane::ConvResult result = ConvToWav(input, output, options);
        CallAfter([this, result] { ShowResult(result); });
    };
    try {
        worker = sorvane::platform::startWorkerThread(convert);
    } catch (const std::system_error&) {
        convert();  // no thread to be had: the window waits, but the file is converted
    }
}

void ConvWin::ShowResult(const sorvane::ConvResult& result)
{
    if (worker.joinable())
        worker.join();  // it has done all it does
    state = State::Finished;
    GetSizer()->Hide(ProgressRow, true);
    GetSizer()->Show(ResultRow, true, true);
    // Only a file that was written has a folder worth opening.
    ResultRow->Show(OpenFolderButton, result.outcome == sorvane::ConvOutcome::Done);
    // OK takes the keys: Enter presses it, Escape closes the dialog as OK does.
    OkButton->SetDefault();
    OkButton->SetFocus();
    SetEscapeId(wxID_OK);
    // The dialog keeps its width; the longest result texts are wider than it,
    // so they are broken into lines rather than cut off. A reason on further
    // lines may need more height: the dialog grows downwards for it.
    wxString text = ResultText(result);
    // What was written: the file, and its format (".m4a" is Apple Lossless or AAC); and
    // why under another name, when another program made a file at the one asked for meanwhile.
    if (result.outcome == sorvane::ConvOutcome::Done) {
        if (!result.savedAs.empty())
            output = result.savedAs;
        text += '\n' + translate("%s に %s で保存しました", {FromNative(output.filename()), FormatName(format)});
    }
    // Broken to the message's own width: GTK would wrap a longer line once
    // more, into lines the height set here has no room for.
    const wxSize messageSize = FromDIP(kMessageSize);
    MsgText->SetLabel(BreakToWidth(MsgText, text, messageSize.x));
    // A screen reader reads the result with OK, which takes the focus now.
    DescribeControl(OkButton, text);
    // (The label control has already resized itself to its text; the layout
    // has not.) The dialog grows downwards for a longer reason, as far as the
    // screen allows; beyond that the message scrolls.
    const int neededHeight = std::max(MsgText->GetBestSize().y, messageSize.y);
    MsgText->SetSize(wxSize(messageSize.x, neededHeight));
    MsgArea->SetVirtualSize(messageSize.x, neededHeight);
    if (neededHeight > messageSize.y) {
        const int around = GetSize().y - MsgArea->GetSize().y;
        const int screenHeight = wxDisplay(this).GetClientArea().height;
        const int shownHeight = std::max(messageSize.y, std::min(neededHeight, screenHeight - around));
        int areaWidth = messageSize.x;
        if (shownHeight < neededHeight) {
            MsgArea->SetScrollRate(0, MsgText->GetCharHeight());
            areaWidth += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
        }
        MsgArea->SetMinSize(wxSize(areaWidth, shownHeight));
        GetSizer()->Fit(this);
    }
    Layout();
}

void ConvWin::OpenFolderEvt(wxCommandEvent&)
{
    ShowFolder(this, FromNative(output.parent_path()));
}

void ConvWin::CancelEvt(wxCommandEvent&)
{
    // The conversion ends soon after with its own result, 変換を中止しました.
    cancelRequested = true;
    CancelButton->Disable();
}

void ConvWin::CloseEvt(wxCloseEvent&)
{
    // Before the result is shown there is nothing to close to: the
    // conversion has not run yet, or is running (キャンセル stops it).
    if (state == State::Finished)
        EndModal(wxID_OK);
}
