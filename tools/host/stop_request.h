// Whether the user asked the program to stop; system_posix.cpp and
// system_win32.cpp.
#pragma once

namespace cassix::host {

// True once the user asked the program to stop (an interrupt or a
// termination signal). Long jobs look at it between steps.
bool Interrupted();

// True for the signals that ask the program to stop (and end a process
// that does not catch them).
bool IsStopSignal(int number);

// Ends the program as the interrupt that stopped it would have.
[[noreturn]] void ExitInterrupted();

}  // namespace cassix::host
