// The account for a person: what the recording is, how it sounds, what the
// reader found along it, and the verdict with the next step.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cassix/report.h"
#include "cassix/tape_signal.h"
#include "words.h"

namespace cassix::report {
namespace {

// Three decimals of a millisecond resolve one microsecond: 0.00025 s prints as "0.250 ms".
std::string Milliseconds(double seconds) { return Format("%.3f ms", seconds * 1000.0); }

// The level is a linear amplitude with 1.0 as full scale, so 0.5 prints as "-6.0 dB of full
// scale". Zero is answered before the logarithm, which would give minus infinity.
std::string Decibels(float level) {
    if (level <= 0) return "0 (silent)";
    return Format("%.1f dB of full scale", 20.0 * std::log10(static_cast<double>(level)));
}

// One line of the timeline: the time, then what happened there.
void Event(std::string& text, double seconds, const std::string& what) {
    text += "    " + Format("%7.1f s", seconds) + "  " + what + "\n";
}

}  // namespace

// Each kind reads its own fields of the damage: the two times, the signed pulse count or the byte
// range. Only kCutOff leaves the switch, for the sentence at the end.
std::string DamageWords(const reader::Damage& damage) {
    switch (damage.kind) {
        case reader::DamageKind::kNoSignal: {
            const double seconds = damage.endSeconds - damage.seconds;
            // From 999.5 ms on, the whole-millisecond format below would round up to "1000 ms", so
            // the text changes to seconds there and prints "1.0 s".
            if (seconds >= 0.9995) return Format("%.1f s without signal", seconds);
            // Below 9.95 ms one decimal is kept: 9.94 ms prints as "9.9 ms" and 9.96 ms as "10
            // ms", so "10.0 ms" does not appear.
            return Format(seconds < 0.00995 ? "%.1f ms without signal" : "%.0f ms without signal", 1000.0 * seconds);
        }
        case reader::DamageKind::kSlip: {
            const int pulses = std::abs(damage.pulses);
            // The sign gives the direction and the absolute value the count: -3 is "3 pulses
            // lost", 1 is "1 pulse gained".
            return std::to_string(pulses) + (pulses == 1 ? " pulse " : " pulses ") + (damage.pulses < 0 ? "lost" : "gained");
        }
        case reader::DamageKind::kUnreadable:
            return damage.firstByte == damage.lastByte
                       ? "byte " + std::to_string(damage.firstByte) + " not read clearly"
                       : "bytes " + std::to_string(damage.firstByte) + " to " + std::to_string(damage.lastByte) +
                             " not read clearly";
        case reader::DamageKind::kCutOff: break;
    }
    return "cut off by the end of the recording";
}

namespace {

// What damage did to a copy, in words, and how the block came through it.
std::string DamageLine(const reader::Damage& damage, const reader::BlockAccount& block, size_t copy) {
    std::string what = DamageWords(damage);
    const char* other = copy == 0 ? "the second copy" : "the first copy";
    bool repaired = false;
    // The damage's byte range includes both ends: for bytes 12 to 40, a repair at 40 counts and
    // one at 41 does not.
    for (size_t offset : block.repairs) repaired = repaired || (offset >= damage.firstByte && offset <= damage.lastByte);
    switch (block.status) {
        case reader::BlockStatus::kRepaired:
            // The block's status alone is not enough, since the repair may lie outside this
            // damage; the words are added only when a repaired byte falls within it.
            if (repaired) what += std::string("; repaired from ") + other;
            break;
        case reader::BlockStatus::kOneCopy:
            // Only a copy whose checksum did not hold was replaced by the other; damage in the
            // copy that was used keeps its plain words.
            if (block.copies[copy].checksum != reader::CopyChecksum::kOk) what += std::string("; read from ") + other;
            break;
        case reader::BlockStatus::kConfirmed:
        case reader::BlockStatus::kFailed: break;
    }
    return what;
}

// Writes the tape mark, then each copy followed by its damage, then one untimed line on how the
// block was settled. Events come out in this order and are not sorted by time.
void BlockTimeline(std::string& text, const char* name, const reader::BlockAccount& block) {
    const std::string what(name);
    if (block.markSeconds >= 0) Event(text, block.markSeconds, what + " tape mark");
    for (size_t c = 0; c < block.copies.size(); ++c) {
        const reader::CopyAccount& copy = block.copies[c];
        const std::string copyName = what + (c == 0 ? " first copy" : " second copy");
        // A negative start means the copy was not found, so it has no time to print; the settled
        // line below reports it instead.
        if (copy.startSeconds < 0) continue;
        std::string line = copyName + ": checksum " + reader::ChecksumName(copy.checksum);
        if (copy.endSeconds >= 0) line += " (to " + Seconds(copy.endSeconds) + ")";
        if (copy.checksum == reader::CopyChecksum::kBad) {
            // DamageSeconds gives -1 when every byte was read clearly and nothing shows where the
            // checksum went wrong; the line then names no place.
            const double at = DamageSeconds(block, c);
            if (at >= 0) line += ", damaged near " + Seconds(at);
        }
        Event(text, copy.startSeconds, line);
        for (const reader::Damage& damage : copy.damage) Event(text, damage.seconds, copyName + ": " + DamageLine(damage, block, c));
    }
    std::string settled = what + " " + reader::StatusName(block.status);
    for (size_t c = 0; c < block.copies.size(); ++c) {
        if (block.copies[c].startSeconds < 0) settled += std::string("; its ") + (c == 0 ? "first" : "second") + " copy was not found";
    }
    if (!block.differences.empty()) {
        std::vector<size_t> offsets = block.differences;
        std::string list;
        // Lists at most eight offsets, the same limit as kListedOffsets in words.cpp: ten offsets
        // print as eight and " and 2 more".
        for (size_t i = 0; i < offsets.size() && i < 8; ++i) list += (i == 0 ? "" : ", ") + std::to_string(offsets[i]);
        if (offsets.size() > 8) list += " and " + std::to_string(offsets.size() - 8) + " more";
        settled += "; the copies disagree at bytes " + list;
    }
    if (!block.cause.empty()) settled += ": " + block.cause;
    text += "              " + settled + "\n";
}

}  // namespace

std::string Text(const Recording& recording, const reader::Account& account) {
    std::string text = recording.path + "\n";
    // A recording that could not be read gets only its path, the verdict and the advice; none of
    // the account's measurements are printed.
    if (!recording.unreadable.empty()) {
        text += "  verdict:  failed\n";
        for (const std::string& sentence : Advice(recording, account)) text += "  advice:   " + sentence + "\n";
        return text;
    }
    text += "  format:   " + Format("%.0f Hz", account.rate) + ", " + std::to_string(account.channels) +
            (account.channels == 1 ? " channel" : " channels") +
            (recording.bits > 0 ? ", " + std::to_string(recording.bits) + "-bit" : "") + ", " +
            Seconds(account.durationSeconds) + "\n";
    const reader::Levels& levels = account.levels;
    text += "  levels:   peak " + Decibels(levels.peak) + ", DC offset " +
            Format("%+.4f", static_cast<double>(levels.dcOffset)) + ", clipped " +
            Format("%.2f %%", 100.0 * static_cast<double>(levels.clippedFraction)) + ", signal to noise " +
            (levels.snrMeasured ? "about " + Format("%.0f dB", static_cast<double>(levels.snrDb))
                                : std::string("not measured (no stretch between programs)")) +
            "\n";
    const reader::PulseStats& pulses = account.pulses;
    text += "  pulses:   short " + Milliseconds(pulses.shortSeconds) + " (spread " + Milliseconds(pulses.shortSpread) +
            "), long " + Milliseconds(pulses.longSeconds) + " (spread " + Milliseconds(pulses.longSpread) +
            "), boundary " + Milliseconds(pulses.boundarySeconds) + "\n";
    // The spread of the short pulses as a percentage of their length: 0.01 ms on 0.25 ms is 4.0 %.
    // Without a measured short pulse the result is 0 instead of a division by zero.
    const double flutter = pulses.shortSeconds > 0 ? 100.0 * pulses.shortSpread / pulses.shortSeconds : 0.0;
    text += "  speed:    " + Format("%.3f", account.speed) + " of the nominal (" +
            Format("%+.1f %%", std::round(1000.0 * (account.speed - 1.0)) / 10.0 + 0.0) + "), wow, flutter and jitter " +
            Format("%.1f %%", flutter) + "\n";
    text += "  polarity: " + std::to_string(account.polarity) +
            (account.polarity == 0 ? " (pulses lead with the high level)\n" : " (pulses lead with the low level)\n");
    if (account.programs.empty()) text += "  no program found\n";
    for (size_t i = 0; i < account.programs.size(); ++i) {
        const reader::Program& program = account.programs[i];
        text += "  program " + std::to_string(i + 1) + " at " + Seconds(program.startSeconds);
        // The body's length is taken from the header's bytes, so it is shown only when the header
        // was settled.
        if (program.header.status != reader::BlockStatus::kFailed) {
            text += ", body " + std::to_string(tape::BodyLengthOf(program.header.bytes)) + " bytes";
        }
        text += program.Decoded() ? ": decoded" : ": failed";
        // Where a program's own reading differs from the recording's.
        if (program.channel >= 0) {
            // Left and right are used only for two channels; otherwise the zero-based index is
            // printed counting from 1, so index 2 is "channel 3".
            text += account.channels == 2 ? (program.channel == 0 ? ", read from the left channel alone"
                                                                   : ", read from the right channel alone")
                                          : ", read from channel " + std::to_string(program.channel + 1) + " alone";
        }
        if (program.polarity != account.polarity) text += ", polarity " + std::to_string(program.polarity);
        // Differences under 0.005 are left out: against 1.000, a program at 1.004 adds nothing and
        // one at 1.006 prints its speed. A speed of 0 or less is skipped too.
        if (program.speed > 0 && std::fabs(program.speed - account.speed) >= 0.005) {
            text += ", speed " + Format("%.3f", program.speed);
        }
        text += "\n";
        Event(text, program.startSeconds, "gap");
        BlockTimeline(text, "header", program.header);
        BlockTimeline(text, "body", program.body);
    }
    for (const reader::Note& note : account.notes) text += "  note at " + Seconds(note.seconds) + ": " + note.text + "\n";
    // One failed program makes the whole verdict "failed", as does a recording with no programs.
    text += std::string("  verdict:  ") + (Decoded(account) ? "decoded" : "failed") + "\n";
    for (const std::string& sentence : Advice(recording, account)) text += "  advice:   " + sentence + "\n";
    return text;
}

}  // namespace cassix::report
