// cassix analyze: the tape reader's account of each recording, as text, as
// JSON or as a picture; it writes nothing but what is asked for.
#pragma once

namespace cassix::host {

// argv[0] is "analyze"; returns the exit status.
int RunAnalyze(int argc, char** argv);

}  // namespace cassix::host
