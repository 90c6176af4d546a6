// The About dialog: its texts, its fixed size, and the ways it closes.
#include "version_win.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include "app.h"
#include "identity.h"
#include "gui_test_support.h"
#include "main_frame.h"

namespace {

// Exercises VersionWin both through the main frame's menu and directly. For the menu route,
// InspectAbout steps in when the dialog would go modal and copies what it finds into a SeenAbout,
// which the test checks afterwards. The other tests build the dialog themselves and measure or
// close it from the second callback of RunWhileModal. staticTexts keeps the order of the window's
// direct children and skips other controls, so the expected texts must be listed in that order.
std::vector<wxString> staticTexts(wxWindow* window)
{
    std::vector<wxString> labels;
    for (wxWindow* child : window->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            labels.push_back(text->GetLabel());
    return labels;
}

// Records what the About dialog shows when the program opens it, and closes it.
struct SeenAbout {
    std::vector<wxString> texts;
    wxString title;
    int id = 0;
    wxSize size;
};

// Naming itself as the second template argument makes Describe() return an InspectAbout, which
// wxTEST_DIALOG then takes as the expectation.
class InspectAbout : public wxExpectModalBase<VersionWin, InspectAbout> {
public:
    explicit InspectAbout(SeenAbout* seen) : seen_(seen) {}

protected:
    int OnInvoked(VersionWin* dlg) const override
    {
        seen_->texts = staticTexts(dlg);
        seen_->title = dlg->GetTitle();
        seen_->id = dlg->GetId();
        seen_->size = dlg->GetSize();
        // Becomes the result of the intercepted ShowModal(), so no one has to press a button.
        return wxID_OK;
    }

private:
    // Not owned: OnInvoked is const and writes its findings through this pointer, so the target
    // must outlive the expectation.
    SeenAbout* seen_;
};

}  // namespace

TEST(AboutDialog, MenuItemShowsNameVersionAndCopyrightEveryTime)
{
    MainFrame* frame = new MainFrame();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        // Fresh on each pass, so the second opening cannot pass on values left by the first.
        SeenAbout seen;
        wxCommandEvent menu(wxEVT_MENU, ID_ABOUT);
        wxTEST_DIALOG(frame->ProcessWindowEvent(menu), InspectAbout(&seen).Describe("About dialog"));
        EXPECT_EQ(seen.texts, (std::vector<wxString>{L"Sorvane", L"バージョン " + wxString(sorvane::kVersion),
                                                     L"FFmpeg・LAME (LGPL)\nOpus (BSD)", L"© 2026 The Sorvane Authors"}));
        EXPECT_EQ(seen.title, L"このアプリについて");
        EXPECT_EQ(seen.id, ID_VERSION_WIN);
        EXPECT_EQ(seen.size, wxSize(200, 200));
    }
    frame->Destroy();
}

TEST(AboutDialog, KeepsItsSizeAndCentresEachTextWhateverTheirLength)
{
    VersionWin dialog(nullptr, L"Sorvane", "0.1-a-much-longer-version-line",
                      L"© 2026 The Sorvane Authors, and a few more names besides");
    const long style = dialog.GetWindowStyleFlag();
    EXPECT_FALSE(style & (wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX));
    EXPECT_TRUE(style & wxFRAME_FLOAT_ON_PARENT);

    RunWhileModal([&] { dialog.ShowModal(); },
                  [&] {
                      EXPECT_EQ(dialog.GetSize(), wxSize(200, 200));
                      const int middle = dialog.GetClientSize().x / 2;
                      int previousBottom = 0;
                      for (wxWindow* child : dialog.GetChildren()) {
                          const wxRect rect = child->GetRect();
                          EXPECT_NEAR(rect.x + rect.width / 2, middle, 1) << child->GetLabel();
                          // GetBottom() is the last row inside the rectangle: a child at y 20 with
                          // height 16 gives 35, so the next must start at 36 or lower down. This
                          // also requires the children to be in top-to-bottom order.
                          EXPECT_GT(rect.y, previousBottom) << child->GetLabel();
                          previousBottom = rect.GetBottom();
                      }
                      dialog.EndModal(wxID_OK);
                      return true;
                  });
}

TEST(AboutDialog, ClosesByOkEscapeAndCloseRequest)
{
    struct Case {
        const char* name;
        std::function<void(VersionWin&)> close;
    };
    const Case cases[] = {
        {"click on OK", [](VersionWin& dialog) { ClickWithMouse(dialog.FindWindow(wxID_OK)); }},
        {"Escape", [](VersionWin& dialog) { PressEscape(&dialog); }},
        {"close request", [](VersionWin& dialog) { dialog.Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionWin dialog(nullptr, APP_NAME, VERSION_NUMBER, COPYRIGHT_STR);
        // Starts at a value other than wxID_OK, so the check below depends on what ShowModal()
        // returned.
        int result = 0;
        RunWhileModal([&] { result = dialog.ShowModal(); },
                      [&] {
                          c.close(dialog);
                          return true;
                      });
        EXPECT_FALSE(dialog.IsShown());
        EXPECT_EQ(result, wxID_OK);
    }
}
