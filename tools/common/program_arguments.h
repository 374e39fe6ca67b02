// The command line and the console as the programs need them from the
// system: program_arguments_posix.cpp and program_arguments_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace cassix::cli {

// The program's arguments as its file functions take them (files.h).
// POSIX: argv as it is. Windows: the UTF-16 command line in UTF-8. False,
// having said why on standard error, for an argument that cannot be carried
// so: passed on, it would name another file.
bool ProgramArguments(const char* program, int argc, char** argv, std::vector<std::string>& args);

// A name as the programs hold it (ProgramArguments), for a JSON document:
// UTF-8 on Windows; bytes on POSIX, which stay as they are (the document
// replaces what is not UTF-8).
inline std::string NameAsUtf8(const std::string& name) { return name; }

// Makes a console show the text the program writes as the program means it
// (Windows: in UTF-8, for the time the program runs).
void PrepareConsole();

}  // namespace cassix::cli
