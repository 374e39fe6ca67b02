// The account as JSON. The document is small and only ever written, so a
// writer of its own serves; kSchemaVersion keeps the names' meanings.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "cassix/report.h"
#include "cassix/tape_signal.h"

namespace cassix::report {
namespace {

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
    void Integer(long long value) {
        Comma();
        text += std::to_string(value);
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

private:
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
    void Quote(std::string_view value) {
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
                        // Bytes of a path that are not UTF-8 pass as they are;
                        // readers replace what they cannot decode.
                        text += c;
                    }
            }
        }
        text += '"';
    }
};

// Seconds to a tenth of a millisecond: more digits than that are noise.
double Rounded(double seconds, double unit) { return std::round(seconds / unit) * unit; }
constexpr double kTimeUnit = 1e-4;
constexpr double kPulseUnit = 1e-8;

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
    json.Member("mark_seconds", Rounded(block.markSeconds, kTimeUnit));
    json.Key("copies");
    json.Open('[');
    for (const reader::CopyAccount& copy : block.copies) {
        json.Open('{');
        json.Member("start_seconds", Rounded(copy.startSeconds, kTimeUnit));
        json.Member("end_seconds", Rounded(copy.endSeconds, kTimeUnit));
        json.Member("checksum", reader::ChecksumName(copy.checksum));
        json.Close('}');
    }
    json.Close(']');
    Offsets(json, "differences", block.differences);
    Offsets(json, "repairs", block.repairs);
    json.Member("cause", block.cause);
    json.Close('}');
}

void Blocks(Writer& json, const reader::Program& program) {
    json.Key("blocks");
    json.Open('[');
    Block(json, "header", program.header);
    Block(json, "body", program.body);
    json.Close(']');
}

}  // namespace

std::string Json(const Recording& recording, const reader::Account& account) {
    Writer json;
    json.Open('{');
    json.MemberInteger("schema_version", kSchemaVersion);
    json.Member("recording", recording.path);
    json.Key("format");
    json.Open('{');
    json.MemberInteger("rate", std::llround(account.rate));
    json.MemberInteger("channels", account.channels);
    json.MemberInteger("bits", recording.bits);
    json.Close('}');
    json.Member("duration_seconds", Rounded(account.durationSeconds, kTimeUnit));
    json.MemberInteger("missing_bytes", static_cast<long long>(recording.missingBytes));
    json.Key("error");
    if (recording.unreadable.empty()) {
        json.Null();
    } else {
        json.String(recording.unreadable);
    }

    const reader::Levels& levels = account.levels;
    json.Key("levels");
    json.Open('{');
    json.Member("peak", static_cast<double>(levels.peak));
    json.Member("dc_offset", static_cast<double>(levels.dcOffset));
    json.Member("clipped_fraction", static_cast<double>(levels.clippedFraction));
    json.Member("snr_db", static_cast<double>(levels.snrDb));
    json.Close('}');

    const reader::PulseStats& pulses = account.pulses;
    json.Key("pulses");
    json.Open('{');
    json.Member("short_seconds", Rounded(pulses.shortSeconds, kPulseUnit));
    json.Member("long_seconds", Rounded(pulses.longSeconds, kPulseUnit));
    json.Member("short_spread_seconds", Rounded(pulses.shortSpread, kPulseUnit));
    json.Member("long_spread_seconds", Rounded(pulses.longSpread, kPulseUnit));
    json.Member("boundary_seconds", Rounded(pulses.boundarySeconds, kPulseUnit));
    json.Close('}');
    json.Member("speed", account.speed);
    json.MemberInteger("polarity", account.polarity);

    json.Key("programs");
    json.Open('[');
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        json.Open('{');
        json.MemberInteger("number", static_cast<long long>(i + 1));
        json.Member("start_seconds", Rounded(program.startSeconds, kTimeUnit));
        json.Key("body_length");
        if (program.header.status != reader::BlockStatus::kFailed) {
            json.Integer(tape::BodyLengthOf(program.header.bytes));
        } else {
            json.Integer(-1);
        }
        json.Member("status", program.Decoded() ? "decoded" : "failed");
        Blocks(json, program);
        json.Close('}');
    }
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

std::string JsonArray(const std::vector<std::string>& documents) {
    std::string text = "[";
    for (size_t i = 0; i < documents.size(); ++i) {
        text += i == 0 ? "\n" : ",\n";
        // Each document one level deeper.
        for (size_t at = 0; at < documents[i].size(); ++at) {
            if (at == 0) text += "  ";
            text += documents[i][at];
            if (documents[i][at] == '\n') text += "  ";
        }
    }
    return text + (documents.empty() ? "]" : "\n]");
}

}  // namespace cassix::report
