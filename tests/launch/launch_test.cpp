// Starts the real program the way a user does, with and without arguments,
// finds its main window on the X display and closes it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Before Xlib, whose macros (None, Bool, Status) clash with its names.
#include <gtest/gtest.h>

#include "process.h"
#include "x_session.h"

using namespace testsupport;

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // generous: the test build runs under sanitizers

}  // namespace

TEST(Launch, ShowsTheMainWindowWhateverTheArgumentsAndClosesCleanly)
{
    // Names that are not there are passed over: the main window, as without any.
    const std::vector<std::vector<std::string>> argumentSets = {
        {}, {"-h"}, {"/?"}, {"--no-such-option", "some file.OMA"},
    };
    XSession display;
    ASSERT_NE(display.get(), nullptr) << "no X display";

    for (const auto& arguments : argumentSets) {
        std::string shown;
        for (const auto& argument : arguments)
            shown += " " + argument;
        SCOPED_TRACE("sorvane" + shown);

        Child child = start(SORVANE_EXE, arguments);
        ASSERT_GT(child.pid, 0);
        // Wait for the window, and for its icon, which GTK may set a moment after the title.
        std::optional<Window> window;
        bool hasIcon = false;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!hasIcon && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            window = display.findWindow(child.pid, "OMA(PCM)->WAV");
            if (window) {
                // What title bars and task switchers draw the program's icon from.
                const auto icon = display.property(*window, "_NET_WM_ICON", XA_CARDINAL);
                hasIcon = icon && !icon->empty();
            }
        }
        EXPECT_TRUE(window) << "no window titled OMA(PCM)->WAV appeared";
        EXPECT_TRUE(hasIcon) << "the window has no icon";
        if (window)
            display.requestClose(*window);
        else
            ::kill(child.pid, SIGTERM);

        const std::vector<std::string> printed = drainAll({child.out, child.err});
        const std::optional<int> status = waitForExit(child.pid, kPatience);
        ASSERT_TRUE(status) << "the program did not end after its window was closed";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_EQ(printed[0], "");
        EXPECT_EQ(printed[1], "");
    }
}

// --help and --version answer on the terminal, and no window opens; with no
// display at all too.
TEST(Launch, HelpAndVersionAreAnsweredOnTheTerminal)
{
    XSession display;
    ASSERT_NE(display.get(), nullptr) << "no X display";
    struct Case {
        std::string argument;
        std::string firstLine;
    };
    for (const Case& c : {Case{"--version", "Sorvane " SORVANE_VERSION}, Case{"--help", "使い方: sorvane [ファイルかフォルダー...]"}}) {
        SCOPED_TRACE(c.argument);
        // With no locale: the texts as written.
        Child child = start("/usr/bin/env", {"-u", "LANGUAGE", "-u", "LC_MESSAGES", "LC_ALL=C", "LANG=C", SORVANE_EXE, c.argument});
        const std::vector<std::string> printed = drainAll({child.out, child.err});
        const std::optional<int> status = waitForExit(child.pid, kPatience);
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_EQ(printed[0].substr(0, printed[0].find('\n')), c.firstLine);
        EXPECT_FALSE(display.findWindow(child.pid, "OMA(PCM)->WAV"));

        Child headless = start("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "LC_ALL=C", SORVANE_EXE, c.argument});
        const std::vector<std::string> said = drainAll({headless.out, headless.err});
        const std::optional<int> ended = waitForExit(headless.pid, kPatience);
        ASSERT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << said[1];
        EXPECT_EQ(said[0].substr(0, said[0].find('\n')), c.firstLine);
        EXPECT_EQ(said[1], "");
    }
}

// A folder given at start opens the batch window with its files.
TEST(Launch, AFolderGivenOpensTheBatchWindow)
{
    XSession display;
    ASSERT_NE(display.get(), nullptr) << "no X display";
    char folder[] = "/tmp/sorvane-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    Child child = start(SORVANE_EXE, {folder});
    std::optional<Window> batch;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!batch && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        batch = display.findWindow(child.pid, "まとめて変換");
    }
    EXPECT_TRUE(batch) << "no batch window";
    if (batch)
        display.requestClose(*batch);
    // Then the main window, as a person would.
    std::optional<Window> main;
    const auto mainDeadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < mainDeadline) {
        std::this_thread::sleep_for(100ms);
        main = display.findWindow(child.pid, "OMA(PCM)->WAV");
        if (main && !display.findWindow(child.pid, "まとめて変換"))
            break;
    }
    if (main)
        display.requestClose(*main);
    else
        ::kill(child.pid, SIGTERM);
    drainAll({child.out, child.err});
    const std::optional<int> status = waitForExit(child.pid, kPatience);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    ::rmdir(folder);
}
