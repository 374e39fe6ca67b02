// The tape reader's account in words, as JSON and as a picture: one place
// that turns what was read into what the user is told, shared by the cassix
// program and anything else that shows an account.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cassix/reader.h"

namespace cassix::report {

// Raised whenever a field of the JSON document changes meaning or type;
// report.schema.json, installed with the program, describes this version.
inline constexpr int kSchemaVersion = 2;

// Where a report is shown: each place offers its own options (the
// program's command line, the package's arguments, the page's controls),
// and the advice names only those that exist there.
enum class Shown : uint8_t { kProgram, kPackage, kPage };

// What the account alone does not tell about the recording.
struct Recording {
    std::string path;
    int bits = 0;                 // bits a sample; 0: not known
    // A WAVE file whose header announces more sample bytes than the file
    // holds: how many are missing (0: none, or not a WAVE file).
    uint64_t missingBytes = 0;
    // The file's header announces its samples' length, so that missingBytes
    // is a measure (a RIFF WAVE file whose data chunk gives its size).
    bool lengthAnnounced = false;
    // Why the reader could not read the recording at all, as the sentence
    // to show ("not a recording cassix can read (...)", "the file was not
    // found"); empty when it could (the account then holds what it read).
    std::string unreadable;
    // The caller's own pass tries both polarities (or was given the one
    // found), so an inverted recording needs no word.
    bool bothPolarities = false;
    Shown shown = Shown::kProgram;
    // The program's --search was tried on it, and the library's pass got
    // samples scaled to full scale (--normalize, on by default for a
    // recording that is converted): advice does not offer them again.
    bool searched = false;
    bool normalized = false;
    int channel = -1;  // the channel read: -1 the mix (or the only one), 0 left, 1 right
    // A compressed recording's bit rate (its file's bits over its length),
    // in kbit/s; 0 for one that is not compressed, or where it is not known.
    double kbps = 0;
};

// "14.2 s": a time in the recording, one decimal.
std::string Seconds(double seconds);

// "header bytes 3, 7; body bytes 12 and 5 more": image offsets in words.
std::string DescribeOffsets(const std::vector<size_t>& offsets);

// "header confirmed by both copies, body repaired from both copies at bytes
// 12, 40": how each block of a program was read.
std::string DescribeBlocks(const reader::Program& program);

// Why the account's first program, or the given one, gave no image.
std::string DescribeFailure(const reader::Account& account);
std::string DescribeProgramFailure(const reader::Program& program);

// True when the account holds at least one program and every one decoded.
bool Decoded(const reader::Account& account);

// The sentences that say what went wrong, where, and what to do next; none
// for a clean recording that decoded.
std::vector<std::string> Advice(const Recording& recording, const reader::Account& account);

// The whole account for a person, several lines, each ending in a newline.
std::string Text(const Recording& recording, const reader::Account& account);

// The account as JSON: one recording's entry (an object) of a document's
// recordings. Figures that were not measured are null.
std::string Json(const Recording& recording, const reader::Account& account);

// A recording's entry when it has no account (a batch's report): its name
// and status ("not started", "stopped", ...), verdict "failed".
std::string JsonUnaccounted(const std::string& path, const std::string& status);

// The whole document, of one shape whatever the number of recordings:
// cassix_version, schema_version and the entries as recordings.
std::string JsonDocument(const std::vector<std::string>& recordings);

// True for a cassix report: a JSON document whose top level is an object
// holding schema_version, or (as version 1 wrote several) an array of such
// objects.
bool IsReport(std::string_view text);

// Whether text is UTF-8; text with every byte that is not replaced by
// U+FFFD. A name that is not UTF-8 is written to a document as the valid
// text, with its bytes in hex beside it (recording_bytes).
bool IsUtf8(std::string_view text);
std::string ValidUtf8(std::string_view text);

// The picture: the envelope with gaps, marks, copies and each damage at its
// time, the histogram of pulse durations with the boundary, and the speed
// over time, from an account read with Options::series; the same drawing
// as SVG (every build) or PNG (builds with cairo). False with a reason
// where this build draws no such file or drawing failed; the bytes are a
// whole PNG or SVG file.
enum class PictureFormat { kPng, kSvg };
bool PictureAvailable(PictureFormat format);
bool Picture(const Recording& recording, const reader::Account& account, PictureFormat format,
             std::vector<uint8_t>& bytes, std::string& error);

}  // namespace cassix::report
