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
    const std::vector<std::vector<std::string>> argumentSets = {
        {}, {"--help"}, {"-h"}, {"--version"}, {"/?"}, {"--no-such-option", "some file.OMA"},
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
