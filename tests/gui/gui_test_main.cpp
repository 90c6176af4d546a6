// Runs the window tests inside a real GUI application object. A toolkit
// assert fails the running test instead of opening its modal report, and the
// toolkit's log windows are off.
#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <gtest/gtest.h>

namespace {

class TestApp : public wxApp {
public:
    // Settings go to a file of the test run's own, never the user's.
    bool OnInit() override
    {
        settings = wxFileName::CreateTempFileName("sorvane-settings");
        wxConfigBase::Set(new wxFileConfig("Sorvane", "", settings, "", wxCONFIG_USE_LOCAL_FILE));
        return true;
    }
    int OnExit() override
    {
        delete wxConfigBase::Set(nullptr);
        wxRemoveFile(settings);
        return wxApp::OnExit();
    }

    wxString settings;

    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override
    {
        ADD_FAILURE_AT(wxString(file).utf8_str(), line)
            << "toolkit assert in " << wxString(func).utf8_str() << ": " << wxString(cond).utf8_str()
            << " " << wxString(msg).utf8_str();
    }
};

// Each test starts with the settings of a first run: what one test chose in a
// window is not what the next one finds there.
class FreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (wxConfigBase* config = wxConfigBase::Get(false))
            config->DeleteAll();
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the toolkit: is there a display?\n");
        return 1;
    }
    wxLog::EnableLogging(false);
    if (!wxTheApp->CallOnInit())
        return 1;
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
