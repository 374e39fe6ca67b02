// cassix analyze and the conversion's own messages: what the reader's account
// says about a dump, in text, JSON and a picture, and why a failure failed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "advice_cases.h"
#include "cassix_version.h"
#include "dump_cases.h"
#include "program_runner.h"
#include "report_documents.h"
#include "svg_elements.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

// 11 samples at 22,050 Hz last about 0.499 ms and 21 about 0.952 ms; the boundary between short
// and long that the analysis reports has to fall between the two.
constexpr double kWriterShort = 11.0 / 22050.0;  // the writer's default pulses, both runs
constexpr double kWriterLong = 21.0 / 22050.0;

// Interleaved 44.1 kHz stereo 16-bit frames as a WAVE file.
void WriteFrames(const std::string& path, const std::vector<short>& frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_write_short(file, frames.data(), static_cast<sf_count_t>(frames.size())),
              static_cast<sf_count_t>(frames.size()));
    sf_close(file);
}

// A dump as a user's sound card gives it: 44.1 kHz, stereo, 16-bit, each of
// the writer's 22,050 Hz samples held for two frames. Samples from..to (at
// 22,050 Hz) are scaled by gain: a dropout.
void AppendStereo(std::vector<short>& frames, const tape::Bytes& samples, size_t from = 0, size_t to = 0,
                  double gain = 1.0) {
    frames.reserve(frames.size() + samples.size() * 4);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double scale = i >= from && i < to ? gain : 1.0;
        const auto value = static_cast<short>(std::lround((samples[i] - 128) * 256 * scale));
        frames.insert(frames.end(), {value, value, value, value});
    }
}

void WriteStereoDump(const std::string& path, const tape::Bytes& samples, size_t from = 0, size_t to = 0,
                     double gain = 1.0) {
    std::vector<short> frames;
    AppendStereo(frames, samples, from, to, gain);
    WriteFrames(path, frames);
}

// The whole document of analyze --json on the recordings.
Json Analyze(const std::vector<std::string>& args, int status = 0) {
    std::vector<std::string> all{"analyze", "--json"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = RunHost(all);
    EXPECT_EQ(result.status, status) << result.err;
    return ReadReport(result.out);
}

// The account of one recording.
Json AnalyzeOne(const std::string& recording, int status = 0) { return OnlyRecording(Analyze({recording}, status)); }

// A time in the sentences, "14.2 s", as a number.
std::vector<double> TimesIn(const std::string& sentence) {
    std::vector<double> times;
    // Needs exactly one decimal and a lone s: "14.2 s" gives 14.2, while "14.25 s" and "14.2
    // samples" give nothing.
    const std::regex time(R"(([0-9]+\.[0-9]) s\b)");
    for (auto it = std::sregex_iterator(sentence.begin(), sentence.end(), time); it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1]));
    }
    return times;
}

// Members are built in the order declared, and map reads tape and samples reads map, so that order
// has to stay.
struct Dump {
    TempDir dir;
    TapeImage tape = RandomTape(400, 31);
    TapeMap map = MapTape(tape);
    tape::Bytes samples = tape::PulsesToSamples(map.pulses);
    // Seconds at which pulse index starts.
    double SecondsOf(size_t pulse) const { return static_cast<double>(tape::SampleOffsetOf(map.pulses, pulse)) / 22050.0; }
};

// A second of the quietest noise an 8-bit card gives (-1, 0 or +1 in 8 bits)
// before and after the tape: its zero crossings make pulses of every
// length, which are no speed of the tape's, and its power is the noise the
// signal stands above. Upright and upside down, the polarity is the tape's.
TEST(Analyze, TheSpeedPolarityAndNoiseAreTheProgramsNotTheNoiseAroundThem) {
    Dump dump;
    for (const int polarity : {0, 1}) {
        const std::string path = dump.dir / ("quiet-noise-" + std::to_string(polarity) + ".wav");
        std::vector<short> frames;
        uint32_t state = 12345;
        const auto noise = [&] {
            for (int i = 0; i < 2 * 44100; ++i) {
                state = state * 1664525u + 1013904223u;
                frames.push_back(static_cast<short>(256 * (static_cast<int>(state >> 30) % 3 - 1)));
            }
        };
        noise();
        AppendStereo(frames, dump.samples);
        noise();
        if (polarity == 1) {
            for (short& frame : frames) frame = static_cast<short>(-frame);
        }
        WriteFrames(path, frames);
        const Json doc = AnalyzeOne(path);
        EXPECT_EQ(doc["verdict"], "decoded");
        EXPECT_NEAR(doc["speed"].get<double>(), 1.0, 0.005);
        EXPECT_EQ(doc["polarity"], polarity);
        EXPECT_GE(doc["levels"]["snr_db"].get<double>(), 40.0) << doc["levels"];
    }
}

TEST(Analyze, CleanStereoDumpIsConfirmedWithTheWritersTiming) {
    Dump dump;
    const std::string path = dump.dir / "clean.wav";
    WriteStereoDump(path, dump.samples);
    const Json document = Analyze({path});
    EXPECT_EQ(document["cassix_version"], CASSIX_VERSION_STRING);
    EXPECT_EQ(document["schema_version"], 2);
    const Json doc = OnlyRecording(document);
    EXPECT_EQ(doc["recording"], path);
    EXPECT_EQ(doc["missing_bytes"], 0);
    EXPECT_EQ(doc["format"], (Json{{"rate", 44100}, {"channels", 2}, {"bits", 16}}));
    EXPECT_EQ(doc["verdict"], "decoded");
    EXPECT_NEAR(doc["duration_seconds"].get<double>(), static_cast<double>(dump.samples.size()) / 22050.0, 0.01);
    EXPECT_NEAR(doc["pulses"]["short_seconds"].get<double>(), kWriterShort, 0.05 * kWriterShort);
    EXPECT_NEAR(doc["pulses"]["long_seconds"].get<double>(), kWriterLong, 0.05 * kWriterLong);
    const double boundary = doc["pulses"]["boundary_seconds"];
    EXPECT_GT(boundary, kWriterShort);
    EXPECT_LT(boundary, kWriterLong);
    EXPECT_NEAR(doc["speed"].get<double>(), 1.0, 0.01);
    EXPECT_EQ(doc["polarity"], 0);
    ASSERT_EQ(doc["programs"].size(), 1u);
    EXPECT_EQ(doc["programs"][0]["body_length"], 400);
    EXPECT_EQ(doc["programs"][0]["status"], "decoded");
    EXPECT_EQ(doc["blocks"], doc["programs"][0]["blocks"]);
    ASSERT_EQ(doc["blocks"].size(), 2u);
    const size_t firstPulses[2] = {dump.map.headerCopy[0], dump.map.bodyCopy[0]};
    for (size_t b = 0; b < 2; ++b) {
        const Json& block = doc["blocks"][b];
        EXPECT_EQ(block["name"], b == 0 ? "header" : "body");
        EXPECT_EQ(block["status"], "confirmed");
        ASSERT_EQ(block["copies"].size(), 2u);
        for (const Json& copy : block["copies"]) EXPECT_EQ(copy["checksum"], "ok");
        // The first copy's first byte starts with its start pulse, just before.
        EXPECT_NEAR(block["copies"][0]["start_seconds"].get<double>(), dump.SecondsOf(firstPulses[b] - 1), 0.01);
    }
    EXPECT_TRUE(doc["advice"].empty()) << doc["advice"];
}

TEST(Analyze, DropoutInTheBodysFirstCopyIsRepairedAndTimed) {
    Dump dump;
    // 10 ms of silence, a third of the way into the body's first copy.
    const size_t at = tape::SampleOffsetOf(dump.map.pulses, dump.map.bodyCopy[0] + 9 * 130);
    const double seconds = static_cast<double>(at) / 22050.0;
    const std::string path = dump.dir / "dropout.wav";
    WriteStereoDump(path, dump.samples, at, at + 220, 0.0);
    const Json doc = AnalyzeOne(path);
    EXPECT_EQ(doc["verdict"], "decoded");
    const Json& body = doc["blocks"][1];
    EXPECT_EQ(body["status"], "repaired");
    EXPECT_EQ(body["copies"][0]["checksum"], "bad");
    EXPECT_EQ(body["copies"][1]["checksum"], "ok");
    EXPECT_EQ(doc["blocks"][0]["status"], "confirmed");
    // The dropout as the first copy's damage, at its time and length; the
    // second copy has none.
    bool found = false;
    for (const Json& damage : body["copies"][0]["damage"]) {
        if (damage["kind"] != "no-signal") continue;
        found = true;
        EXPECT_NEAR(damage["seconds"].get<double>(), seconds, 0.1);
        EXPECT_NEAR(damage["end_seconds"].get<double>() - damage["seconds"].get<double>(), 0.010, 0.001);
    }
    EXPECT_TRUE(found) << body["copies"][0];
    EXPECT_TRUE(body["copies"][1]["damage"].empty()) << body["copies"][1];
    bool named = false;
    for (const Json& sentence : doc["advice"]) {
        const std::string text = sentence;
        if (text.find("body") == std::string::npos) continue;
        for (double time : TimesIn(text)) named = named || std::fabs(time - seconds) < 0.25;
    }
    EXPECT_TRUE(named) << "dropout at " << seconds << " s; advice: " << doc["advice"];

    const RunResult text = RunHost({"analyze", path});
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("body first copy: checksum bad"));
    // The dropout itself, at its time, and how the body came through it.
    std::smatch event;
    ASSERT_TRUE(std::regex_search(text.out, event, std::regex(R"(([0-9.]+) s  body first copy: 10 ms without signal[^\n]*repaired from the second copy)")))
        << text.out;
    EXPECT_NEAR(std::stod(event[1]), seconds, 0.1);
    EXPECT_THAT(text.out, HasSubstr("body repaired"));
    EXPECT_THAT(text.out, HasSubstr("verdict:  decoded"));
}

// A right channel that holds only loud noise (a head that lost contact, a
// lead picking up interference) drowns the tape in the mix; the left one
// alone reads it, and the account says so.
TEST(Analyze, AChannelThatDrownsTheMixIsLeftOut) {
    Dump dump;
    const std::string path = dump.dir / "noisy-right.wav";
    std::vector<short> frames;
    uint32_t state = 777;
    for (uint8_t sample : dump.samples) {
        const auto value = static_cast<short>((sample - 128) * 128);
        for (int twice = 0; twice < 2; ++twice) {
            state = state * 1664525u + 1013904223u;
            frames.insert(frames.end(), {value, static_cast<short>(static_cast<int>(state >> 16) - 32768)});
        }
    }
    WriteFrames(path, frames);
    const RunResult text = RunHost({"analyze", path});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_THAT(text.out, HasSubstr("decoded, read from the left channel alone"));
    TempDir out;
    const RunResult run = RunHost({"-d", out.path().string(), path});
    ASSERT_EQ(run.status, 0) << run.err;
    tape::Bytes image;
    ASSERT_TRUE(tape::ReadBytes(out.path() / "noisy-right.csx", image));
    EXPECT_EQ(image, dump.tape.Image());
}

TEST(Analyze, WritesNothingButWhatIsAsked) {
    Dump dump;
    const std::string path = dump.dir / "tape.wav";
    ASSERT_TRUE(tape::WriteBytes(path, tape::WaveFile(dump.samples)));
    const RunResult result = RunHost({"analyze", path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dump.dir.names(), std::vector<std::string>{"tape.wav"});
    // Several recordings: the document of one, with both in order; a failed
    // one makes it 1.
    const std::string junk = dump.dir / "notes.txt";
    ASSERT_TRUE(tape::WriteBytes(junk, tape::Bytes(2000, 'x')));
    const Json docs = Analyze({path, junk}, 1)["recordings"];
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]["verdict"], "decoded");
    EXPECT_EQ(docs[1]["verdict"], "failed");
    EXPECT_THAT(docs[1]["advice"][0].get<std::string>(), HasSubstr("not a recording cassix can read"));
    // Standard input reads as the file itself would.
    const RunResult piped = RunHostReading(path, {"analyze", "--json", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    Json fromPipe = OnlyRecording(ReadReport(piped.out));
    EXPECT_EQ(fromPipe["recording"], "-");
    fromPipe["recording"] = path;
    EXPECT_EQ(fromPipe, docs[0]);
    EXPECT_EQ(dump.dir.names(), (std::vector<std::string>{"notes.txt", "tape.wav"}));
}

// A figure that was not measured, or a place that was not found, is null:
// never a default (a speed of 1.0, polarity 0, a rate of 0, a time of -1)
// that a script would take for what was read. The same figures are there
// wherever the recording did hold them.
TEST(Analyze, WhatWasNotMeasuredIsNull) {
    Dump dump;
    const tape::Bytes silence(2 * 22050, 128);
    tape::WaveLayout open;
    open.dataSize = 0xFFFFFFFF;  // as a writer that streams leaves it
    tape::TapeLayout badHeader;
    badHeader.header.badFirstCopy = true;
    badHeader.header.badSecondCopy = true;
    // Ends within the body's first copy: its second copy is never found.
    const size_t cut = tape::SampleOffsetOf(dump.map.pulses, dump.map.bodyCopy[0] + 9 * 100);
    const std::vector<uint8_t> shortened(dump.samples.begin(), dump.samples.begin() + static_cast<long>(cut));
    ASSERT_TRUE(tape::WriteBytes(dump.dir / "tape.csx", dump.tape.Image()));
    const std::string mp3 = dump.dir / "tape.mp3";
    ASSERT_EQ(RunEncoder({dump.dir / "tape.csx", "-o", mp3}).status, 0);

    const std::vector<std::string> pulses{"/pulses/short_seconds", "/pulses/long_seconds", "/pulses/short_spread_seconds",
                                          "/pulses/long_spread_seconds", "/pulses/boundary_seconds", "/speed",
                                          "/polarity"};
    const std::vector<std::string> format{"/format/rate", "/format/channels", "/duration_seconds"};
    const std::vector<std::string> levels{"/levels/peak", "/levels/dc_offset", "/levels/clipped_fraction"};
    const auto join = [](std::initializer_list<std::vector<std::string>> lists) {
        std::vector<std::string> all;
        for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
        return all;
    };
    const struct {
        const char* name;
        tape::Bytes contents;  // empty: the file as it stands (none, or the encoder's)
        int status;
        std::vector<std::string> null;
        std::vector<std::string> measured;
    } cases[] = {
        {"missing.wav", {}, 1, join({format, levels, pulses, {"/format/bits", "/missing_bytes", "/levels/snr_db"}}), {"/error"}},
        {"silence.wav", tape::WaveFile(silence), 1, join({pulses, {"/levels/snr_db", "/error"}}),
         join({format, levels, {"/format/bits", "/missing_bytes"}})},
        {"open.wav", tape::WaveFile(silence, open), 1, {"/missing_bytes", "/speed"}, join({format, levels})},
        {"empty.wav", tape::WaveFile({}), 1, join({levels, pulses}), format},
        {"bad-header.wav", tape::EncodeTape(dump.tape.header, dump.tape.body, badHeader), 1,
         {"/programs/0/body_length", "/error"}, join({pulses, {"/programs/0/blocks/0/mark_seconds"}})},
        {"shortened.wav", tape::WaveFile(shortened), 1,
         {"/programs/0/blocks/1/copies/1/start_seconds", "/programs/0/blocks/1/copies/1/end_seconds"},
         join({pulses, {"/programs/0/body_length", "/programs/0/blocks/1/copies/0/start_seconds",
                        "/programs/0/blocks/1/mark_seconds"}})},
        {"tape.mp3", {}, 0, {"/format/bits", "/missing_bytes", "/levels/snr_db"}, join({format, levels, pulses})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dump.dir / c.name;
        if (!c.contents.empty()) {
            ASSERT_TRUE(tape::WriteBytes(path, c.contents));
        }
        const Json doc = AnalyzeOne(path, c.status);
        for (const std::string& pointer : c.null) {
            EXPECT_TRUE(doc.contains(Json::json_pointer(pointer)) && doc[Json::json_pointer(pointer)].is_null())
                << pointer << " in " << doc.dump(2);
        }
        for (const std::string& pointer : c.measured) {
            EXPECT_TRUE(doc.contains(Json::json_pointer(pointer)) && !doc[Json::json_pointer(pointer)].is_null())
                << pointer << " in " << doc.dump(2);
        }
    }
}

// A path is any bytes but NUL and "/": the JSON must carry it as it is.
TEST(Analyze, JsonKeepsAnyPathIntact) {
    if (TestingWindowsPrograms()) GTEST_SKIP() << "Windows names hold none of these characters";
    TempDir dir;
    const TapeImage tape = RandomTape(60, 8);
    const std::string path = dir / "odd \"name\"\\ \t\x01 line\nbreak.wav";
    ASSERT_TRUE(tape::WriteBytes(path, tape::EncodeTape(tape.header, tape.body)));
    const Json doc = AnalyzeOne(path);
    EXPECT_EQ(doc["recording"], path);
    EXPECT_EQ(doc["verdict"], "decoded");
}

// A name without its extension is the recording NAME.wav, as conversion
// takes it.
TEST(Analyze, ANameWithoutItsExtensionIsFoundWithIt) {
    TempDir dir;
    const TapeImage tape = RandomTape(60, 9);
    ASSERT_TRUE(tape::WriteBytes(dir / "tape.wav", tape::EncodeTape(tape.header, tape.body)));
    const Json doc = AnalyzeOne(dir / "tape");
    EXPECT_EQ(doc["verdict"], "decoded") << doc;
}

// What a dump's levels and polarity call for, in the advice's words.
TEST(Analyze, AdviceNamesTheRemedy) {
    TempDir dir;
    const TapeImage tape = RandomTape(120, 3);
    tape::SignalShape quiet;
    quiet.high = 138;  // about 22 dB below full scale, inside the library's dead band
    quiet.low = 118;
    tape::SignalShape inverted;
    inverted.polarity = 1;
    const struct {
        const char* name;
        tape::SignalShape shape;
        const char* advice;
    } cases[] = {
        {"quiet.wav", quiet, "dB below full scale: record at a higher level, or use --normalize (it scales a quiet "
                             "8-bit recording up"},
        {"inverted.wav", inverted, "polarity is inverted: use --polarity 1"},
    };
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        ASSERT_TRUE(tape::WriteBytes(path, tape::EncodeTape(tape.header, tape.body, {}, c.shape)));
        const Json doc = AnalyzeOne(path);
        EXPECT_EQ(doc["verdict"], "decoded") << c.name;
        const std::string advice = doc["advice"].dump();
        EXPECT_THAT(advice, HasSubstr(c.advice)) << c.name;
        for (const auto& other : cases) {
            if (&other != &c) {
                EXPECT_THAT(advice, Not(HasSubstr(other.advice))) << c.name;
            }
        }
    }
}

// Each kind of trouble, on a recording of that kind, gets the advice that
// fits it and none that fits another: a whole recording is not told to be
// recorded to its end, a lossy or clipped one not to clean the tape head,
// and nothing offers an option already tried. The conversion's rows show
// what it prints on standard error after trying what it was given.
TEST(Analyze, AdviceFitsEachKindOfTrouble) {
    // Names of their own, so that write_dump writes the recording meant.
    for (const dumps::AdviceCase& c : dumps::AdviceCases()) EXPECT_EQ(dumps::FindDumpCase(c.name), nullptr) << c.name;
    TempDir dir;
    const struct {
        const char* recording;               // an advice case
        std::vector<std::string> options;    // analyze's, or with "convert" first the conversion's
        std::vector<const char*> says;
        std::vector<const char*> saysNot;
    } rows[] = {
        {"empty", {}, {"the file is empty: nothing was recorded or saved into it"}, {"cannot be opened"}},
        {"silent", {}, {"no signal: the recording is silent; check the cable and the deck's output level"}, {"--search"}},
        {"no-mark", {}, {"no tape mark found in ", "try --search, or --channel left or --channel right alone, or record again"}, {}},
        {"no-mark", {"convert", "--search"}, {"no tape mark found in ", "; try --channel left or --channel right alone, or record again"},
         {"try --search"}},
        {"dead-channel", {"--channel", "left"},
         {"no tape mark found on the left channel in ", "try --channel right, or the mix"}, {"--search"}},
        {"ends-in-body", {}, {"the body's first copy breaks off at ", "; record the tape to its end"}, {"clean the tape head"}},
        {"ends-in-second-copy", {},
         {"the body's second copy breaks off at ", "the recording ends; repaired from what both copies read; record the tape "
                                                   "to its end to have both"},
         {}},
        {"buffers-dropped", {}, {"the sound card lost buffers while recording (", "record again with a larger sound-card buffer"},
         {"clean the tape head", "record the tape to its end"}},
        // Cut off 0.2 s before the end by a zeroed buffer: the recording is whole.
        {"buffers-zeroed", {}, {"the sound card lost buffers while recording (", "the body failed: "}, {"record the tape to its end"}},
        {"copy-in-noise", {}, {"the body's second copy is unreadable from 8.3 s to 11.5 s: repaired from both copies"},
         {"record the tape to its end", "clean the tape head"}},
        {"second-copy-lost", {}, {"program 1 at 0.3 s: the body's second copy has 4.1 s without signal at 7.7 s: read from the other copy alone"},
         {"program 1 at 0.3 s: the body's second copy breaks off", "to have both"}},
        {"same-bytes", {},
         {"both copies of the body are damaged at the same bytes (from byte 198; first copy at 4.9 s, second at 7.7 s): try "
          "--search, or clean the tape head"},
         {"record the tape to its end"}},
        {"clipping", {}, {"% of the samples are clipped: record at a lower level"}, {"clean the tape head"}},
        {"mp3-32-hiss", {}, {"its lossy coding at 32 kbit/s blurs the pulses", "record or save it again as WAVE or FLAC"},
         {"clean the tape head", "--search"}},
        // Converted, so normalised already: --normalize would change nothing.
        {"quiet", {}, {"the signal is 30 dB below full scale: record at a higher level"}, {"--normalize"}},
        {"fast", {}, {"the tape runs 20.", " % fast: the reader follows it, the library's pass may not; try --search"}, {}},
        {"upside-down", {}, {"polarity is inverted: use --polarity 1 (or --auto)"}, {}},
        {"empty-body", {},
         {"program 1 at 0.3 s: no tape mark of the body was found before the next program at 3.6 s"},
         {"record the tape to its end"}},
    };
    for (const auto& row : rows) {
        const dumps::AdviceCase* c = dumps::FindAdviceCase(row.recording);
        ASSERT_NE(c, nullptr) << row.recording;
        const std::string path = dir / (std::string(row.recording) + dumps::ExtensionOf(c->dump.format.container));
        std::string error;
        if (!fs::exists(path)) {
            ASSERT_TRUE(dumps::WriteAdviceCase(*c, path, error)) << error;
        }
        std::string advice;
        if (!row.options.empty() && row.options.front() == std::string("convert")) {
            std::vector<std::string> args(row.options.begin() + 1, row.options.end());
            args.insert(args.end(), {"-d", dir.path().string(), path});
            const RunResult result = RunHost(args);
            EXPECT_EQ(result.status, 1) << row.recording;
            advice = result.err;
        } else {
            std::vector<std::string> args{"analyze", "--json"};
            args.insert(args.end(), row.options.begin(), row.options.end());
            args.push_back(path);
            const RunResult result = RunHost(args);
            advice = OnlyRecording(ReadReport(result.out))["advice"].dump();
        }
        for (const char* words : row.says) EXPECT_THAT(advice, HasSubstr(words)) << row.recording;
        for (const char* words : row.saysNot) EXPECT_THAT(advice, Not(HasSubstr(words))) << row.recording;
    }
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> PngSize(const tape::Bytes& png) {
    // PNG stores numbers with the highest byte first: 00 00 04 B0 is 4 * 256 + 176 = 1,200. The
    // widening comes before the shift, as a byte of 128 or more shifted by 24 would not fit in an
    // int.
    const auto be32 = [&](size_t at) {
        return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    };
    // The 8-byte signature, the chunk's 4-byte length and the 4 letters IHDR come first, so the
    // width starts at 16 and the height at 20; the caller makes sure png holds 24 bytes.
    return {be32(16), be32(20)};
}

// The picture of a dump with 10 ms without signal in the body's first copy:
// an SVG in every build (the Windows programs' too), the same drawing as a
// PNG where the build has cairo.
TEST(Analyze, PlotDrawsTheDamageAtItsTimeAsSvgAndPng) {
    Dump dump;
    const size_t at = tape::SampleOffsetOf(dump.map.pulses, dump.map.bodyCopy[0] + 9 * 130);
    const double seconds = static_cast<double>(at) / 22050.0;
    const double duration = static_cast<double>(dump.samples.size()) / 22050.0;
    const std::string path = dump.dir / "tape.wav";
    WriteStereoDump(path, dump.samples, at, at + 220, 0.0);
    const std::string png = dump.dir / "tape.png";
    const std::string svg = dump.dir / "tape.SVG";
    const RunResult written = RunHost({"analyze", path, "--plot=" + svg});
    ASSERT_EQ(written.status, 0) << written.err;
    const tape::Bytes drawing = Contents(svg);
    const std::string text(drawing.begin(), drawing.end());
    EXPECT_THAT(text, HasSubstr("<svg"));
    EXPECT_THAT(text, HasSubstr("width=\"1200"));
    EXPECT_THAT(text, HasSubstr("</svg>"));
    const std::vector<SvgElement> elements = SvgElements(text);
    EXPECT_FALSE(OfKind(elements, "legend").empty());
    EXPECT_FALSE(OfKind(elements, "tick x").empty());
    EXPECT_EQ(OfKind(elements, "copy bad").size(), 1u);
    // The mark of the body's first copy's damage, on the envelope's time axis.
    const auto x = [&](double t) { return 60 + t / duration * 1080; };
    bool marked = false;
    for (const SvgElement& e : OfKind(elements, "damage")) {
        marked = marked || (e.name == "line" && e.Number("x1") > x(seconds - 0.1) && e.Number("x1") < x(seconds + 0.1));
    }
    EXPECT_TRUE(marked) << "no damage marked within 0.1 s of " << seconds << " s";

    const RunResult painted = RunHost({"analyze", "--plot", png, path});
    if (TestingWindowsPrograms()) {
        // Built without cairo: the PNG is refused, and the SVG offered.
        EXPECT_EQ(painted.status, 2);
        EXPECT_THAT(painted.err, HasSubstr(".svg"));
        EXPECT_FALSE(fs::exists(png));
    } else {
        ASSERT_EQ(painted.status, 0) << painted.err;
        const tape::Bytes picture = Contents(png);
        ASSERT_GT(picture.size(), 1000u);
        EXPECT_EQ(std::string(picture.begin(), picture.begin() + 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(std::string(picture.begin() + 12, picture.begin() + 16), "IHDR");
        EXPECT_EQ(PngSize(picture), (std::pair<uint32_t, uint32_t>{1200, 800}));
    }

    // Asked wrongly: nothing drawn, a usage error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"analyze", "--plot", dump.dir / "a.gif", path},
          std::vector<std::string>{"analyze", "--plot", png, path, path}}) {
        const RunResult refused = RunHost(args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_THAT(refused.err, HasSubstr("--plot"));
    }
    EXPECT_FALSE(fs::exists(dump.dir / "a.gif"));

    // A picture that would replace the recording it draws.
    const std::string drawn = dump.dir / "drawn.svg";
    fs::copy_file(path, drawn);
    const RunResult itself = RunHost({"analyze", "--plot", drawn, drawn});
    EXPECT_EQ(itself.status, 2);
    EXPECT_THAT(itself.err, HasSubstr("--plot " + drawn + " is the recording " + drawn + "; nothing drawn"));
    EXPECT_EQ(Contents(drawn), Contents(path));
}

// The conversion says which of its failures it is: not a recording at all,
// both copies bad, or a file cut short, after the library's own code.
TEST(Explain, ConversionFailuresTellTheirCause) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 5);
    const std::string text = dir / "letter.wav";
    ASSERT_TRUE(tape::WriteBytes(text, tape::Bytes(5000, 'a')));

    // Both body copies are bad while the header stays good, so the failure comes from the body
    // alone.
    tape::TapeLayout bad;
    bad.body.badFirstCopy = true;
    bad.body.badSecondCopy = true;
    const std::string worn = dir / "worn.wav";
    ASSERT_TRUE(tape::WriteBytes(worn, tape::EncodeTape(tape.header, tape.body, bad)));

    // The header still announces every sample; the file stops at 90 %.
    tape::Bytes whole = tape::EncodeTape(tape.header, tape.body);
    whole.resize(whole.size() * 9 / 10);
    const std::string cut = dir / "cut.wav";
    ASSERT_TRUE(tape::WriteBytes(cut, whole));

    const struct {
        std::string path;
        const char* code;
        const char* cause;
    } cases[] = {
        {text, "error 13: ", "not a recording cassix can read"},
        {worn, "error 13: ", "both copies of the body fail their checksum (first at "},
        {cut, "error 259: ", "the file ends early (the WAVE header announces "},
    };
    for (const auto& c : cases) {
        const RunResult result = RunHost({c.path});
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_THAT(result.err, HasSubstr(c.path + ": " + c.code)) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.path + ": " + c.cause)) << result.err;
        // Two cases share code 13, so the cause is what tells them apart, and none may show
        // another's.
        for (const auto& other : cases) {
            if (&other != &c) {
                EXPECT_THAT(result.err, Not(HasSubstr(other.cause))) << c.path;
            }
        }
    }
}

TEST(Explain, ReportWritesTheAccountOfEveryRecordingOfTheBatch) {
    TempDir dir;
    const TapeImage tape = RandomTape(200, 9);
    const std::string good = dir / "good.wav";
    ASSERT_TRUE(tape::WriteBytes(good, tape::EncodeTape(tape.header, tape.body)));
    const std::string missing = dir / "missing.wav";
    const std::string reportFile = dir / "report.json";
    const RunResult result = RunHost({"-j", "2", "--report", reportFile, good, missing});
    EXPECT_EQ(result.status, 1);
    const tape::Bytes bytes = Contents(reportFile);
    const Json docs = ReadReportFile(reportFile)["recordings"];
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0]["recording"], good);
    EXPECT_EQ(docs[0]["verdict"], "decoded");
    EXPECT_EQ(docs[0]["blocks"][1]["status"], "confirmed");
    EXPECT_EQ(docs[1]["recording"], missing);
    EXPECT_EQ(docs[1]["verdict"], "failed");
    EXPECT_EQ(docs[1]["advice"][0], "the file was not found");
    EXPECT_EQ(Contents(dir / "good.csx"), tape.Image());
    // A report replaces an earlier one, and only that; one of the first
    // version, an array of accounts, too.
    EXPECT_EQ(RunHost({"-j", "2", "--report", reportFile, good, missing}).status, 1);
    EXPECT_EQ(Contents(reportFile), bytes);
    const std::string first = R"([{"schema_version": 1, "recording": "a.wav", "verdict": "failed"}])";
    ASSERT_TRUE(tape::WriteBytes(reportFile, tape::Bytes(first.begin(), first.end())));
    EXPECT_EQ(RunHost({"-j", "2", "--report", reportFile, good, missing}).status, 1);
    EXPECT_EQ(Contents(reportFile), bytes);
}

}  // namespace
}  // namespace cassix::testing
