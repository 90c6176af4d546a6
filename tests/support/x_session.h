// A connection to the X display for tests: finding a program's window by its
// title and asking it to close, as a window manager's close box does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace testsupport {

class XSession {
public:
    // Windows come and go while they are looked at: an error about one that
    // has just gone means only that it is gone, never the end of the program.
    //
    // An X server resets when its last client leaves (Xvfb without -noreset):
    // a connection made in that moment is refused, so it is tried again.
    XSession() : display_(XOpenDisplay(nullptr))
    {
        for (int attempt = 0; !display_ && attempt < 50; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            display_ = XOpenDisplay(nullptr);
        }
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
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

    // The top-level window with the given title, of process `pid` when it is
    // given; only one that is on screen when `shownOnly`.
    std::optional<Window> findWindow(std::optional<long> pid, const std::string& title, bool shownOnly = false)
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) {
            auto owner = property(children[i], "_NET_WM_PID", XA_CARDINAL);
            auto name = property(children[i], "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
            const bool ownerMatches =
                !pid || (owner && owner->size() >= sizeof(long) && *reinterpret_cast<const long*>(owner->data()) == *pid);
            if (ownerMatches && name && *name == title && (!shownOnly || viewable(children[i])))
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    bool viewable(Window window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    // Whether a pop-up (a menu: a top-level window the window manager does
    // not handle) is on screen.
    bool popupShown()
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return false;
        bool shown = false;
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            shown = XGetWindowAttributes(display_, children[i], &attributes) && attributes.override_redirect &&
                    attributes.map_state == IsViewable;
        }
        if (children)
            XFree(children);
        return shown;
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

}  // namespace testsupport
