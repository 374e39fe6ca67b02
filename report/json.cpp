// The account as JSON. The document is small and only ever written, so a
// writer of its own serves; kSchemaVersion keeps the names' meanings, and
// report.schema.json beside this file says what each one holds.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

#include "cassix/report.h"
#include "cassix/tape_signal.h"
#include "cassix_version.h"

namespace cassix::report {

bool IsUtf8(std::string_view text);
std::string ValidUtf8(std::string_view text);

namespace {

size_t SequenceAt(std::string_view text, size_t at);

class Writer {
public:
    std::string text;

    void Open(char bracket) {
        Comma();
        text += bracket;
        first_.push_back(true);
    }
    void Close(char bracket) {
        const bool empty = first_.back();
        first_.pop_back();
        if (!empty) NewLine();
        text += bracket;
    }
    void Key(std::string_view name) {
        Comma();
        Quote(name);
        text += ": ";
        afterKey_ = true;
    }
    void String(std::string_view value) {
        Comma();
        Quote(value);
    }
    void Number(double value) {
        Comma();
        // JSON has no infinities or NaN.
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.10g", value);
        text += buffer;
        // A measure reads as one even when it is whole: 1.0, not 1.
        if (std::string_view(buffer).find_first_of(".en") == std::string_view::npos) text += ".0";
    }
    void Null() {
        Comma();
        text += "null";
    }
    void Boolean(bool value) {
        Comma();
        text += value ? "true" : "false";
    }
    void Integer(long long value) {
        Comma();
        text += std::to_string(value);
    }
    // A value written by another Writer, moved to this one's depth.
    void Document(std::string_view document) {
        Comma();
        for (const char c : document) {
            text += c;
            if (c == '\n') text.append(2 * first_.size(), ' ');
        }
    }

    // Shorthands for one member.
    void Member(std::string_view name, std::string_view value) {
        Key(name);
        String(value);
    }
    void Member(std::string_view name, double value) {
        Key(name);
        Number(value);
    }
    void MemberInteger(std::string_view name, long long value) {
        Key(name);
        Integer(value);
    }
    void MemberBoolean(std::string_view name, bool value) {
        Key(name);
        Boolean(value);
    }
    // A figure that may not have been measured: null then, never a
    // default that a script would take for a measure.
    void Member(std::string_view name, std::optional<double> value) {
        Key(name);
        if (value) {
            Number(*value);
        } else {
            Null();
        }
    }
    void MemberInteger(std::string_view name, std::optional<long long> value) {
        Key(name);
        if (value) {
            Integer(*value);
        } else {
            Null();
        }
    }

private:
    // One flag for each open bracket, innermost last, true until something is written inside it.
    // The size is also the nesting depth that NewLine indents by.
    std::vector<bool> first_;
    bool afterKey_ = false;

    void NewLine() {
        text += '\n';
        text.append(2 * first_.size(), ' ');
    }
    // Before a value or a key: the comma and line break its place needs.
    void Comma() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (first_.empty()) return;
        if (!first_.back()) text += ',';
        first_.back() = false;
        NewLine();
    }
    // Every string a document holds is UTF-8: a byte of a path that is not
    // is written as U+FFFD, which JSON readers accept (raw, they refuse the
    // whole document).
    void Quote(std::string_view raw) {
        const std::string valid = ValidUtf8(raw);
        const std::string_view value = valid;
        text += '"';
        for (const char c : value) {
            const unsigned char u = static_cast<unsigned char>(c);
            switch (c) {
                case '"': text += "\\\""; break;
                case '\\': text += "\\\\"; break;
                case '\n': text += "\\n"; break;
                case '\r': text += "\\r"; break;
                case '\t': text += "\\t"; break;
                default:
                    if (u < 0x20) {
                        char escape[8];
                        std::snprintf(escape, sizeof escape, "\\u%04x", u);
                        text += escape;
                    } else {
                        text += c;
                    }
            }
        }
        text += '"';
    }
};

// The length of the UTF-8 sequence that starts text[at], or 0 where none
// starts: a stray or missing continuation, an overlong form, a surrogate,
// or a code point past U+10FFFF.
size_t SequenceAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The member's name and the name as bytes, for a name that is not UTF-8.
void Name(Writer& json, std::string_view key, std::string_view name) {
    json.Member(key, ValidUtf8(name));
    if (IsUtf8(name)) return;
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 15];
    }
    json.Member(std::string(key) + "_bytes", hex);
}

// Seconds to a tenth of a millisecond: more digits than that are noise.
double Rounded(double seconds, double unit) { return std::round(seconds / unit) * unit; }
constexpr double kTimeUnit = 1e-4;
constexpr double kPulseUnit = 1e-8;

// What the reader leaves at zero or -1 where it found or measured nothing
// is written as null: a script must not take a time of -1, or a speed of
// 1.0 from a recording without pulses, for something read.
template <class T>
std::optional<T> When(bool measured, T value) {
    if (!measured) return std::nullopt;
    return value;
}
std::optional<double> Found(double seconds) { return When(seconds >= 0, Rounded(seconds, kTimeUnit)); }

// Which of the account's figures were measured. The reader fills its
// figures from the samples and the pulses it read; where it read none, they
// keep their defaults, and those must not be written as measures.
struct Measured {
    bool read = false;     // the recording was read: its format and length are known
    bool samples = false;  // and it held samples
    bool pulses = false;   // pulses were told apart as short and long
};

Measured MeasuredOf(const Recording& recording, const reader::Account& account) {
    Measured measured;
    measured.read = recording.unreadable.empty() && account.rate > 0;
    measured.samples = measured.read && account.durationSeconds > 0;
    // The pulses' means are those of the pulses read once a tape mark had
    // shown both kinds; the speed and the polarity rest on those pulses.
    measured.pulses = measured.samples && (account.pulses.shortSeconds > 0 || account.pulses.longSeconds > 0);
    return measured;
}

void Offsets(Writer& json, std::string_view name, const std::vector<size_t>& offsets) {
    json.Key(name);
    json.Open('[');
    for (size_t offset : offsets) json.Integer(static_cast<long long>(offset));
    json.Close(']');
}

void Block(Writer& json, const char* name, const reader::BlockAccount& block) {
    json.Open('{');
    json.Member("name", name);
    json.Member("status", reader::StatusName(block.status));
    json.Member("mark_seconds", Found(block.markSeconds));
    json.Key("copies");
    json.Open('[');
    for (const reader::CopyAccount& copy : block.copies) {
        json.Open('{');
        json.Member("start_seconds", Found(copy.startSeconds));
        json.Member("end_seconds", Found(copy.endSeconds));
        json.Member("checksum", reader::ChecksumName(copy.checksum));
        json.Key("damage");
        json.Open('[');
        for (const reader::Damage& damage : copy.damage) {
            json.Open('{');
            json.Member("kind", reader::DamageName(damage.kind));
            json.Member("seconds", Rounded(damage.seconds, kTimeUnit));
            json.Member("end_seconds", Rounded(damage.endSeconds, kTimeUnit));
            json.MemberInteger("first_byte", static_cast<long long>(damage.firstByte));
            json.MemberInteger("last_byte", static_cast<long long>(damage.lastByte));
            json.MemberInteger("pulses", damage.pulses);
            json.Close('}');
        }
        json.Close(']');
        json.Close('}');
    }
    json.Close(']');
    Offsets(json, "differences", block.differences);
    Offsets(json, "repairs", block.repairs);
    json.Member("cause", block.cause);
    json.Close('}');
}

// Adds the key to the object that is open, which lets Json use it both inside a program and at the
// root.
void Blocks(Writer& json, const reader::Program& program) {
    json.Key("blocks");
    json.Open('[');
    Block(json, "header", program.header);
    Block(json, "body", program.body);
    json.Close(']');
}

void Program(Writer& json, size_t number, const reader::Program& program) {
    json.Open('{');
    json.MemberInteger("number", static_cast<long long>(number));
    json.Member("start_seconds", Rounded(program.startSeconds, kTimeUnit));
    std::optional<long long> bodyLength;
    if (program.header.status != reader::BlockStatus::kFailed) bodyLength = tape::BodyLengthOf(program.header.bytes);
    json.MemberInteger("body_length", bodyLength);
    json.Member("status", program.Decoded() ? "decoded" : "failed");
    json.MemberBoolean("lost", program.lost);
    json.MemberInteger("polarity", program.polarity);
    json.Member("speed", When(program.speed > 0, program.speed));
    json.MemberInteger("channel", When<long long>(program.channel >= 0, program.channel));
    Blocks(json, program);
    json.Close('}');
}

}  // namespace

std::string Json(const Recording& recording, const reader::Account& account) {
    const Measured measured = MeasuredOf(recording, account);
    Writer json;
    json.Open('{');
    Name(json, "recording", recording.path);
    json.Key("format");
    json.Open('{');
    json.MemberInteger("rate", When<long long>(measured.read, std::llround(account.rate)));
    json.MemberInteger("channels", When<long long>(measured.read, account.channels));
    json.MemberInteger("bits", When<long long>(recording.bits > 0, recording.bits));
    json.Close('}');
    json.Member("duration_seconds", When(measured.read, Rounded(account.durationSeconds, kTimeUnit)));
    json.MemberInteger("missing_bytes",
                       When(recording.lengthAnnounced, static_cast<long long>(recording.missingBytes)));
    json.Key("error");
    if (recording.unreadable.empty()) {
        json.Null();
    } else {
        json.String(recording.unreadable);
    }

    const reader::Levels& levels = account.levels;
    json.Key("levels");
    json.Open('{');
    json.Member("peak", When<double>(measured.samples, levels.peak));
    json.Member("dc_offset", When<double>(measured.samples, levels.dcOffset));
    json.Member("clipped_fraction", When<double>(measured.samples, levels.clippedFraction));
    json.Member("snr_db", When<double>(measured.samples && levels.snrMeasured, levels.snrDb));
    json.Close('}');

    // Each kind's figures once a pulse of it was told apart.
    const reader::PulseStats& pulses = account.pulses;
    const bool shorts = measured.pulses && pulses.shortSeconds > 0;
    const bool longs = measured.pulses && pulses.longSeconds > 0;
    json.Key("pulses");
    json.Open('{');
    json.Member("short_seconds", When(shorts, Rounded(pulses.shortSeconds, kPulseUnit)));
    json.Member("long_seconds", When(longs, Rounded(pulses.longSeconds, kPulseUnit)));
    json.Member("short_spread_seconds", When(shorts, Rounded(pulses.shortSpread, kPulseUnit)));
    json.Member("long_spread_seconds", When(longs, Rounded(pulses.longSpread, kPulseUnit)));
    json.Member("boundary_seconds",
                When(measured.pulses && pulses.boundarySeconds > 0, Rounded(pulses.boundarySeconds, kPulseUnit)));
    json.Close('}');
    json.Member("speed", When(measured.pulses, account.speed));
    json.MemberInteger("polarity", When<long long>(measured.pulses, account.polarity));

    json.Key("programs");
    json.Open('[');
    for (size_t i = 0; i < account.programs.size(); ++i) Program(json, i + 1, account.programs[i]);
    json.Close(']');
    // Scripts written for one program a recording read the first here.
    if (!account.programs.empty()) {
        const size_t first = reader::FirstFound(account.programs);
        Blocks(json, account.programs[first < account.programs.size() ? first : 0]);
    } else {
        json.Key("blocks");
        json.Open('[');
        json.Close(']');
    }

    json.Key("notes");
    json.Open('[');
    for (const reader::Note& note : account.notes) {
        json.Open('{');
        json.Member("seconds", Rounded(note.seconds, kTimeUnit));
        json.Member("text", note.text);
        json.Close('}');
    }
    json.Close(']');
    json.Member("verdict", Decoded(account) ? "decoded" : "failed");
    json.Key("advice");
    json.Open('[');
    for (const std::string& sentence : Advice(recording, account)) json.String(sentence);
    json.Close(']');
    json.Close('}');
    return json.text;
}

std::string JsonUnaccounted(const std::string& path, const std::string& status) {
    Writer json;
    json.Open('{');
    Name(json, "recording", path);
    json.Member("status", status);
    json.Member("verdict", "failed");
    json.Close('}');
    return json.text;
}

std::string JsonDocument(const std::vector<std::string>& recordings) {
    Writer json;
    json.Open('{');
    json.Member("cassix_version", CASSIX_VERSION_STRING);
    json.MemberInteger("schema_version", kSchemaVersion);
    json.Key("recordings");
    json.Open('[');
    for (const std::string& recording : recordings) json.Document(recording);
    json.Close(']');
    json.Close('}');
    return json.text;
}

bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = SequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = SequenceAt(text, at);
        if (length == 0) {
            valid += kReplacementCharacter;
            ++at;
        } else {
            valid.append(text.substr(at, length));
            at += length;
        }
    }
    return valid;
}

bool IsReport(std::string_view text) {
    // A document whose top level is an object with the member
    // schema_version, or an array of such objects, as version 1 wrote a
    // batch's (a user may still have one to replace): the scan checks the
    // brackets and strings of the whole text, not the values' syntax.
    size_t at = 0;
    const auto space = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
    };
    // Skips a string at text[at] == '"'; false when it never ends.
    const auto skipString = [&](std::string* content) {
        for (++at; at < text.size(); ++at) {
            if (text[at] == '\\') {
                if (++at == text.size()) return false;
                if (content != nullptr) *content += '\\';
            } else if (text[at] == '"') {
                ++at;
                return true;
            }
            if (content != nullptr) *content += text[at];
        }
        return false;
    };
    // Skips the object or array at text[at]; versioned when it is an object
    // with the member schema_version among its own.
    const auto skipValue = [&](bool& versioned) {
        versioned = false;
        std::vector<char> closers;
        bool nameNext = false;  // the next string at the first level names a member
        do {
            space();
            if (at == text.size()) return false;
            const char c = text[at];
            if (c == '"') {
                const bool name = nameNext && closers.size() == 1;
                std::string content;
                if (!skipString(name ? &content : nullptr)) return false;
                if (name && content == "schema_version") versioned = true;
                nameNext = false;
                continue;
            }
            ++at;
            if (c == '{' || c == '[') {
                closers.push_back(c == '{' ? '}' : ']');
                nameNext = c == '{';
            } else if (c == '}' || c == ']') {
                if (closers.empty() || closers.back() != c) return false;
                closers.pop_back();
            } else if (c == ',') {
                nameNext = closers.back() == '}';
            }
        } while (!closers.empty());
        return true;
    };
    space();
    if (at == text.size()) return false;
    bool versioned = false;
    if (text[at] == '{') return skipValue(versioned) && (space(), at == text.size()) && versioned;
    if (text[at] != '[') return false;
    ++at;
    space();
    if (at < text.size() && text[at] == ']') return (++at, space(), at == text.size());
    for (;;) {
        space();
        if (at == text.size() || text[at] != '{' || !skipValue(versioned) || !versioned) return false;
        space();
        if (at == text.size()) return false;
        if (text[at] == ']') return (++at, space(), at == text.size());
        if (text[at] != ',') return false;
        ++at;
    }
}

}  // namespace cassix::report
