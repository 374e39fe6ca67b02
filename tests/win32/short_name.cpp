// Prints the short (8.3) name the system gives a file, in UTF-8, so that the
// tests of the Windows programs can reach a recording by it as a user of an
// old program would. Prints nothing and fails when the system gives none.
#include <cstdio>
#include <string>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

int main() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 2) return 2;
    wchar_t shortName[MAX_PATH * 4];
    const DWORD length = GetShortPathNameW(args[1], shortName, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return 1;
    const int size = WideCharToMultiByte(CP_UTF8, 0, shortName, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, shortName, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    return 0;
}
