// Windows gives a program its command line in UTF-16; the C runtime's argv
// is that line in the ANSI code page with every character the code page
// lacks replaced by its nearest look-alike or '?', which names another file
// or none. The programs' strings are in the ANSI code page, since the
// library's interface (LoadCassix takes a char path) and the file functions
// the programs share with POSIX use it: each argument is converted here
// once, exactly, or refused with a sentence that says why.
#include "common/program_arguments.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace cassix::cli {
namespace {

// The argument in the ANSI code page, if every character of it is there.
bool ToAnsi(const std::wstring& wide, std::string& ansi) {
    ansi.clear();
    if (wide.empty()) return true;
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return false;
    ansi.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), ansi.data(), size,
                        nullptr, &lossy);
    return !lossy;
}

std::wstring ShortName(const std::wstring& path) {
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring shortName(size, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortName.data(), size);
    if (length == 0 || length >= size) return {};
    shortName.resize(length);
    return shortName;
}

// A folder the code page cannot hold is reached through its short name:
// the file keeps its own name, and so do the tape files written beside it.
bool ThroughShortFolder(const std::wstring& wide, std::string& ansi) {
    const size_t slash = wide.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    std::string name;
    if (!ToAnsi(wide.substr(slash), name)) return false;
    const std::wstring folder = ShortName(wide.substr(0, slash == 0 ? 1 : slash));
    std::string shortFolder;
    if (folder.empty() || !ToAnsi(folder, shortFolder)) return false;
    ansi = shortFolder + name;
    return true;
}

// Text for standard error that holds what the ANSI code page cannot: a
// console is given UTF-16, a file or a pipe UTF-8.
void SayOnStandardError(const std::wstring& text) {
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    std::fflush(stderr);
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

std::string Utf8Of(const wchar_t* wide, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The arguments reached through a short folder name, by the name the
// programs hold: their own names, for what the user reads.
std::map<std::string, std::string>& LongNames() {
    static std::map<std::string, std::string> names;
    return names;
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
        std::string ansi;
        if (ToAnsi(wide[i], ansi)) {
            args.push_back(ansi);
            continue;
        }
        if (ThroughShortFolder(wide[i], ansi)) {
            LongNames()[ansi] = Utf8Of(wide[i], static_cast<int>(std::wcslen(wide[i])));
            args.push_back(ansi);
            continue;
        }
        std::wstring why = Widen(program) + L": " + wide[i] +
                           L": this name has characters that the system's code page (" + std::to_wstring(GetACP()) +
                           L") cannot hold, and the programs, like cassix.dll, take their paths in that code page";
        const std::wstring shortName = ShortName(wide[i]);
        std::string shortAnsi;
        if (!shortName.empty() && ToAnsi(shortName, shortAnsi)) {
            why += L"; rename it, or give its short name " + shortName;
        } else {
            why += L"; rename it";
        }
        SayOnStandardError(why + L"\n");
        carried = false;
    }
    LocalFree(wide);
    return carried;
}

std::string NameAsUtf8(const std::string& name) {
    const auto known = LongNames().find(name);
    if (known != LongNames().end()) return known->second;
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (length <= 0) return name;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
    return Utf8Of(wide.data(), length);
}

void PrepareConsole() {
    // The programs write in the ANSI code page; a console shows the OEM one
    // unless told otherwise, and is told only while the program runs.
    const UINT current = GetConsoleOutputCP();
    DWORD mode = 0;
    const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
    if (!console || current == 0 || current == GetACP()) return;
    if (!SetConsoleOutputCP(GetACP())) return;
    g_consoleCodePage = current;
    std::atexit(RestoreConsole);
    SetConsoleCtrlHandler(RestoreConsoleOnBreak, TRUE);
}

}  // namespace cassix::cli
