// win_layout_check: for the Windows build under Wine. Waits for a top-level
// window with the given title, then checks that every visible control in it
// lies inside the window's client area, as a person at any display scale
// must see them. Prints the window's DPI and each control that does not fit.
//
//   win_layout_check.exe TITLE SECONDS      exit 0 when all fit, 1 when any does not, 2 when no window
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Check {
    RECT client;  // in screen coordinates
    int controls = 0;
    int outside = 0;
};

BOOL CALLBACK checkControl(HWND control, LPARAM data)
{
    auto& check = *reinterpret_cast<Check*>(data);
    if (!IsWindowVisible(control))
        return TRUE;
    RECT rect;
    GetWindowRect(control, &rect);
    ++check.controls;
    if (rect.left < check.client.left || rect.top < check.client.top || rect.right > check.client.right ||
        rect.bottom > check.client.bottom) {
        ++check.outside;
        char className[64] = "";
        GetClassNameA(control, className, 64);
        std::printf("outside: %s at %ld,%ld-%ld,%ld; client %ld,%ld-%ld,%ld\n", className, rect.left, rect.top,
                    rect.right, rect.bottom, check.client.left, check.client.top, check.client.right,
                    check.client.bottom);
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    HWND window = nullptr;
    for (int waited = 0; !window && waited < _wtoi(argv[2]) * 10; ++waited) {
        window = FindWindowW(nullptr, argv[1]);
        if (!window)
            Sleep(100);
    }
    if (!window) {
        std::printf("no window with that title\n");
        return 2;
    }
    Sleep(500);  // laid out
    Check check;
    GetClientRect(window, &check.client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&check.client), 2);
    EnumChildWindows(window, checkControl, reinterpret_cast<LPARAM>(&check));
    std::printf("%d controls, %d outside, client %ldx%ld, %u DPI\n", check.controls, check.outside,
                check.client.right - check.client.left, check.client.bottom - check.client.top,
                GetDpiForWindow(window));
    return check.outside == 0 && check.controls > 0 ? 0 : 1;
}
