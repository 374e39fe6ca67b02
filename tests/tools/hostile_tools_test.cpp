// The programs under hostile files, neighbours and signals, as an attacker
// or an unlucky user meets them: files planted beside the outputs, a
// recording that is its own output's name, recordings that are no files or
// announce absurd rates, a recording cut short while it is read, signals to
// the parent alone, too few descriptors, a report that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "program_runner.h"
#include "report_documents.h"
#include "tape_files.h"
#include "test_dir.h"

namespace cassix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

void PutLe32(tape::Bytes& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChunk(tape::Bytes& bytes, const char* id, const tape::Bytes& data) {
    bytes.insert(bytes.end(), id, id + 4);
    PutLe32(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
}

// A WAVE file laid out as RIFF writers lay it out: an odd-sized chunk before
// the samples, followed by its pad byte.
tape::Bytes PaddedWave(const std::vector<uint8_t>& samples) {
    const tape::Bytes format = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0};
    tape::Bytes chunks;
    PutChunk(chunks, "fmt ", format);
    PutChunk(chunks, "LIST", tape::Bytes{'a', 'b', 'c'});
    chunks.push_back(0);  // the pad byte
    PutChunk(chunks, "data", tape::Bytes(samples.begin(), samples.end()));
    tape::Bytes file = {'R', 'I', 'F', 'F'};
    PutLe32(file, static_cast<uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'W', 'A', 'V', 'E'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// Noise the decoder finds nothing in: every pass reads it all.
tape::Bytes NoiseWave(size_t samples) {
    return tape::WaveFile(tape::PatternBytes(samples, 99));
}

RunResult RunWith(const std::string& program, const Args& args, const Environment& environment = {},
                  int deadlineMs = 30000) {
    RunSetup setup;
    setup.environment = environment;
    setup.deadlineMs = deadlineMs;
    return RunProgramWith(program, args, setup);
}

// The entries of a folder with their kind and contents, to see that
// nothing but a conversion's own outputs changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file() && entry.file_size() > (1u << 24)) {
            entries[name] = "(" + std::to_string(entry.file_size()) + " bytes)";
        } else if (entry.is_regular_file()) {
            const tape::Bytes bytes = Contents(entry.path().string());
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else {
            entries[name] = "(other)";
        }
    }
    return entries;
}

// Files planted at the name an output is written under before it is moved
// into place (OUTPUT~): a user's file, links to a victim elsewhere, a pipe.
// Each survives as it was, the victim is untouched, and the output is
// exactly what it is in a clean folder.
TEST(HostileNeighbours, PlantedAtTheTemporarysNameSurviveAndAreNotWrittenThrough) {
    enum class Plant { kUserFile, kSymlink, kDanglingSymlink, kHardLink, kPipe };
    const struct {
        const char* what;
        Plant plant;
        const char* output;
    } cases[] = {
        {"a user's file", Plant::kUserFile, "out.wav"},
        {"a link to a victim", Plant::kSymlink, "out.wav"},
        {"a link to no file yet", Plant::kDanglingSymlink, "out.wav"},
        {"a hard link to a victim", Plant::kHardLink, "out.wav"},
        {"a pipe", Plant::kPipe, "out.wav"},
        {"a link to a victim, FLAC output", Plant::kSymlink, "out.flac"},
        {"a pipe, FLAC output", Plant::kPipe, "out.flac"},
    };
    TempDir clean;
    const TapeImage tape = RandomTape(300, 5);
    ASSERT_TRUE(tape::WriteBytes(clean / "in.csx", tape.Image()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(RunEncoder({clean / "in.csx", "-o", clean / c.output}).status, 0);
        TempDir dir;
        TempDir elsewhere;
        ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
        const tape::Bytes mine = tape::PatternBytes(777, 3);
        const std::string victim = elsewhere / "victim";
        ASSERT_TRUE(tape::WriteBytes(victim, mine));
        // The shared temporary's name, and a name another program's writer
        // might pick (OUTPUT.part) as well.
        for (const char* suffix : {"~", ".part"}) {
            const std::string planted = dir / (std::string(c.output) + suffix);
            switch (c.plant) {
                case Plant::kUserFile: ASSERT_TRUE(tape::WriteBytes(planted, mine)); break;
                case Plant::kSymlink:
                    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
                    break;
                case Plant::kDanglingSymlink:
                    ASSERT_EQ(::symlink((victim + "-new").c_str(), planted.c_str()), 0);
                    break;
                case Plant::kHardLink:
                    ASSERT_EQ(::link(victim.c_str(), planted.c_str()), 0);
                    break;
                case Plant::kPipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0); break;
            }
        }
        auto before = Snapshot(dir.path());
        const RunResult result = RunWith(kEncodeProgram, {dir / "in.csx", "-o", dir / c.output}, {}, 10000);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Contents(dir / c.output), Contents(clean / c.output));
        auto after = Snapshot(dir.path());
        after.erase(c.output);
        EXPECT_EQ(after, before) << "a file beside the output changed, or a temporary was left";
        EXPECT_EQ(Contents(victim), mine);
        EXPECT_FALSE(fs::exists(victim + "-new"));
    }
}

// Reads a pipe from beside the program until its writer is done, or, once
// told to finish, until none has come for a while: a run that refused the
// pipe, or replaced it, ends the reader too.
class PipeReader {
public:
    explicit PipeReader(std::string path) : path_(std::move(path)) {
        EXPECT_EQ(::mkfifo(path_.c_str(), 0644), 0);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        reader_ = std::thread([this] {
            for (;;) {
                pollfd wait{fd_, POLLIN, 0};
                const int ready = ::poll(&wait, 1, 100);
                if (ready == 0) {
                    if (finishing_) return;
                    continue;
                }
                char buffer[4096];
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                if (got > 0) {
                    bytes_.insert(bytes_.end(), buffer, buffer + got);
                } else if ((wait.revents & POLLHUP) != 0 || got < 0) {
                    return;  // the writer closed it
                }
            }
        });
    }
    ~PipeReader() {
        Finish();
        ::close(fd_);
    }
    const tape::Bytes& Finish() {
        finishing_ = true;
        if (reader_.joinable()) reader_.join();
        return bytes_;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> finishing_{false};
    tape::Bytes bytes_;
    std::thread reader_;
};

// A listening socket at path, as a service leaves one.
int MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Outputs that are devices, pipes or links to them: a character device, a
// pipe or a terminal is written to as it stands (as sox writes /dev/null),
// never replaced by a plain file; a block device, a socket or a folder is
// refused before anything runs. The nodes stand as they were.
TEST(HostileNeighbours, DevicesAndPipesAreWrittenToAndNeverReplaced) {
    TempDir dir;
    const TapeImage tape = RandomTape(200, 14);
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "a.wav"}).status, 0);
    const tape::Bytes wave = Contents(dir / "a.wav");
    const std::string recording = dir / "a.wav";
    {
        SCOPED_TRACE("the image into a pipe");
        PipeReader pipe(dir / "pipe");
        const RunResult result = RunHost({"-o", dir / "pipe", recording});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(pipe.Finish(), tape.Image());
        EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
        fs::remove(dir / "pipe");
    }
    {
        SCOPED_TRACE("the report into a pipe, the encoder's recording into another");
        PipeReader report(dir / "pipe");
        EXPECT_EQ(RunHost({"--report", dir / "pipe", recording}).status, 0);
        const tape::Bytes json = report.Finish();
        EXPECT_EQ(OnlyRecording(ReadReport(std::string(json.begin(), json.end())))["verdict"], "decoded");
        fs::remove(dir / "pipe");
        PipeReader encoded(dir / "pipe");
        EXPECT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "pipe"}).status, 0);
        EXPECT_EQ(encoded.Finish(), wave);
        fs::remove(dir / "pipe");
    }
    {
        // The machine's own names only where a faulty program could not
        // replace them: a node of the test's own (root alone may make one),
        // a link of its own, and standard output as /dev/fd/1.
        SCOPED_TRACE("a device node, a link to one, and standard output");
        if (::mknod((dir / "node").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
            EXPECT_EQ(RunHost({"-o", dir / "node", recording}).status, 0);
            EXPECT_TRUE(fs::is_character_file(dir / "node"));
            fs::remove(dir / "node");
        }
        fs::create_symlink("/dev/null", dir / "null");
        EXPECT_EQ(RunHost({"-o", dir / "null", recording}).status, 0);
        EXPECT_EQ(fs::read_symlink(dir / "null"), "/dev/null");
        RunSetup toFile;
        toFile.stdoutPath = dir / "said.txt";
        EXPECT_EQ(RunProgramWith(HostProgram(), {"--report", "/dev/fd/1", recording}, toFile).status, 0);
        const tape::Bytes said = Contents(dir / "said.txt");
        const std::string text(said.begin(), said.end());
        EXPECT_THAT(text, HasSubstr(recording + ": wrote " + dir / "a.csx"));
        // The report after what was said, whole.
        ASSERT_NE(text.find("\n{"), std::string::npos) << text;
        EXPECT_EQ(OnlyRecording(ReadReport(text.substr(text.find("\n{") + 1)))["verdict"], "decoded");
        fs::remove(dir / "said.txt");
        fs::remove(dir / "null");
    }
    // A block device needs root to make; a socket and a folder anyone.
    const bool block = ::mknod((dir / "block").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0;
    const int socket = MakeSocket(dir / "socket");
    fs::create_directory(dir / "folder");
    fs::remove(dir / "a.csx");
    const auto before = Snapshot(dir.path());
    const struct {
        bool encoder;
        Args args;
        const char* why;
    } refused[] = {
        {false, {"-o", dir / "socket", recording}, "it is a socket"},
        {false, {"--report", dir / "socket", recording}, "it is a socket"},
        {false, {"--report", dir / "folder", recording}, "it is a folder"},
        {false, {"-o", dir / "block", recording}, "it is a block device"},
        {true, {dir / "in.csx", "-o", dir / "socket"}, "it is a socket"},
        {true, {dir / "in.csx", "-o", dir / "block"}, "it is a block device"},
    };
    EXPECT_TRUE(block || ::geteuid() != 0);
    for (const auto& c : refused) {
        if (!block && std::find(c.args.begin(), c.args.end(), dir / "block") != c.args.end()) continue;
        SCOPED_TRACE(c.args[c.encoder ? 2 : 1]);
        const RunResult result = c.encoder ? RunEncoder(c.args) : RunHost(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_THAT(result.err, HasSubstr(c.why));
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
    ::close(socket);
}

// A recording that bears the name of one of its own tape files, or is a
// link to one, in a format the host converts (or reads through the reader)
// before the library writes: the host would move the image over it. One
// named as a tape file is passed over as one before anything is read; a
// link at a tape file's name is refused with 32, as the library refuses
// its own recording. Nothing is touched either way.
TEST(HostileNeighbours, RecordingIsNeverReplacedByItsOwnOutputs) {
    const struct {
        const char* what;
        const char* recording;
        const char* link;  // a second name of the recording, or null
        Args options;
    } cases[] = {
        {"16-bit, named like its image", "tape.csx", nullptr, {"--exact"}},
        {"16-bit, named like its image, through the reader", "tape.csx", nullptr, {"--accept-unconfirmed"}},
        {"8-bit, named like its image, through the reader", "tape.csx", nullptr, {"--accept-unconfirmed", "--bits8"}},
        {"a hard link at its image's name", "tape.wav", "tape.csx", {"--exact"}},
        {"a link at its body file's name, split", "tape.wav", "tape_body.dat", {"--exact", "--split"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const TapeImage tape = RandomTape(300, 8);
        ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
        Args options = c.options;
        const bool eightBit = std::find(options.begin(), options.end(), "--bits8") != options.end();
        options.erase(std::remove(options.begin(), options.end(), "--bits8"), options.end());
        Args encode{dir / "in.csx", "-o", dir / c.recording};
        if (!eightBit) encode.insert(encode.begin(), {"--bits", "16"});
        ASSERT_EQ(RunEncoder(encode).status, 0);
        ASSERT_EQ(::unlink((dir / "in.csx").c_str()), 0);
        if (c.link != nullptr) {
            ASSERT_EQ(::link((dir / c.recording).c_str(), (dir / c.link).c_str()), 0);
        }
        const auto before = Snapshot(dir.path());
        options.push_back(dir / c.recording);
        const RunResult result = RunHost(options);
        if (c.link == nullptr) {
            EXPECT_EQ(result.status, 2);
            EXPECT_THAT(result.err, HasSubstr("no recording given, only tape files of its own: " + dir / c.recording));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_THAT(result.err, HasSubstr("error 32"));
            EXPECT_THAT(result.err, HasSubstr("is the recording itself; nothing written"));
        }
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

// The search stops at the first try of the grid's first point when that
// try fails on something no other setting can mend: here another writer
// holds the image's temporary. Going on would only meet that writer again
// (and report the given settings' 259 instead of the reason).
TEST(HostileNeighbours, SearchStopsWhereAWriterHoldsTheImage) {
    TempDir dir;
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", RandomTape(100, 4).Image()));
    ASSERT_EQ(RunEncoder({dir / "in.csx", "-o", dir / "tape.wav"}).status, 0);
    // Skip 14 decides no pulse right, so the given settings fail on the
    // content and the grid runs; its first point, skip 6, decodes.
    const Args search{"--exact", "--skip", "14", "--search", dir / "tape.wav"};
    const std::string temporary = dir / "tape.csx~";
    const int held = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const RunResult blocked = RunHost(search);
    ::close(held);
    ASSERT_EQ(::unlink(temporary.c_str()), 0);
    EXPECT_EQ(blocked.status, 1);
    EXPECT_THAT(blocked.err, HasSubstr("error 32"));
    EXPECT_THAT(blocked.err, HasSubstr("(1 passes)"));
    EXPECT_FALSE(fs::exists(dir / "tape.csx"));

    const RunResult free = RunHost(search);
    EXPECT_EQ(free.status, 0) << free.err;
    EXPECT_THAT(free.out, HasSubstr("found by --search in 1 pass"));
}

// Recordings that are no plain files, or announce what no tape holds. Each
// gets a clear verdict at once: nothing hangs, nothing grows without bound.
TEST(HostileRecordings, AreRefusedAtOnceWithTheirReason) {
    const struct {
        const char* what;
        std::function<void(const TempDir&)> make;  // makes dir/tape.wav
        const char* program;
        Args args;  // before the recording
        const char* expected;
    } cases[] = {
        {"a pipe", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "tape.wav").c_str(), 0644), 0); }, kHostProgram,
         {}, "error 5"},
        {"a pipe, --exact", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "tape.wav").c_str(), 0644), 0); },
         kHostProgram, {"--exact"}, "error 5"},
        {"a device", [](const TempDir& d) { ASSERT_EQ(::symlink("/dev/zero", (d / "tape.wav").c_str()), 0); },
         kHostProgram, {}, "error 5"},
        {"2 samples a second",
         [](const TempDir& d) {
             tape::WaveLayout layout;
             layout.rate = 2;
             layout.bitsPerSample = 16;
             ASSERT_TRUE(tape::WriteBytes(d / "tape.wav", tape::WaveFile(tape::Bytes(40000, 0), layout)));
         },
         kHostProgram, {"--exact"}, "announces 2 samples a second"},
        {"3 samples a second, through the reader",
         [](const TempDir& d) {
             tape::WaveLayout layout;
             layout.rate = 3;
             ASSERT_TRUE(tape::WriteBytes(d / "tape.wav", tape::WaveFile(tape::Bytes(40000, 0), layout)));
         },
         kHostProgram, {}, "announces 3 samples a second"},
        {"an image that is a pipe", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "tape.wav").c_str(), 0644), 0); },
         kEncodeProgram, {"-o", "/dev/null/never"}, "it is not a plain file"},
        {"an image that is a device",
         [](const TempDir& d) { ASSERT_EQ(::symlink("/dev/zero", (d / "tape.wav").c_str()), 0); }, kEncodeProgram,
         {"-o", "/dev/null/never"}, "it is not a plain file"},
        {"an image of 1 GiB",
         [](const TempDir& d) {
             ASSERT_TRUE(tape::WriteBytes(d / "tape.wav", tape::Bytes(1, 0)));
             fs::resize_file(d / "tape.wav", 1u << 30);
         },
         kEncodeProgram, {"-o", "/dev/null/never"}, "1073741824 bytes, more than a tape image holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.make(dir);
        const auto before = Snapshot(dir.path());
        Args args = c.args;
        args.push_back(dir / "tape.wav");
        const RunResult result = RunWith(c.program, args, {{"TMPDIR", dir.path().string()}}, 10000);
        EXPECT_EQ(result.status, 1) << "-2 is a hang";
        EXPECT_THAT(result.err, HasSubstr(c.expected));
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

TEST(HostileRecordings, PaddedChunksAreConvertedAndDecode) {
    TempDir dir;
    const TapeImage tape = RandomTape(300, 9);
    const std::vector<uint8_t> samples = tape::PulsesToSamples(tape::TapePulses(tape.header, tape.body));
    ASSERT_TRUE(tape::WriteBytes(dir / "tape.wav", PaddedWave(samples)));
    const RunResult result = RunHost({"--exact", dir / "tape.wav"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Contents(dir / "tape.csx"), tape.Image());
}

TEST(HostileRecordings, ControlCharactersInNamesCannotForgeReportLines) {
    TempDir dir;
    const TapeImage tape = RandomTape(100, 10);
    const std::string name = dir / "x\nimportant.wav";
    ASSERT_TRUE(tape::WriteBytes(name, tape::EncodeTape(tape.header, tape.body)));
    const std::string shown = (dir.path() / "x\\nimportant").string();
    const RunResult host = RunHost({"--exact", name, dir / "missing\t.wav"});
    EXPECT_EQ(host.out, shown + ".wav: wrote " + shown + ".csx (228 bytes)\n");
    EXPECT_THAT(host.err, HasSubstr("missing\\t.wav: error 2"));
    EXPECT_THAT(host.err, ::testing::EndsWith("\n2 recordings: 1 converted, 1 failed: " +
                                              (dir.path() / "missing\\t.wav").string() + "\n"));
    const RunResult encoder = RunEncoder({dir / "x\nimportant.csx", "-o", dir / "y\n.wav"});
    ASSERT_EQ(encoder.status, 0) << encoder.err;
    EXPECT_THAT(encoder.out, HasSubstr("wrote " + (dir.path() / "y\\n.wav").string() + " ("));
}

// Another program cuts the recording short while a worker reads it: the
// pages past the new end of its view raise SIGBUS. The recording's verdict
// says so, nothing is written, and the batch goes on.
TEST(HostileRecordings, RecordingCutShortWhileItIsReadIsReportedAndTheBatchGoesOn) {
    TempDir dir;
    const std::string noise = dir / "noise.wav";
    const tape::Bytes whole = NoiseWave(3000000);
    ASSERT_TRUE(tape::WriteBytes(noise, whole));
    const TapeImage tape = RandomTape(200, 11);
    ASSERT_TRUE(tape::WriteBytes(dir / "good.wav", tape::EncodeTape(tape.header, tape.body)));
    // Shrinks and grows the recording until the program ends, so that one
    // of its passes is cut short under it.
    std::atomic<bool> done{false};
    std::thread cutter([&] {
        while (!done) {
            if (::truncate(noise.c_str(), 100000) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (::truncate(noise.c_str(), static_cast<off_t>(whole.size())) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    // Under AddressSanitizer the fault must end the worker as it ends it
    // anywhere else, not in the sanitizer's report.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(sanitizer != nullptr ? sanitizer : "") + ":handle_sigbus=0";
    const RunResult result = RunWith(kHostProgram, {"--exact", "--search", noise, dir / "good.wav"},
                                     {{"TMPDIR", dir.path().string()}, {"ASAN_OPTIONS", asan}});
    done = true;
    cutter.join();
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(noise + ": error 1117"));
    EXPECT_THAT(result.err, HasSubstr(noise + ": the recording changed size while it was being read; nothing written"));
    EXPECT_THAT(result.err, HasSubstr("2 recordings: 1 converted, 1 failed: " + noise));
    EXPECT_EQ(Contents(dir / "good.csx"), tape.Image());
    EXPECT_FALSE(fs::exists(dir / "noise.csx"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"good.csx", "good.wav", "noise.wav"}));
}

// A stop signal to the parent alone (kill, a service manager, timeout)
// reaches the workers: a long search stops at its next pass, the program
// ends as the signal would end it, and nothing is left behind.
TEST(SignalsAndLimits, StopSignalToTheParentAloneStopsTheWorkers) {
    const struct {
        int signal;
        Args mode;
    } cases[] = {
        {SIGTERM, {"--exact"}},
        {SIGINT, {"--exact"}},
        {SIGTERM, {"--accept-unconfirmed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        ASSERT_TRUE(tape::WriteBytes(dir / "noise.wav", NoiseWave(3000000)));
        const std::string tmp = dir / "tmp";
        fs::create_directory(tmp);
        RunSetup setup;
        setup.environment = {{"TMPDIR", tmp}};
        setup.signalNumber = c.signal;
        setup.delayMs = 300;
        setup.signalGroup = false;
        Args args = c.mode;
        args.insert(args.end(), {"--search", dir / "noise.wav"});
        const RunResult result = RunProgramWith(kHostProgram, args, setup);
        EXPECT_EQ(result.status, 128 + c.signal);
        EXPECT_THAT(result.err, HasSubstr("--search stopped by a signal"));
        EXPECT_THAT(result.err, Not(HasSubstr("450 passes")));
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"noise.wav", "tmp"}));
    }
}

TEST(SignalsAndLimits, LimitsAreMetByWaitingAndReportsMustArrive) {
    TempDir dir;
    const TapeImage tape = RandomTape(64, 12);
    const tape::Bytes recording = tape::EncodeTape(tape.header, tape.body);
    Args many{"-c", "ulimit -n 40 && exec \"$0\" \"$@\"", kHostProgram, "--exact", "-j", "64"};
    for (int i = 0; i < 200; ++i) {
        const std::string name = (dir.path() / "t").string() + std::to_string(i) + ".wav";
        ASSERT_TRUE(tape::WriteBytes(name, recording));
        many.push_back(name);
    }
    // Fewer descriptors than 64 workers need: those that cannot start wait.
    const RunResult limited = RunWith("/bin/sh", many, {}, 120000);
    EXPECT_EQ(limited.status, 0) << limited.err.substr(0, 2000);
    EXPECT_THAT(limited.err, HasSubstr("200 recordings: 200 converted, 0 failed"));
    EXPECT_EQ(Contents(dir / "t199.csx"), tape.Image());

    // A report lost on a full device is a failure.
    RunSetup full;
    full.stdoutPath = "/dev/full";
    EXPECT_EQ(RunProgramWith(kHostProgram, {"--exact", dir / "t0.wav"}, full).status, 1);
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    EXPECT_EQ(RunProgramWith(kEncodeProgram, {dir / "in.csx", "-o", dir / "again.wav"}, full).status, 1);
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid: the name in brackets may hold spaces.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

// The program under test started in a process group of its own, with
// standard output and error to a file, so that its workers can be waited
// for and signalled as a terminal or the out-of-memory killer would.
pid_t StartHost(const Args& args, const std::string& said, const Environment& environment = {}) {
    std::vector<std::string> line{HostProgram()};
    line.insert(line.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& arg : line) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits (up to a minute) until ready() holds for the program's workers.
std::vector<pid_t> WaitForWorkers(pid_t program, const std::function<bool(const std::vector<pid_t>&)>& ready) {
    std::vector<pid_t> workers;
    for (int i = 0; i < 6000; ++i) {
        workers = ChildrenOf(program);
        if (ready(workers)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return workers;
}

std::string Said(const std::string& path) {
    const tape::Bytes bytes = Contents(path);
    return std::string(bytes.begin(), bytes.end());
}

// Stopped while its workers run, a batch still writes a report that is
// whole JSON, with an entry for every recording in the order given: the
// ones that ran and were stopped, the ones never started, each saying so.
// It replaces the earlier report only whole.
TEST(SignalsAndLimits, InterruptedBatchLeavesAValidReport) {
    TempDir dir;
    const tape::Bytes noise = NoiseWave(3000000);
    Args args{"-j", "2", "--exact", "--search", "--report", dir / "report.json"};
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back(dir / ("noise" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(tape::WriteBytes(names.back(), noise));
        args.push_back(names.back());
    }
    const TapeImage tape = RandomTape(60, 15);
    ASSERT_TRUE(tape::WriteBytes(dir / "good.wav", tape::EncodeTape(tape.header, tape.body)));
    ASSERT_EQ(RunHost({"--report", dir / "report.json", dir / "good.wav"}).status, 0);
    const std::string tmp = dir / "tmp";
    fs::create_directory(tmp);
    const pid_t program = StartHost(args, dir / "said.txt", {{"TMPDIR", tmp}});
    ASSERT_GT(program, 0);
    // Ctrl-C on a terminal: the whole group, once both workers run.
    const std::vector<pid_t> workers =
        WaitForWorkers(program, [](const std::vector<pid_t>& running) { return running.size() == 2; });
    EXPECT_EQ(workers.size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(-program, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    const std::string said = Said(dir / "said.txt");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status << ": " << said;
    const nlohmann::json report = ReadReportFile(dir / "report.json")["recordings"];
    ASSERT_EQ(report.size(), names.size()) << said;
    std::map<std::string, int> statuses;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(report[i]["recording"], names[i]);
        EXPECT_EQ(report[i]["verdict"], "failed");
        ++statuses[report[i].value("status", "(none)")];
    }
    EXPECT_EQ(statuses, (std::map<std::string, int>{{"not started", 3}, {"stopped", 2}})) << said;
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_EQ(dir.names().size(), names.size() + 5) << "a temporary of the report left beside it";
}

// A worker killed as the out-of-memory killer kills: its recording's entry
// says how it ended, the others' accounts stand, and the batch fails.
TEST(SignalsAndLimits, KilledWorkerLeavesAValidReport) {
    TempDir dir;
    const TapeImage tape = RandomTape(60, 16);
    ASSERT_TRUE(tape::WriteBytes(dir / "good.wav", tape::EncodeTape(tape.header, tape.body)));
    ASSERT_TRUE(tape::WriteBytes(dir / "noise.wav", NoiseWave(3000000)));
    const pid_t program = StartHost({"-j", "2", "--exact", "--search", "--report", dir / "report.json",
                                     dir / "good.wav", dir / "noise.wav"},
                                    dir / "said.txt");
    ASSERT_GT(program, 0);
    // Once the good recording's worker has ended, only the noise's runs.
    const std::vector<pid_t> workers = WaitForWorkers(program, [&](const std::vector<pid_t>& running) {
        return fs::exists(dir / "good.csx") && running.size() == 1;
    });
    EXPECT_EQ(workers.size(), 1u);
    for (const pid_t worker : workers) ::kill(worker, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    const std::string said = Said(dir / "said.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << said;
    EXPECT_THAT(said, HasSubstr(dir / "noise.wav" + ": the conversion ended before it reported (signal 9)"));
    const nlohmann::json report = ReadReportFile(dir / "report.json")["recordings"];
    ASSERT_EQ(report.size(), 2u) << said;
    EXPECT_EQ(report[0]["verdict"], "decoded");
    EXPECT_FALSE(report[0].contains("status"));
    EXPECT_EQ(report[1]["recording"], dir / "noise.wav");
    EXPECT_EQ(report[1]["status"], "ended before it reported (signal 9)");
    EXPECT_EQ(Contents(dir / "good.csx"), tape.Image());
}

// A TMPDIR whose path leaves the library no room for its names inside it.
TEST(SignalsAndLimits, LongTemporaryFolderFallsBackToAShortOne) {
    TempDir dir;
    std::string tmp = dir.path().string();
    while (tmp.size() < 240) tmp += "/" + std::string(40, 'd');
    fs::create_directories(tmp);
    const TapeImage tape = RandomTape(300, 13);
    ASSERT_TRUE(tape::WriteBytes(dir / "in.csx", tape.Image()));
    ASSERT_EQ(RunEncoder({"--bits", "16", dir / "in.csx", "-o", dir / "wide.wav"}).status, 0);
    for (const char* mode : {"--exact", "--accept-unconfirmed"}) {
        SCOPED_TRACE(mode);
        fs::remove(dir / "wide.csx");
        const RunResult result = RunHost({mode, dir / "wide.wav"}, {{"TMPDIR", tmp}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Contents(dir / "wide.csx"), tape.Image());
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

}  // namespace
}  // namespace cassix::testing
