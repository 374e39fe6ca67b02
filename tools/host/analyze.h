// cassix analyze: the tape reader's account of each recording, as text, as
// JSON or as a picture; it writes nothing but what is asked for.
#pragma once

namespace cassix::host {

// argv[0] is "analyze"; returns the exit status.
int RunAnalyze(int argc, char** argv);

// Its options and exit status, for cassix's help and its own.
const char* AnalyzeHelp();

}  // namespace cassix::host
