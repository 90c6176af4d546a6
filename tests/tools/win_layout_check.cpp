// win_layout_check: for the Windows build under Wine. Waits for a top-level
// window with the given title, then checks that every visible control in it
// lies inside the window's client area and shows its whole label, as a
// person at any display scale and in any language must see them. Prints the
// window's DPI and each control that does not fit. With MARGIN (pixels at 96
// DPI, scaled to the window's), every control must also keep that far from
// the client area's edges, as a dialog's contents do.
//
//   win_layout_check.exe TITLE SECONDS [MARGIN]   exit 0 when all fit, 1 when any does not, 2 when no window (or no arguments)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Check {
    RECT client;  // in screen coordinates
    long margin = 0;
    int atTheEdge = 0;
    int controls = 0;
    int outside = 0;
    int cut = 0;
};

// The width the control's text needs in its own font: its longest line, and
// the box of a check box or radio button.
long neededWidth(HWND control, const char* className)
{
    wchar_t text[1024] = L"";
    GetWindowTextW(control, text, 1024);
    if (!*text)
        return 0;
    // A mnemonic's "&" is not drawn (it underlines the letter after it; "&&" draws one),
    // but in a text that says it takes none.
    const bool takesMnemonics = std::string(className) != "Static" || !(GetWindowLongW(control, GWL_STYLE) & SS_NOPREFIX);
    if (takesMnemonics) {
        wchar_t* drawn = text;
        for (const wchar_t* from = text; *from; ++from) {
            if (*from == L'&' && from[1])
                ++from;
            *drawn++ = *from;
        }
        *drawn = L'\0';
    }
    HDC dc = GetDC(control);
    // A control that was given no font draws with the default one of dialogs.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ before = SelectObject(dc, font);
    long widest = 0;
    for (const wchar_t* line = text; *line;) {
        const wchar_t* end = std::wcschr(line, L'\n');
        const int length = end ? static_cast<int>(end - line) : static_cast<int>(std::wcslen(line));
        SIZE size{};
        GetTextExtentPoint32W(dc, line, length, &size);
        widest = std::max(widest, size.cx);
        line += length + (end ? 1 : 0);
    }
    SelectObject(dc, before);
    ReleaseDC(control, dc);
    const LONG style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    if (std::string(className) == "Button" &&
        (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX || style == BS_RADIOBUTTON || style == BS_AUTORADIOBUTTON))
        widest += GetSystemMetrics(SM_CXMENUCHECK);
    return widest;
}

BOOL CALLBACK checkControl(HWND control, LPARAM data)
{
    auto& check = *reinterpret_cast<Check*>(data);
    if (!IsWindowVisible(control))
        return TRUE;
    RECT rect;
    GetWindowRect(control, &rect);
    ++check.controls;
    char className[64] = "";
    GetClassNameA(control, className, 64);
    if (rect.left < check.client.left || rect.top < check.client.top || rect.right > check.client.right ||
        rect.bottom > check.client.bottom) {
        ++check.outside;
        std::printf("outside: %s at %ld,%ld-%ld,%ld; client %ld,%ld-%ld,%ld\n", className, rect.left, rect.top,
                    rect.right, rect.bottom, check.client.left, check.client.top, check.client.right,
                    check.client.bottom);
    }
    // A resizable window's size grip belongs in its corner.
    const bool sizeGrip =
        std::string(className) == "ScrollBar" && (GetWindowLongW(control, GWL_STYLE) & SBS_SIZEGRIP) != 0;
    if (!sizeGrip && (rect.left - check.client.left < check.margin || rect.top - check.client.top < check.margin ||
                      check.client.right - rect.right < check.margin || check.client.bottom - rect.bottom < check.margin)) {
        ++check.atTheEdge;
        std::printf("at the edge: %s at %ld,%ld-%ld,%ld; client %ld,%ld-%ld,%ld; margin %ld\n", className, rect.left,
                    rect.top, rect.right, rect.bottom, check.client.left, check.client.top, check.client.right,
                    check.client.bottom, check.margin);
    }
    // A label is cut when its text is wider than the control shows.
    if (std::string(className) == "Button" || std::string(className) == "Static") {
        RECT inside;
        GetClientRect(control, &inside);
        const long needed = neededWidth(control, className);
        if (needed > inside.right - inside.left) {
            ++check.cut;
            std::printf("cut: %s needs %ld pixels, has %ld\n", className, needed, inside.right - inside.left);
        }
    }
    return TRUE;
}

HWND waitForWindow(const wchar_t* title, int seconds)
{
    HWND window = nullptr;
    for (int waited = 0; !window && waited < seconds * 10; ++waited) {
        window = FindWindowW(nullptr, title);
        if (!window)
            Sleep(100);
    }
    return window;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Every line out at once: should the check end early, what it saw is kept.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 3 && argc != 4)
        return 2;
    HWND window = waitForWindow(argv[1], _wtoi(argv[2]));
    if (!window) {
        std::printf("no window with that title\n");
        return 2;
    }
    Sleep(500);  // laid out
    Check check;
    if (argc == 4)
        check.margin = MulDiv(_wtoi(argv[3]), static_cast<int>(GetDpiForWindow(window)), 96);
    GetClientRect(window, &check.client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&check.client), 2);
    EnumChildWindows(window, checkControl, reinterpret_cast<LPARAM>(&check));
    std::printf("%d controls, %d outside, %d cut, %d at the edge, client %ldx%ld, %u DPI\n", check.controls, check.outside,
                check.cut, check.atTheEdge,
                check.client.right - check.client.left, check.client.bottom - check.client.top,
                GetDpiForWindow(window));
    return check.outside == 0 && check.cut == 0 && check.atTheEdge == 0 && check.controls > 0 ? 0 : 1;
}
