// x_window: finds a top-level window by title on the X display, for scripts
// that drive a program they cannot reach otherwise (the Windows build under
// Wine).
//
//   x_window wait TITLE SECONDS   prints the window's id once it exists
//   x_window close TITLE          asks the window to close (WM_DELETE_WINDOW)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "x_session.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: x_window wait TITLE SECONDS | x_window close TITLE\n");
        return 2;
    }
    const std::string command = argv[1], title = argv[2];
    testsupport::XSession display;
    if (!display.get()) {
        std::fprintf(stderr, "x_window: no X display\n");
        return 1;
    }
    if (command == "wait" && argc == 4) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto window = display.findWindow(std::nullopt, title)) {
                std::printf("%lu\n", static_cast<unsigned long>(*window));
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::fprintf(stderr, "x_window: no window titled '%s'\n", title.c_str());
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
