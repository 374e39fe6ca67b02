/* The front door: the tape reader, its report and the tape-signal writer
   behind plain C functions, for hosts that cannot call C++ (the Python
   package through ctypes, the web page through WebAssembly).

   Reading gives a tape: the report as one JSON document, and for every
   program on the recording its settled files (tape image, header, body),
   written through the library from a canonical recording of the settled
   blocks, so that the library stays the one writer of tape files.

   Every function is safe to call with the handles it returned; none keeps
   state between calls but what a handle holds. Conversions through the
   library must not overlap within one process (its hold mode remembers the
   last level), so a host serialises calls that make tapes. */
#ifndef CASSIX_FRONT_H
#define CASSIX_FRONT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CASSIX_FRONT_API __declspec(dllexport)
#else
#define CASSIX_FRONT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CassixStream CassixStream;
typedef struct CassixTape CassixTape;

typedef struct CassixReadOptions {
    int32_t polarity;   /* -1: found from the signal; 0 or 1: as given */
    int32_t channel;    /* -1: all channels, lined up and averaged; n: channel n alone */
    int32_t firstOnly;  /* non-zero: stop after the first program */
    int32_t series;     /* non-zero: keep what a picture needs (cassix_tape_series_json) */
} CassixReadOptions;

/* The reader's defaults: polarity and channels found and mixed, every
   program, no series. */
CASSIX_FRONT_API void cassix_read_options_default(CassixReadOptions* options);

/* Streaming: open with the recording's rate and channel count, feed
   interleaved frames of full scale 1.0 in pieces of any size, finish once
   (which frees the stream). Null when rate or channels are unusable (rate
   4,000 to 768,000 a second, 1 to 64 channels) or memory runs out. */
CASSIX_FRONT_API CassixStream* cassix_stream_open(double rate, int32_t channels, const CassixReadOptions* options);
CASSIX_FRONT_API void cassix_stream_feed(CassixStream* stream, const float* interleaved, size_t frames);

/* Interleaved frames of another sample type, in the machine's byte order:
   integers are scaled to full scale 1.0 (int16 by 32,768, int32 by
   2,147,483,648), floats are taken as they are. Converted a block at a
   time, so a host can hand over its own buffer without a copy of it.
   Returns 0, or 87 for a null stream or an unknown type. */
enum { CASSIX_SAMPLE_INT16 = 0, CASSIX_SAMPLE_INT32 = 1, CASSIX_SAMPLE_FLOAT32 = 2, CASSIX_SAMPLE_FLOAT64 = 3 };
CASSIX_FRONT_API uint32_t cassix_stream_feed_samples(CassixStream* stream, const void* interleaved, size_t frames,
                                                     int32_t type);
CASSIX_FRONT_API CassixTape* cassix_stream_finish(CassixStream* stream);

/* Optional, before finishing: the file the frames were decoded from, its
   size in bytes and whether its coding is lossy (MP3, Vorbis, Opus), so
   that the advice can name a bit rate too low for the pulses. */
CASSIX_FRONT_API void cassix_stream_source(CassixStream* stream, double fileBytes, int32_t lossy);

/* A recording file in any format the cassix program reads, read as the
   program reads it: the polarity is found from the signal whatever
   options->polarity says, channel 0 and 1 are left and right, and
   firstOnly keeps the first program of the report and the files. Null only
   when this build reads no files or memory ran out; a file that cannot be
   read gives a tape whose report says why. */
CASSIX_FRONT_API CassixTape* cassix_read_file(const char* path, const CassixReadOptions* options);

/* The same for a recording the host opened itself: openPath is read as it
   stands (no extension added; /proc/self/fd/N of a file or a memfd) and the
   report names the recording name (null: openPath). */
CASSIX_FRONT_API CassixTape* cassix_read_path(const char* openPath, const char* name, const CassixReadOptions* options);

/* The file the library opens for path: path itself, or path with ".wav"
   when its last component has no extension. Written to out (size bytes,
   with its NUL) when it fits; returns its length, 0 for an empty path. */
CASSIX_FRONT_API size_t cassix_recording_open_name(const char* path, char* out, size_t size);

/* What the file at openPath is to the library: CASSIX_KIND_NATIVE, a RIFF
   WAVE recording in its own format; CASSIX_KIND_FOREIGN, another format (or
   samples it would misread); CASSIX_KIND_UNOPENABLE, missing, unreadable or
   too short to tell. Always CASSIX_KIND_UNOPENABLE in a build that reads no
   files. */
enum { CASSIX_KIND_NATIVE = 0, CASSIX_KIND_FOREIGN = 1, CASSIX_KIND_UNOPENABLE = 2 };
CASSIX_FRONT_API int32_t cassix_recording_kind(const char* openPath);

/* The report: one JSON document (UTF-8, NUL-terminated), the same fields as
   `cassix analyze --json`. Valid until the tape is freed. */
CASSIX_FRONT_API const char* cassix_tape_json(const CassixTape* tape);

/* The series a picture is drawn from, as JSON ({} unless asked for). */
CASSIX_FRONT_API const char* cassix_tape_series_json(const CassixTape* tape);

/* The account for a person, as `cassix analyze` prints it, and its picture
   as one SVG document, as `cassix analyze --plot FILE.svg` draws it (its
   envelope, speed and pulses empty unless the tape was read with series);
   both UTF-8, NUL-terminated, naming the recording name (or the tape's own
   name when null). Valid until the tape is freed or either is asked for
   again. */
CASSIX_FRONT_API const char* cassix_tape_text(CassixTape* tape, const char* name);
CASSIX_FRONT_API const char* cassix_tape_picture_svg(CassixTape* tape, const char* name);

/* 1 when the report's verdict is "decoded": at least one program and every
   one decoded. */
CASSIX_FRONT_API int32_t cassix_tape_decoded(const CassixTape* tape);

CASSIX_FRONT_API size_t cassix_tape_program_count(const CassixTape* tape);

/* The library's result code for program index's files: 0 when they were
   written, 13 when the reader settled no image of the program (nothing to
   write), else the library's own code for the canonical recording. */
CASSIX_FRONT_API uint32_t cassix_tape_program_code(const CassixTape* tape, size_t program);

/* Why program index gave no image, as the cassix program says it ("body:
   ..."); empty for a program that decoded. Valid until the tape is freed. */
CASSIX_FRONT_API const char* cassix_tape_program_failure(const CassixTape* tape, size_t program);

enum { CASSIX_FILE_IMAGE = 0, CASSIX_FILE_HEADER = 1, CASSIX_FILE_BODY = 2 };

/* One file of a program as the library wrote it: the tape image, the
   header (128 bytes) or the body. Null with size 0 when the program gave
   no files. Valid until the tape is freed. */
CASSIX_FRONT_API const uint8_t* cassix_tape_file(const CassixTape* tape, size_t program, int32_t which,
                                                 size_t* size);

CASSIX_FRONT_API void cassix_tape_free(CassixTape* tape);

typedef struct CassixEncodeOptions {
    int32_t polarity;    /* 0: pulses lead with the high level; 1: with the low one */
    int32_t headerGap;   /* short pulses before the header's mark */
    int32_t bodyGap;     /* short pulses before the body's mark */
    int32_t longLeading, longTrailing;    /* samples of a long pulse at each level */
    int32_t shortLeading, shortTrailing;  /* the same for a short pulse */
    int32_t high, low;   /* the two sample values, high above low */
} CassixEncodeOptions;

/* The writer's defaults: what the library decodes with its own defaults. */
CASSIX_FRONT_API void cassix_encode_options_default(CassixEncodeOptions* options);

/* A tape image (128 header bytes, then at most 65,535 body bytes) as a
   mono 8-bit 22,050 Hz WAVE recording. Null on bad arguments, with the
   reason in *error (a static string); free the bytes with cassix_bytes_free. */
CASSIX_FRONT_API uint8_t* cassix_encode(const uint8_t* image, size_t size, const CassixEncodeOptions* options,
                                        size_t* outSize, const char** error);
CASSIX_FRONT_API void cassix_bytes_free(uint8_t* bytes);

#ifdef __cplusplus
}
#endif

#endif
