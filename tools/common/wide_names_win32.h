// Windows: the programs hold names and text in UTF-8 and give the system
// their UTF-16 form; wide_names_win32.cpp.
#pragma once

#include <string>

namespace cassix::cli {

// UTF-8 to UTF-16. What is not UTF-8 (a name the programs made by cutting
// one short) becomes U+FFFD, which no file's name holds.
std::wstring Wide(const std::string& utf8);

// UTF-16 to UTF-8; false for a lone surrogate, which UTF-8 cannot carry.
bool Utf8(const std::wstring& wide, std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The other forms of a path of something that is there, as the system
// gives them (GetShortPathNameW, GetLongPathNameW): every name on it in its
// short (8.3) or its long form. Empty when the system gives none.
std::wstring ShortPathName(const std::wstring& path);
std::wstring LongPathName(const std::wstring& path);

}  // namespace cassix::cli
