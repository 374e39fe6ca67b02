// A build without the program's reading code (the web page's) reads no
// files: its host hands over frames.
#include "front.h"

extern "C" CassixTape* cassix_read_file(const char*, const CassixReadOptions*) { return nullptr; }
