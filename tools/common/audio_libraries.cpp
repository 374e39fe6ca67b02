#include "common/audio_libraries.h"

#include <dlfcn.h>

#include <cstdlib>
#include <span>

namespace cassix::cli {
namespace {

struct LibraryInfo {
    const char* name;      // as users know it, for messages
    const char* file;      // the soname, found through the system's search path
    const char* variable;  // names another file to load instead
    const char* package;   // the Debian package that installs it
};

constexpr LibraryInfo kSndfile{"libsndfile", "libsndfile.so.1", kSndfileVariable, "libsndfile1"};
constexpr LibraryInfo kSoxr{"libsoxr", "libsoxr.so.0", kSoxrVariable, "libsoxr0"};

template <typename Functions>
struct FunctionEntry {
    const char* name;
    void (*store)(Functions& table, void* address);
};

// The symbol's name and the member it fills, spelt once. The cast from an
// object pointer to a function pointer is what dlsym's interface rests on.
#define CASSIX_FUNCTION(Functions, function)                                                     \
    FunctionEntry<Functions> {                                                                   \
        #function, [](Functions& table, void* address) {                                         \
            table.function = reinterpret_cast<decltype(&::function)>(address);                   \
        }                                                                                        \
    }

constexpr FunctionEntry<SndfileFunctions> kSndfileEntries[] = {
    CASSIX_FUNCTION(SndfileFunctions, sf_open),         CASSIX_FUNCTION(SndfileFunctions, sf_close),
    CASSIX_FUNCTION(SndfileFunctions, sf_seek),         CASSIX_FUNCTION(SndfileFunctions, sf_error),
    CASSIX_FUNCTION(SndfileFunctions, sf_strerror),     CASSIX_FUNCTION(SndfileFunctions, sf_format_check),
    CASSIX_FUNCTION(SndfileFunctions, sf_readf_float),  CASSIX_FUNCTION(SndfileFunctions, sf_write_int),
    CASSIX_FUNCTION(SndfileFunctions, sf_writef_int),   CASSIX_FUNCTION(SndfileFunctions, sf_open_fd),
};

constexpr FunctionEntry<SoxrFunctions> kSoxrEntries[] = {
    CASSIX_FUNCTION(SoxrFunctions, soxr_io_spec),  CASSIX_FUNCTION(SoxrFunctions, soxr_quality_spec),
    CASSIX_FUNCTION(SoxrFunctions, soxr_create),   CASSIX_FUNCTION(SoxrFunctions, soxr_process),
    CASSIX_FUNCTION(SoxrFunctions, soxr_delete),
};

#undef CASSIX_FUNCTION

std::string LastError() {
    const char* text = dlerror();
    return text != nullptr ? text : "no reason given";
}

std::string CannotLoad(const LibraryInfo& library, const std::string& reason) {
    return std::string(library.name) + " cannot be loaded (" + reason + "); install the Debian package " +
           library.package + ", or set " + library.variable + " to the library's file";
}

void* OpenLibrary(const LibraryInfo& library, std::string& error) {
    // Ignored in a program running with raised privileges, as the loader's
    // own search-path variables are.
    const char* chosen = secure_getenv(library.variable);
    const char* file = chosen != nullptr && chosen[0] != '\0' ? chosen : library.file;
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) error = CannotLoad(library, LastError());
    return handle;
}

template <typename Functions>
struct Loaded {
    Functions functions;
    bool ok = false;
    std::string error;
};

// Every function or none: a library too old to have one of them is as
// missing as one not installed.
template <typename Functions>
Loaded<Functions> Load(const LibraryInfo& library, std::span<const FunctionEntry<Functions>> entries) {
    Loaded<Functions> loaded;
    void* handle = OpenLibrary(library, loaded.error);
    if (handle == nullptr) return loaded;
    for (const FunctionEntry<Functions>& entry : entries) {
        dlerror();
        void* address = dlsym(handle, entry.name);
        if (address == nullptr) {
            loaded.error = CannotLoad(library, LastError());
            dlclose(handle);
            return loaded;
        }
        entry.store(loaded.functions, address);
    }
    // The handle is never closed: libsoxr brings OpenMP's runtime, whose
    // worker threads must not outlive its code.
    loaded.ok = true;
    return loaded;
}

}  // namespace

const SndfileFunctions* LoadSndfile(std::string& error) {
    static const Loaded<SndfileFunctions> loaded = Load<SndfileFunctions>(kSndfile, kSndfileEntries);
    if (!loaded.ok) error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

const SoxrFunctions* LoadSoxr(std::string& error) {
    static const Loaded<SoxrFunctions> loaded = Load<SoxrFunctions>(kSoxr, kSoxrEntries);
    if (!loaded.ok) error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace cassix::cli
