// Opening a folder on a desktop of the test's own (ctest gives each suite its
// XDG folders): with a file manager, it is started on the folder; without
// one, the call says so, for the window to tell the person.
#include "open_folder.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/stopwatch.h>

#include "fixtures.h"
#include "gui_test_support.h"

using testsupport::TempDir;

TEST(DesktopWithAFileManager, OpenFolderStartsItOnTheFolder)
{
    const char* log = std::getenv("SORVANE_FILE_MANAGER_LOG");
    if (!log)
        GTEST_SKIP() << "needs its own desktop: ctest's gui_file_manager";
    std::remove(log);
    TempDir dir;
    EXPECT_TRUE(OpenFolder(wxString::FromUTF8(dir.path().string())));
    std::string opened;
    wxStopWatch waited;
    while (opened.empty() && waited.Time() < 10000) {
        Yield();
        std::ifstream file(log);
        std::getline(file, opened);
    }
    EXPECT_EQ(opened, dir.path().string());
}

TEST(DesktopWithoutAFileManager, OpenFolderSaysItCannot)
{
    if (!std::getenv("SORVANE_NO_FILE_MANAGER"))
        GTEST_SKIP() << "needs its own desktop: ctest's gui_no_file_manager";
    TempDir dir;
    EXPECT_FALSE(OpenFolder(wxString::FromUTF8(dir.path().string())));
}
