#include "host/standard_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/files.h"
#include "host/input_stream.h"
#include "cassix/rules/riff_chunks.h"

namespace cassix::host {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The most bytes of a stream the library is given as they came: as many as
// the longest stream's samples, one byte each.
constexpr uint64_t kLongestStreamBytes = kLongestStandardInputSeconds * rules::kRecordingRate;

// Reads the first bytes a piece at a time, so that a recording in the
// library's format is known from its header as soon as that has come (a
// slow recorder's stream is read as it comes from the first second); a
// header that does not decide within what may be kept is left to
// libsndfile.
std::optional<RecordingKind> ReadHead(InputStream& in, uint64_t& samplesAt) {
    for (uint64_t want = 4096;; want = std::min<uint64_t>(want * 4, InputStream::kLongestKept)) {
        if (!in.Fill(want) || in.KeptFromStart() == nullptr) return std::nullopt;
        const std::optional<RecordingKind> kind = ProbeHead(*in.KeptFromStart(), in.ended(), &samplesAt);
        if (kind || in.ended() || in.consumed() >= InputStream::kLongestKept) return kind;
    }
}

}  // namespace

StreamPass ReadStandardInputOnce(const HostOptions& options, const std::string& libraryInput,
                                 const std::function<std::optional<ConversionSettings>(RecordingKind)>& conversionFor,
                                 bool series) {
    StreamPass pass;
    InputStream in;
    uint64_t samplesAt = 0;
    const auto failed = [&](const std::string& why) {
        pass.error = why;
        pass.reading.error = why;
        return pass;
    };
    if (!in.Open()) return failed(in.error());
    const std::optional<RecordingKind> seen = ReadHead(in, samplesAt);
    if (in.failed()) return failed(in.error());
    // The header, for what its data chunk announces once the end is known.
    const std::vector<uint8_t> header = *in.KeptFromStart();
    if (in.consumed() == 0) return failed("standard input is empty: no recording came");
    pass.kind = seen.value_or(RecordingKind::kForeign);
    const bool native = pass.kind == RecordingKind::kNative;
    const std::optional<ConversionSettings> settings =
        libraryInput.empty() ? std::nullopt : conversionFor(pass.kind);

    reader::Options readerOptions = ReaderOptionsFor(options);
    readerOptions.series = series;
    reader::ReaderHandle tape;
    if (native) {
        // A mono recording has only the one channel, whichever is asked for.
        reader::Options mono = readerOptions;
        mono.channel = -1;
        tape = reader::OpenReader(rules::kRecordingRate, 1, mono);
        pass.reading.bits = 8;
        pass.reading.native = true;
    }

    // The library's input as the bytes come, where it reads them as they are.
    std::unique_ptr<std::FILE, FileCloser> copy;
    const auto write = [&](const uint8_t* bytes, size_t count) {
        if (count == 0 || std::fwrite(bytes, 1, count, copy.get()) == count) return true;
        return in.Fail("cannot write " + libraryInput + ": " + std::strerror(errno));
    };
    // The library reads every byte from the first sample to the end, as the
    // reader does here: a native stream feeds it from its bytes, not from
    // libsndfile's frames, exactly as a native file does.
    const auto take = [&](uint64_t offset, const uint8_t* bytes, size_t count) {
        const uint64_t end = offset + count;
        if (native && end > samplesAt) {
            if (end - samplesAt > kLongestStreamBytes) return in.Fail(StandardInputTooLong());
            const uint64_t skip = offset < samplesAt ? samplesAt - offset : 0;
            FeedSampleBytes(*tape, bytes + skip, count - static_cast<size_t>(skip));
        }
        if (!copy) return true;
        if (end > kLongestStreamBytes + samplesAt) return in.Fail(StandardInputTooLong());
        return write(bytes, count);
    };
    // From here every byte goes through take; those that came before are
    // all still kept, and go through it first.
    const auto takeFromHere = [&] {
        in.onBytes = take;
        const std::vector<uint8_t>* before = in.KeptFromStart();
        return before != nullptr && take(0, before->data(), before->size());
    };
    const auto copyAsItComes = [&] {
        copy.reset(cli::OpenFile(libraryInput, "wb"));
        if (!copy) return in.Fail("cannot write " + libraryInput + ": " + std::strerror(errno));
        return true;
    };
    const auto finishCopy = [&] {
        if (!copy) return true;
        const bool closed = std::fclose(copy.release()) == 0;
        if (!closed) return in.Fail("cannot write " + libraryInput + ": " + std::strerror(errno));
        pass.written = true;
        return true;
    };

    const auto drain = [&] {
        in.Keep(false);
        return in.Fill(UINT64_MAX) && finishCopy();
    };
    std::string why;
    if (native) {
        // The reader from the bytes; the library gets them as they are, or
        // their conversion where conditioning was asked for.
        if (!libraryInput.empty() && !settings && !copyAsItComes()) return failed(in.error());
        if (!takeFromHere()) return failed(in.error());
        if (settings) {
            if (ConvertToLibraryFormat(in, libraryInput, *settings, nullptr, why) != ConversionStatus::kWritten) {
                return failed(in.failed() ? in.error() : why);
            }
            pass.written = true;
        }
        // On past the data libsndfile read: the library reads to the end.
        if (!drain()) return failed(in.error());
    } else if (settings) {
        // Any other format: the reader gets the frames the conversion reads.
        const FrameSink sink = ReaderSink(pass.reading, tape, readerOptions);
        const ConversionStatus status = ConvertToLibraryFormat(in, libraryInput, *settings, &sink, why);
        if (status == ConversionStatus::kFailed || in.failed()) return failed(in.failed() ? in.error() : why);
        if (status == ConversionStatus::kUnreadable) {
            // Nothing reads it: the library judges the bytes as they came.
            tape.reset();
            pass.unreadable = why;
            pass.reading.error = "not a recording cassix can read (" + why + ")";
            in.Keep(false);
            if (!copyAsItComes() || !takeFromHere() || !drain()) return failed(in.error());
            return pass;
        }
        pass.written = true;
    } else if (pass.kind == RecordingKind::kUnopenable || !libraryInput.empty()) {
        // Too short to tell, or a format this build does not convert: the
        // library's verdict on the bytes as they came.
        pass.reading.error = pass.kind == RecordingKind::kUnopenable
                                 ? "it cannot be opened"
                                 : "not a recording cassix can read (this build reads no other recording format)";
        if (!libraryInput.empty() && (!copyAsItComes() || !takeFromHere() || !drain())) return failed(in.error());
        return pass;
    } else {
        // For the reader alone.
        const FrameSink sink = ReaderSink(pass.reading, tape, readerOptions);
        switch (StreamFrames(in, sink, why)) {
            case ConversionStatus::kWritten: break;
            case ConversionStatus::kUnreadable:
                if (in.failed()) return failed(in.error());
                pass.reading.error = "not a recording cassix can read (" + why + ")";
                return pass;
            case ConversionStatus::kFailed: return failed(in.failed() ? in.error() : why);
        }
    }
    pass.reading.missingBytes = AnnouncedShortfallOfHead(header, in.consumed());
    if (tape && pass.reading.error.empty()) {
        pass.reading.account = reader::FinishReader(*tape);
        pass.reading.read = true;
    }
    return pass;
}

}  // namespace cassix::host
