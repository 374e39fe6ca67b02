// What the reader's targets over known sides promise of every account.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

#include "cassix/reader.h"
#include "fuzz_check.h"

// A known side's blocks, header then body of each program, and whether each
// is still on the tape the reader was given (not lost).
using SideBlocks = std::vector<std::array<std::vector<uint8_t>, 2>>;
using KeptBlocks = std::vector<std::array<bool, 2>>;

// Per program and block, per byte of its copies (the block's own, then the
// two checksum bytes), whether the damage rewrote that copy there, which
// can leave pulses of the other kind as clear as the tape's own. A byte
// rewritten in one copy, where the other copy gave nothing (or was
// rewritten alike), is a true recording of another value, with a count of
// 1 bits that can come out the same: one clean copy is all the reader asks
// of a byte the other copy lost, so no reader can tell it from the tape's. Lost, repeated and
// silenced stretches rewrite nothing.
struct CopyDamage {
    std::vector<uint8_t> rewritten[2];

    explicit CopyDamage(size_t bytes = 0) {
        for (size_t c = 0; c < 2; ++c) rewritten[c].assign(bytes + 2, 0);
    }
    // Damage at byte k of copy c, which moves edges into the bytes beside
    // it too.
    void Mark(size_t c, size_t k, bool rewrites) {
        if (!rewrites) return;
        const size_t last = rewritten[c].size() - 1;
        for (size_t i = k > 0 ? k - 1 : 0; i <= std::min(k + 1, last); ++i) rewritten[c][i] = 1;
    }
    // Whether the value settled for byte k is what a rewritten copy read
    // there, the other copy having read nothing there or, rewritten too,
    // the same.
    bool Forged(size_t k, const cassix::reader::BlockAccount& read) const {
        const auto readAs = [&](size_t c) {
            const std::vector<cassix::reader::ByteReading>& bytes = read.copies[c].bytes;
            return bytes.size() > k && bytes[k].read && bytes[k].value == read.bytes[k];
        };
        const auto readNothing = [&](size_t c) {
            const std::vector<cassix::reader::ByteReading>& bytes = read.copies[c].bytes;
            return bytes.size() <= k || !bytes[k].read;
        };
        for (size_t c = 0; c < 2; ++c) {
            if (rewritten[c][k] == 0 || !readAs(c)) continue;
            if (readNothing(1 - c) || (rewritten[1 - c][k] != 0 && readAs(1 - c))) return true;
        }
        return false;
    }
};
using SideDamage = std::vector<std::array<CopyDamage, 2>>;

// Every block the reader settles is one still on the side: none it made up
// from damage, none whose copies were lost; given the damage, one may differ
// from a kept block only at bytes where it holds what a forged copy read. The input counts
// towards the share that reached the verdict.
inline void RequireKeptBlocks(const std::vector<cassix::reader::Program>& programs, const SideBlocks& blocks,
                              const KeptBlocks& kept, const SideDamage* damage = nullptr) {
    bool reached = false;
    for (const cassix::reader::Program& program : programs) {
        reached = reached || program.header.markSeconds >= 0;
        const std::array<const cassix::reader::BlockAccount*, 2> read{&program.header, &program.body};
        for (size_t b = 0; b < 2; ++b) {
            if (read[b]->status == cassix::reader::BlockStatus::kFailed) continue;
            bool onTheSide = false;
            bool forged = false;
            for (size_t p = 0; p < blocks.size(); ++p) {
                if (!kept[p][b] || blocks[p][b].size() != read[b]->bytes.size()) continue;
                onTheSide = onTheSide || blocks[p][b] == read[b]->bytes;
                bool explained = damage != nullptr;
                for (size_t k = 0; k < blocks[p][b].size() && explained; ++k) {
                    explained = blocks[p][b][k] == read[b]->bytes[k] || (*damage)[p][b].Forged(k, *read[b]);
                }
                forged = forged || explained;
            }
            FUZZ_REQUIRE(onTheSide || forged);
        }
    }
    FuzzCountVerdict(reached);
}
