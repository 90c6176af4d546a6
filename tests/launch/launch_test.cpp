// Starts the real program the way a user does, with and without arguments,
// finds its main window on the X display and closes it.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Before Xlib, whose macros (None, Bool, Status) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "process.h"

using namespace testsupport;

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // generous: the test build runs under sanitizers

class XSession {
public:
    XSession() : display_(XOpenDisplay(nullptr)) {}
    ~XSession()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    ::Display* get() const { return display_; }

    std::optional<std::string> property(Window window, const char* name, Atom type)
    {
        Atom actualType;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False, type,
                               &actualType, &format, &count, &after, &data) != Success ||
            !data)
            return std::nullopt;
        std::string value(reinterpret_cast<char*>(data), format == 32 ? count * sizeof(long) : count);
        XFree(data);
        return value;
    }

    // The top-level window of process `pid` with the given title.
    std::optional<Window> findWindow(pid_t pid, const std::string& title)
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            auto owner = property(children[i], "_NET_WM_PID", XA_CARDINAL);
            auto name = property(children[i], "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
            if (owner && name && *reinterpret_cast<const long*>(owner->data()) == pid && *name == title)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // What the close box does: asks the window to close.
    void requestClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    ::Display* display_;
};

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
