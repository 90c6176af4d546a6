// x_window: finds a top-level window by title on the X display, for scripts
// that drive a program they cannot reach otherwise (the Windows build under
// Wine).
//
//   x_window wait TITLE SECONDS     prints the window's id once it is shown
//   x_window gone TITLE SECONDS     returns once no such window is shown
//   x_window popup SECONDS          returns once a pop-up (a menu) is shown
//   x_window close TITLE            asks the window to close (WM_DELETE_WINDOW)
//
// Each waits for its state up to SECONDS and fails (status 1) if it never comes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "x_session.h"

namespace {

// Polls `reached` until it is true or `seconds` have passed.
template <typename State>
bool waitFor(const char* seconds, State reached)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(seconds));
    do {
        if (reached())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return reached();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: x_window wait|gone TITLE SECONDS | popup SECONDS | close TITLE\n");
        return 2;
    }
    const std::string command = argv[1], title = argv[2];
    testsupport::XSession display;
    if (!display.get()) {
        std::fprintf(stderr, "x_window: no X display\n");
        return 1;
    }
    auto shown = [&] { return display.findWindow(std::nullopt, title, true); };
    if (command == "wait" && argc == 4) {
        if (waitFor(argv[3], [&] { return shown().has_value(); })) {
            std::printf("%lu\n", static_cast<unsigned long>(*shown()));
            return 0;
        }
        std::fprintf(stderr, "x_window: no window titled '%s'\n", title.c_str());
        return 1;
    }
    if (command == "gone" && argc == 4) {
        if (waitFor(argv[3], [&] { return !shown(); }))
            return 0;
        std::fprintf(stderr, "x_window: the window titled '%s' is still there\n", title.c_str());
        return 1;
    }
    if (command == "popup") {
        if (waitFor(argv[2], [&] { return display.popupShown(); }))
            return 0;
        std::fprintf(stderr, "x_window: no pop-up was shown\n");
        return 1;
    }
    if (command == "close") {
        if (auto window = display.findWindow(std::nullopt, title)) {
            display.requestClose(*window);
            return 0;
        }
        std::fprintf(stderr, "x_window: no window titled '%s'\n", title.c_str());
        return 1;
    }
    std::fprintf(stderr, "x_window: unknown command '%s'\n", command.c_str());
    return 2;
}
