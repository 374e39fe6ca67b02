// The command line and the console as the programs need them from the
// system: program_arguments_posix.cpp and program_arguments_win32.cpp.
#pragma once

#include <string>
#include <vector>

namespace cassix::cli {

// The program's arguments as its file functions and the library take them.
// POSIX: argv as it is. Windows: the UTF-16 command line, each argument in
// the system's ANSI code page, which the library's interface and the
// programs' file functions use; a folder that code page cannot hold is
// reached through its short name. False, having said why on standard
// error, for an argument that cannot be carried so: passed on, it would
// name another file.
bool ProgramArguments(const char* program, int argc, char** argv, std::vector<std::string>& args);

// A name as the programs hold it (ProgramArguments), in UTF-8 for a JSON
// document: POSIX names are bytes and stay as they are (the document
// replaces what is not UTF-8); Windows names go from the ANSI code page
// through their UTF-16 form.
std::string NameAsUtf8(const std::string& name);

// Makes a console show the text the program writes as the program means it
// (Windows: in the ANSI code page, for the time the program runs).
void PrepareConsole();

}  // namespace cassix::cli
