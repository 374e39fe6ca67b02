// A build without the program's reading code (the web page's) reads no
// files: its host hands over frames.
#include "front.h"

extern "C" CassixTape* cassix_read_file(const char*, const CassixReadOptions*) { return nullptr; }

extern "C" CassixTape* cassix_read_path(const char*, const char*, const CassixReadOptions*) { return nullptr; }

extern "C" int32_t cassix_recording_kind(const char*) { return CASSIX_KIND_UNOPENABLE; }
