/*
 * Converts names between UTF-8 and UTF-16 and asks the system for the short and long forms of a
 * path. Each conversion calls the system twice, once for the size and once to fill a string of
 * that size.
 */
#include "common/wide_names_win32.h"

#include <windows.h>

namespace cassix::cli {

std::wstring Wide(const std::string& utf8) {
    // The system call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

bool Utf8(const std::wstring& wide, std::string& utf8) {
    utf8.clear();
    if (wide.empty()) return true;
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    // WC_ERR_INVALID_CHARS makes the sizing call fail on a lone surrogate, so utf8 is left empty.
    if (size <= 0) return false;
    utf8.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return true;
}

std::string Utf8(const std::wstring& wide) {
    std::string utf8;
    if (Utf8(wide, utf8)) return utf8;
    // A lone surrogate: the rest as it is, that one as U+FFFD.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    utf8.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

namespace {

// The first call counts the ending zero and the second does not: C:\a needs 5 and returns 4. A
// second result of size or more means the form outgrew the buffer.
template <class Form>
std::wstring PathForm(Form form, const std::wstring& path) {
    const DWORD size = form(path.c_str(), nullptr, 0);
    if (size == 0) return {};
    std::wstring other(size, L'\0');
    const DWORD length = form(path.c_str(), other.data(), size);
    if (length == 0 || length >= size) return {};
    other.resize(length);
    return other;
}

}  // namespace

std::wstring ShortPathName(const std::wstring& path) { return PathForm(GetShortPathNameW, path); }

std::wstring LongPathName(const std::wstring& path) { return PathForm(GetLongPathNameW, path); }

}  // namespace cassix::cli
