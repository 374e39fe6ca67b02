// libsndfile and libsoxr, loaded when a program first needs them rather than
// linked, so that the programs start, and convert the library's own format,
// on a system that has neither. Each table holds the functions the programs
// call, typed by the libraries' own prototypes.
#pragma once

#include <sndfile.h>
#include <soxr.h>

#include <string>

namespace cassix::cli {

struct SndfileFunctions {
    decltype(&::sf_open) sf_open = nullptr;
    decltype(&::sf_open_fd) sf_open_fd = nullptr;
    decltype(&::sf_close) sf_close = nullptr;
    decltype(&::sf_seek) sf_seek = nullptr;
    decltype(&::sf_error) sf_error = nullptr;
    decltype(&::sf_strerror) sf_strerror = nullptr;
    decltype(&::sf_format_check) sf_format_check = nullptr;
    decltype(&::sf_readf_float) sf_readf_float = nullptr;
    decltype(&::sf_write_int) sf_write_int = nullptr;
    decltype(&::sf_writef_int) sf_writef_int = nullptr;
};

struct SoxrFunctions {
    decltype(&::soxr_io_spec) soxr_io_spec = nullptr;
    decltype(&::soxr_quality_spec) soxr_quality_spec = nullptr;
    decltype(&::soxr_create) soxr_create = nullptr;
    decltype(&::soxr_process) soxr_process = nullptr;
    decltype(&::soxr_delete) soxr_delete = nullptr;
};

// Where each library is looked for: its file name in the system's search
// path, unless the environment variable names another file.
inline constexpr const char* kSndfileVariable = "CASSIX_SNDFILE_LIBRARY";
inline constexpr const char* kSoxrVariable = "CASSIX_SOXR_LIBRARY";

// The library's functions, or null with a message that says why it cannot
// be loaded and which Debian package installs it. The first call loads it;
// it then stays for the life of the process.
const SndfileFunctions* LoadSndfile(std::string& error);
const SoxrFunctions* LoadSoxr(std::string& error);

}  // namespace cassix::cli
