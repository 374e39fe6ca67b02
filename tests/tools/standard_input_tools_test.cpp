// Recordings from standard input and in formats that cannot be sought: read
// once as they come, never copied whole first, bounded, and a full
// temporary folder named as such.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <unistd.h>

#include "program_runner.h"
#include "report_documents.h"
#include "scratch.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Args = std::vector<std::string>;

// Bytes of a folder's files, its subfolders' included.
uint64_t FolderBytes(const std::string& folder) {
    uint64_t bytes = 0;
    std::error_code code;
    for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
    }
    return bytes;
}

// A native recording re-coded by libsndfile into a WAVE of another coding
// (GSM 6.10, IMA ADPCM), which the encoder does not write.
void Recode(const std::string& from, const std::string& to, int subtype) {
    SF_INFO in{};
    SNDFILE* source = sf_open(from.c_str(), SFM_READ, &in);
    ASSERT_NE(source, nullptr) << sf_strerror(nullptr);
    SF_INFO out{};
    out.samplerate = in.samplerate;
    out.channels = in.channels;
    out.format = SF_FORMAT_WAV | subtype;
    SNDFILE* target = sf_open(to.c_str(), SFM_WRITE, &out);
    ASSERT_NE(target, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames(8192);
    for (sf_count_t got; (got = sf_readf_float(source, frames.data(), 8192)) > 0;) sf_writef_float(target, frames.data(), got);
    sf_close(target);
    sf_close(source);
}

// The same text with one name put for another.
std::string Renamed(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct StreamCase {
    const char* name;
    Args encode;      // the encoder's options; the recording's name gives its container
    const char* file;
    int recode = 0;   // a libsndfile subtype to re-code the encoder's WAVE into
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streams : public ::testing::TestWithParam<StreamCase> {};

// The stream and its file, as a user pipes it (`cat FILE | cassix -d out -`)
// and names it: the same image, the same words, and nothing left behind.
// GSM 6.10 and the other codings libsndfile cannot seek in are among them.
TEST_P(Streams, APipeGivesWhatItsFileGives) {
    const StreamCase& c = GetParam();
    Scratch scratch;
    const TapeImage tape = RandomTape(300, 31);
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "in.csx", tape.Image()));
    const std::string recording = scratch.dir / c.file;
    Args encode = c.encode;
    encode.insert(encode.end(), {scratch.dir / "in.csx", "-o", c.recode != 0 ? scratch.dir / "plain.wav" : recording});
    ASSERT_EQ(RunEncoder(encode).status, 0);
    if (c.recode != 0) Recode(scratch.dir / "plain.wav", recording, c.recode);
    fs::create_directories(scratch.dir / "named");
    fs::create_directories(scratch.dir / "piped");

    const RunResult named = RunHost({"-v", "-d", scratch.dir / "named", recording}, scratch.env);
    const RunResult piped = RunHostPiping(recording, {"-v", "-d", scratch.dir / "piped", "-"}, scratch.env);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(piped.status, named.status) << piped.err;
    const std::string stem = fs::path(c.file).stem().string();
    EXPECT_EQ(Contents(scratch.dir / ("named/" + stem + ".csx")), tape.Image());
    EXPECT_EQ(Contents(scratch.dir / "piped/stdin.csx"), tape.Image());
    // Word for word, but for the names that begin the lines.
    const auto plain = [&](const std::string& text, const std::string& name, const std::string& folder) {
        std::string lines;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            if (line == name || line.starts_with(name + ":")) line = "REC" + line.substr(name.size());
            lines += line + "\n";
            at = end + 1;
        }
        return Renamed(lines, scratch.dir / folder, "OUT");
    };
    EXPECT_EQ(plain(piped.out, "-", "piped"), plain(Renamed(named.out, "/" + stem + ".csx", "/stdin.csx"), recording, "named"));
    EXPECT_EQ(plain(piped.err, "-", "piped"), plain(named.err, recording, "named"));
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

const StreamCase kStreamCases[] = {
    {"Native", {}, "native.wav"},
    {"Pcm16Stereo44k", {"--bits", "16", "--rate", "44100", "--channels", "2"}, "pcm16.wav"},
    {"Float48k", {"--float", "--rate", "48000"}, "float.wav"},
    {"Flac", {}, "lossless.flac"},
    {"Aiff", {"--bits", "16"}, "apple.aiff"},
    {"Vorbis", {}, "lossy.ogg"},
    {"Mp3", {}, "lossy.mp3"},
    {"Gsm610", {}, "gsm.wav", SF_FORMAT_GSM610},
    {"ImaAdpcm", {}, "ima.wav", SF_FORMAT_IMA_ADPCM},
};

INSTANTIATE_TEST_SUITE_P(StandardInput, Streams, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& param) { return param.param.name; });

// A native recording's header as writers lay it out: chunks of any kind and
// size (odd ones unpadded, as the library walks them) before the samples, a
// data size that is true, unknown (all ones or 0, as recorders that stream
// write it) or too large, chunks after the samples, which the library reads
// as samples too. Each draw through a pipe gives what its file gives.
TEST(StandardInput, NativeHeadersOfEveryLayoutAsTheirFiles) {
    TempDir dir;
    std::mt19937 random(24);
    for (int draw = 0; draw < 12; ++draw) {
        const TapeImage tape = RandomTape(static_cast<uint16_t>(50 + random() % 400), static_cast<uint32_t>(draw));
        tape::WaveLayout layout;
        const auto chunk = [&](size_t largest) {
            static const char* const kIds[] = {"LIST", "fact", "bext", "junk", "PAD ", "cue "};
            return tape::ExtraChunk{kIds[random() % std::size(kIds)], tape::PatternBytes(random() % largest, static_cast<uint32_t>(draw))};
        };
        // Now and then more than a megabyte of them.
        for (size_t n = random() % 4; n > 0; --n) layout.before.push_back(chunk(draw % 3 == 0 ? 900000 : 5000));
        for (size_t n = random() % 2; n > 0; --n) layout.after.push_back(chunk(200));
        const int64_t sizes[] = {-1, 0xFFFFFFFF, 0, 0x7FFFFFFF};
        layout.dataSize = sizes[random() % std::size(sizes)];
        const std::string recording = dir / ("draw-" + std::to_string(draw) + ".wav");
        ASSERT_TRUE(tape::WriteBytes(recording, tape::EncodeTape(tape.header, tape.body, {}, {}, layout)));

        const RunResult named = RunHost({"analyze", "--json", recording});
        const RunResult piped = RunHostPiping(recording, {"analyze", "--json", "-"});
        EXPECT_EQ(piped.status, named.status) << draw;
        EXPECT_EQ(Renamed(piped.out, "\"-\"", "\"R\""), Renamed(named.out, "\"" + recording + "\"", "\"R\"")) << draw;
        ReadReport(named.out);
        fs::remove(dir / "stdin.csx");
        const RunResult decoded = RunHostPiping(recording, {"-d", dir.path().string(), "-"});
        EXPECT_EQ(decoded.status, 0) << draw << decoded.err;
        EXPECT_EQ(Contents(dir / "stdin.csx"), tape.Image()) << draw;
    }
}

// A stream in the temporary folder only as far as its conversion takes:
// 16-bit stereo at 44.1 kHz is 176,400 bytes a second, the library's format
// 22,050, and the conversion's kept stream for the peak scaling 88,200.
// Analysis writes nothing there at all. Seen from the writing end, while
// the stream is still coming.
TEST(StandardInput, IsReadAsItComesNeverCopiedWhole) {
    Scratch scratch;
    const TapeImage tape = RandomTape(3000, 5);
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "in.csx", tape.Image()));
    const std::string recording = scratch.dir / "side.wav";
    ASSERT_EQ(RunEncoder({"--bits", "16", "--rate", "44100", "--channels", "2", scratch.dir / "in.csx", "-o", recording})
                  .status,
              0);
    const uint64_t size = fs::file_size(recording);
    for (const Args& args : {Args{"-d", scratch.dir.path().string(), "-"}, Args{"analyze", "-"}}) {
        std::FILE* file = std::fopen(recording.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        uint64_t peak = 0;
        RunSetup setup;
        setup.environment = scratch.env;
        setup.stdinPipe = [&](std::string& piece) {
            peak = std::max(peak, FolderBytes(scratch.tmp));
            piece.resize(1 << 15);
            piece.resize(std::fread(piece.data(), 1, piece.size(), file));
            if (piece.empty()) {
                // The whole stream is in the pipe: give the program time to
                // have read it before the stream ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                peak = std::max(peak, FolderBytes(scratch.tmp));
            }
            return !piece.empty();
        };
        const RunResult result = RunProgramWith(HostProgram(), args, setup);
        std::fclose(file);
        EXPECT_EQ(result.status, 0) << args[0] << result.err;
        if (args[0] == "analyze") {
            EXPECT_EQ(peak, 0u);
        } else {
            EXPECT_LE(peak, size * 3 / 4) << "of " << size;
            EXPECT_EQ(Contents(scratch.dir / "stdin.csx"), tape.Image());
        }
        EXPECT_THAT(scratch.Left(), IsEmpty());
    }
}

// A stream that does not end (a recorder left running into the program)
// stops at four hours, with a sentence, and leaves nothing behind.
TEST(StandardInput, AnEndlessStreamStopsAtTheBound) {
    Scratch scratch;
    tape::WaveLayout layout;
    layout.dataSize = 0xFFFFFFFF;
    const tape::Bytes head = tape::WaveFile({}, layout);
    for (const Args& args : {Args{"-d", scratch.dir.path().string(), "-"}, Args{"analyze", "-"}}) {
        uint64_t sent = 0;
        RunSetup setup;
        setup.environment = scratch.env;
        setup.deadlineMs = 600000;
        // Ends somewhat past the bound all the same, so that a program that
        // misses it fails here instead of filling the disk.
        constexpr uint64_t kBound = uint64_t{4} * 3600 * 22050;
        setup.stdinPipe = [&](std::string& piece) {
            if (sent > kBound + (64u << 20)) return false;
            if (sent == 0) {
                piece.assign(head.begin(), head.end());
            } else {
                piece.assign(size_t{1} << 20, static_cast<char>(0x80));  // silence
            }
            sent += piece.size();
            return true;
        };
        const RunResult result = RunProgramWith(HostProgram(), args, setup);
        EXPECT_EQ(result.status, 1) << args[0];
        const std::string sentence = "standard input runs past 4 hours of recording";
        EXPECT_THAT(args[0] == "analyze" ? result.out : result.err, HasSubstr(sentence));
        // Four hours of samples, and no more than the pipe and a read hold.
        EXPECT_GE(sent, kBound);
        EXPECT_LE(sent, kBound + (8u << 20));
        EXPECT_FALSE(fs::exists(scratch.dir / "stdin.csx"));
        EXPECT_THAT(scratch.Left(), IsEmpty());
    }
}

// A temporary folder with no room: the run fails naming that folder, for a
// native recording that needs no conversion as for a stream.
TEST(StandardInput, AFullTemporaryFolderIsNamed) {
    Scratch scratch;
    const TmpfsOver tmpfs(scratch.tmp, "size=256k");
    if (!tmpfs.mounted) GTEST_SKIP() << "needs root to mount a tmpfs";
    const TapeImage tape = RandomTape(3000, 9);
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({scratch.dir / "in.csx", "-o", scratch.dir / "native.wav"}).status, 0);
    {
        // Every block taken.
        std::FILE* filler = std::fopen((scratch.tmp + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const std::string full = "the temporary folder ";
    const RunResult named = RunHost({scratch.dir / "native.wav"}, scratch.env);
    EXPECT_EQ(named.status, 1);
    EXPECT_THAT(named.err, HasSubstr(full));
    EXPECT_THAT(named.err, HasSubstr(TestingWindowsPrograms() ? "(TMP) is full" : scratch.tmp + " (TMPDIR) is full"));
    EXPECT_FALSE(fs::exists(scratch.dir / "native.csx"));

    fs::remove(scratch.tmp + "/filler");
    // Room for the head of the stream, not for all of it.
    const RunResult piped = RunHostPiping(scratch.dir / "native.wav", {"-d", scratch.dir.path().string(), "-"}, scratch.env);
    EXPECT_EQ(piped.status, 1);
    EXPECT_THAT(piped.err, HasSubstr(full));
    EXPECT_THAT(piped.err, HasSubstr("is full"));
    EXPECT_FALSE(fs::exists(scratch.dir / "stdin.csx"));
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

// The later programs of a side are written through recordings of their own
// in the temporary folder, each gone once its pass is over: a folder with
// room for two of them takes a side of five.
TEST(StandardInput, LaterProgramsTakeTheTemporaryFolderOneAtATime) {
    Scratch scratch;
    std::vector<TapeImage> tapes;
    tape::Bytes samples;
    for (uint32_t n = 0; n < 5; ++n) {
        tapes.push_back(RandomTape(2000, 40 + n));
        const tape::Bytes more = tape::PulsesToSamples(tape::TapePulses(tapes.back().header, tapes.back().body, {}));
        samples.insert(samples.end(), more.begin(), more.end());
    }
    const tape::Bytes side = tape::WaveFile(samples);
    const tape::Bytes one = tape::EncodeTape(tapes[1].header, tapes[1].body);
    // The Windows programs copy the recording itself in where the folder is
    // on another volume: room for it too.
    const size_t room = one.size() * 2 + (TestingWindowsPrograms() ? side.size() : 0);
    const std::string size = "size=" + std::to_string(room / 1024) + "k";
    const TmpfsOver tmpfs(scratch.tmp, size);
    if (!tmpfs.mounted) GTEST_SKIP() << "needs root to mount a tmpfs";
    ASSERT_TRUE(tape::WriteBytes(scratch.dir / "side.wav", side));
    const RunResult result = RunHost({scratch.dir / "side.wav"}, scratch.env);
    EXPECT_EQ(result.status, 0) << result.err;
    for (size_t n = 0; n < tapes.size(); ++n) {
        const std::string name = n == 0 ? "side.csx" : "side-" + std::to_string(n + 1) + ".csx";
        EXPECT_EQ(Contents(scratch.dir / name), tapes[n].Image()) << name;
    }
    EXPECT_THAT(scratch.Left(), IsEmpty());
}

}  // namespace
}  // namespace cassix::testing
