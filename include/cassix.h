/*
 * cassix: turns a WAVE recording of a computer cassette tape into tape files.
 *
 * One header for C and C++ callers. The library exports exactly the two
 * functions below; on 32-bit Windows they use the __stdcall (WINAPI)
 * convention so that a host in any language can call them.
 */
#ifndef CASSIX_H
#define CASSIX_H

#include <stdint.h>

/* CASSIX_VERSION_MAJOR, _MINOR, _PATCH and CASSIX_VERSION_STRING. */
#include "cassix_version.h"

#if defined(_WIN32) && !defined(_WIN64)
#define CASSIX_CALL __stdcall
#else
#define CASSIX_CALL
#endif

#if defined(_WIN32)
/* The module-definition file decides what the DLL exports and at which ordinal. */
#define CASSIX_API
#elif defined(__GNUC__)
#define CASSIX_API __attribute__((visibility("default")))
#else
#define CASSIX_API
#endif

/* Neither function lets an exception escape. */
#if defined(__cplusplus)
#define CASSIX_NOEXCEPT noexcept
#else
#define CASSIX_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes are Windows system error codes, on every system. The library
 * itself gives 0, 13, 87 and 259; the others come from a failing step of the
 * operating system (opening, mapping, allocating, creating, writing, renaming,
 * removing): on Windows as the system gives them, so that codes not named here
 * can come through too, and on Linux mapped from errno by the library. */
#define CASSIX_ERROR_SUCCESS 0u                /* the pass finished and its files were written */
#define CASSIX_ERROR_FILE_NOT_FOUND 2u         /* the recording was not found */
#define CASSIX_ERROR_PATH_NOT_FOUND 3u         /* a folder on the path was not found */
#define CASSIX_ERROR_TOO_MANY_OPEN_FILES 4u    /* too many files are open */
#define CASSIX_ERROR_ACCESS_DENIED 5u          /* access denied, or the path names a folder or no plain file */
#define CASSIX_ERROR_NOT_ENOUGH_MEMORY 8u      /* not enough memory, or a recording too large to map whole */
#define CASSIX_ERROR_INVALID_DATA 13u          /* not a usable recording, or a block failed its checksum twice */
#define CASSIX_ERROR_WRITE_PROTECT 19u         /* the file system is read-only */
#define CASSIX_ERROR_GEN_FAILURE 31u           /* any other failure of the system (Linux) */
#define CASSIX_ERROR_SHARING_VIOLATION 32u     /* the recording or an output is in use by another conversion */
#define CASSIX_ERROR_FILE_EXISTS 80u           /* a file stands where one was to be made */
#define CASSIX_ERROR_INVALID_PARAMETER 87u     /* null or empty path, or a path too long for the name fields */
#define CASSIX_ERROR_DISK_FULL 112u            /* the disk is full */
#define CASSIX_ERROR_INVALID_NAME 123u         /* a name Windows cannot take (Windows) */
#define CASSIX_ERROR_FILENAME_EXCED_RANGE 206u /* a file name is too long for the file system */
#define CASSIX_ERROR_NO_MORE_ITEMS 259u        /* the samples ran out before the tape was complete */
#define CASSIX_ERROR_FILE_INVALID 1006u        /* the recording is empty (it cannot be mapped) */
#define CASSIX_ERROR_IO_DEVICE 1117u           /* an input or output device error */

/* Longest path the library accepts, terminating NUL included. */
#define CASSIX_MAX_PATH 260

/*
 * Converts one recording.
 *
 * path          the recording; without an extension ".wav" is added. The tape
 *               files are written beside it: BASE.csx (header then body) and,
 *               in split mode, BASE_head.dat and BASE_body.dat.
 * autoMode      1 tries six fixed combinations of polarity, hold mode and
 *               dead-band level until one pass succeeds; other values run one
 *               pass with the settings below.
 * polarity      0: pulses lead with the high level; otherwise with the low one.
 * holdMode      1: a sample inside the dead band repeats the last decided level.
 * splitOutput   1: also write the header and the body as files of their own.
 * deadBandLevel level of a dead-band sample when hold mode is off: 0, or 1 for
 *               any other value.
 * skipCount     samples skipped after a pulse's leading edge before the sample
 *               that decides long or short.
 * threshold     half-width of the dead band around the sample value 128.
 *
 * Returns 0 or a Windows system error code. Conversions must not overlap in
 * one process: hold mode remembers the last level across calls.
 */
CASSIX_API uint32_t CASSIX_CALL LoadCassix(const char* path, int32_t autoMode, int32_t polarity,
                                           int32_t holdMode, int32_t splitOutput,
                                           int32_t deadBandLevel, int32_t skipCount,
                                           int32_t threshold) CASSIX_NOEXCEPT;

/*
 * Writes the first line of the text for a result code into buffer (capacity
 * characters, terminating NUL included) and returns a pointer to it inside
 * buffer. Returns null, writing nothing, for a null buffer or a capacity below
 * 1; returns null with an empty string in buffer when the code has no text or
 * the text does not fit.
 */
CASSIX_API char* CASSIX_CALL GetMessageString(uint32_t code, char* buffer, int32_t capacity) CASSIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CASSIX_H */
