// hold_file: holds a file open on Windows, sharing it with nobody, as an
// editor or a player may; for the smoke test of what a conversion says then.
//
//   hold_file FILE     opens FILE, writes FILE.held, and keeps it open until FILE.release appears
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    const std::wstring file = argv[1];
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 1;
    const HANDLE said = ::CreateFileW((file + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (said != INVALID_HANDLE_VALUE)
        ::CloseHandle(said);
    // At most a minute, so a test that failed never leaves it behind.
    for (int waited = 0; waited < 600 && ::GetFileAttributesW((file + L".release").c_str()) == INVALID_FILE_ATTRIBUTES;
         ++waited)
        ::Sleep(100);
    ::CloseHandle(held);
    return 0;
}
