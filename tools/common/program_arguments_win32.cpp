// Windows gives a program its command line in UTF-16; the C runtime's argv
// is that line in the ANSI code page with every character the code page
// lacks replaced by its nearest look-alike or '?', which names another file
// or none. The programs take the UTF-16 line and hold it in UTF-8, as the
// POSIX programs hold their names, and give every name back to the system
// in UTF-16 (files.h): any name the system holds works, whatever the code
// page. The library, whose LoadCassix takes a path in the code page, is
// only ever handed names of the program's own that are plain ASCII.
#include "common/program_arguments.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/wide_names_win32.h"

namespace cassix::cli {
namespace {

// Text for standard error that UTF-8 cannot carry (a lone surrogate): a
// console is given the UTF-16 as it is, a file or a pipe UTF-8 with U+FFFD.
void SayOnStandardError(const std::wstring& text) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    std::fflush(stderr);
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string utf8 = Utf8(text);
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

UINT g_consoleCodePage = 0;

void RestoreConsole() {
    if (g_consoleCodePage != 0) SetConsoleOutputCP(g_consoleCodePage);
}

BOOL WINAPI RestoreConsoleOnBreak(DWORD) {
    RestoreConsole();
    return FALSE;  // the system's own handling ends the program, as before
}

}  // namespace

bool ProgramArguments(const char* program, int argc, char** argv, std::vector<std::string>& args) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Without the UTF-16 line the runtime's arguments are all there is.
        args.assign(argv, argv + argc);
        return true;
    }
    args.clear();
    bool carried = true;
    for (int i = 0; i < count; ++i) {
        std::string utf8;
        if (Utf8(wide[i], utf8)) {
            args.push_back(utf8);
            continue;
        }
        // Only a name made by a program, never typed, holds half of a
        // UTF-16 pair; carried on, it would name another file.
        SayOnStandardError(Wide(program) + L": " + wide[i] +
                           L": this argument holds half of a UTF-16 character pair, which names no file the "
                           L"programs can reach; rename it\n");
        carried = false;
    }
    LocalFree(wide);
    return carried;
}

void PrepareConsole() {
    // The programs write UTF-8; a console shows the OEM code page unless
    // told otherwise, and is told only while the program runs.
    const UINT current = GetConsoleOutputCP();
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    if (!console || current == 0 || current == CP_UTF8) return;
    if (!SetConsoleOutputCP(CP_UTF8)) return;
    g_consoleCodePage = current;
    std::atexit(RestoreConsole);
    SetConsoleCtrlHandler(RestoreConsoleOnBreak, TRUE);
}

}  // namespace cassix::cli
