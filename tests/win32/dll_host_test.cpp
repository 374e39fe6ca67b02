// A host of cassix.dll as any Windows program would be one: it loads the DLL
// at run time, looks both entry points up by name and by ordinal, and calls
// them through WINAPI function pointers. It links nothing of the library.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cassix/tape_signal.h"
#include "test_dir.h"
#include "win32/tape_files.h"

namespace {

using cassix::tape::Bytes;
using cassix::testing::Contents;
using cassix::testing::WriteTape;

using LoadCassixFn = uint32_t(WINAPI*)(const char* path, int32_t autoMode, int32_t polarity, int32_t holdMode,
                                      int32_t splitOutput, int32_t deadBandLevel, int32_t skipCount,
                                      int32_t threshold);
using GetMessageStringFn = char*(WINAPI*)(uint32_t code, char* buffer, int32_t capacity);

// GetProcAddress hands out one generic type; the untyped function pointer in
// between is the conversion the compiler accepts without a warning.
template <typename Fn>
Fn As(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The DLL beside this program, by full path, so that no other copy is found.
HMODULE Library() {
    static HMODULE module = [] {
        char path[MAX_PATH];
        const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return HMODULE{};
        std::string dll(path, length);
        dll.resize(dll.find_last_of("\\/") + 1);
        dll += "cassix.dll";
        return ::LoadLibraryA(dll.c_str());
    }();
    return module;
}

LoadCassixFn Load() { return As<LoadCassixFn>(::GetProcAddress(Library(), "LoadCassix")); }
GetMessageStringFn Message() { return As<GetMessageStringFn>(::GetProcAddress(Library(), "GetMessageString")); }

// The settings the tape-signal writer's default signal decodes with.
uint32_t Convert(const std::string& path, int32_t split = 1, int32_t autoMode = 0) {
    return Load()(path.c_str(), autoMode, 0, 0, split, 0, 6, 20);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// An open of path shared with nobody, as another program holding the file.
struct HeldFile {
    HANDLE handle;
    explicit HeldFile(const std::string& path, DWORD disposition = OPEN_EXISTING)
        : handle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

TEST(DllExports, BothEntryPointsByNameAndByOrdinal) {
    ASSERT_NE(Library(), nullptr) << "cassix.dll did not load: " << ::GetLastError();
    const FARPROC load = ::GetProcAddress(Library(), "LoadCassix");
    const FARPROC message = ::GetProcAddress(Library(), "GetMessageString");
    ASSERT_NE(load, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(::GetProcAddress(Library(), MAKEINTRESOURCEA(2)), load);
    EXPECT_EQ(::GetProcAddress(Library(), MAKEINTRESOURCEA(3)), message);
    // Ordinal 1 is unused; the names carry no decoration.
    EXPECT_EQ(::GetProcAddress(Library(), MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(::GetProcAddress(Library(), MAKEINTRESOURCEA(4)), nullptr);
    EXPECT_EQ(::GetProcAddress(Library(), "LoadCassix@32"), nullptr);
    EXPECT_EQ(::GetProcAddress(Library(), "_LoadCassix@32"), nullptr);
}

TEST(DllCalls, ConvertsARecordingIntoItsFiles) {
    ASSERT_NE(Library(), nullptr);
    cassix::testing::TempDir dir;
    const Bytes image = WriteTape(dir);

    ASSERT_EQ(Convert(dir / "tape"), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), image);
    EXPECT_EQ(Contents(dir / "tape_head.dat"), Bytes(image.begin(), image.begin() + 128));
    EXPECT_EQ(Contents(dir / "tape_body.dat"), Bytes(image.begin() + 128, image.end()));
    // Nothing is left under a temporary name.
    EXPECT_FALSE(Exists(dir / "tape.csx~"));

    // Again, in auto mode, over the files of the first run.
    ASSERT_EQ(Convert(dir / "tape.wav", 0, 1), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), image);
}

TEST(DllCalls, FailuresCarryTheSystemsCodes) {
    ASSERT_NE(Library(), nullptr);
    cassix::testing::TempDir dir;
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "empty.wav", Bytes{}));
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "short.wav", Bytes(40, 0x80)));

    EXPECT_EQ(Load()(nullptr, 0, 0, 0, 1, 0, 6, 20), 87u);
    EXPECT_EQ(Convert(""), 87u);
    const struct {
        std::string path;
        int32_t autoMode;
        uint32_t code;
    } cases[] = {
        {dir / "missing", 0, ERROR_FILE_NOT_FOUND},
        {dir / "missing", 1, ERROR_FILE_NOT_FOUND},
        {dir / "no-such-folder\\tape", 0, ERROR_PATH_NOT_FOUND},
        {dir / "folder.wav", 0, ERROR_ACCESS_DENIED},   // the system does not open a folder as a file
        {dir / "empty.wav", 0, ERROR_FILE_INVALID},     // the system refuses to map an empty file
        {dir / "short.wav", 1, ERROR_INVALID_DATA},
    };
    ASSERT_TRUE(::CreateDirectoryA((dir / "folder.wav").c_str(), nullptr));
    for (const auto& c : cases) {
        EXPECT_EQ(Convert(c.path, 1, c.autoMode), c.code) << c.path << " auto " << c.autoMode;
    }
    EXPECT_FALSE(Exists(dir / "empty.csx"));
    EXPECT_FALSE(Exists(dir / "short_head.dat"));
}

TEST(DllCalls, HeldRecordingIsASharingViolation) {
    ASSERT_NE(Library(), nullptr);
    cassix::testing::TempDir dir;
    WriteTape(dir);
    {
        HeldFile held(dir / "tape.wav");
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Convert(dir / "tape"), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(Convert(dir / "tape", 1, 1), ERROR_SHARING_VIOLATION);  // no second try
        EXPECT_FALSE(Exists(dir / "tape.csx"));
    }
    EXPECT_EQ(Convert(dir / "tape"), 0u);
}

TEST(DllCalls, OutputBeingWrittenElsewhereIsASharingViolation) {
    ASSERT_NE(Library(), nullptr);
    cassix::testing::TempDir dir;
    const Bytes image = WriteTape(dir);
    const Bytes old(1000, 0x5a);
    ASSERT_TRUE(cassix::tape::WriteBytes(dir / "tape.csx", old));
    {
        // Another writer of the same image holds its temporary.
        HeldFile writer(dir / "tape.csx~", CREATE_ALWAYS);
        ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Convert(dir / "tape", 0), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(Contents(dir / "tape.csx"), old);
    }
    ::DeleteFileA((dir / "tape.csx~").c_str());
    EXPECT_EQ(Convert(dir / "tape", 0), 0u);
    EXPECT_EQ(Contents(dir / "tape.csx"), image);
}

// The system's own text for code, without its line break.
std::string SystemText(uint32_t code) {
    char text[512];
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          code, 0, text, sizeof text, nullptr);
    std::string line(text, length);
    return line.substr(0, line.find_first_of("\r\n"));
}

TEST(DllMessages, FirstLineOfTheSystemsOwnText) {
    ASSERT_NE(Library(), nullptr);
    for (const uint32_t code : {0u, 2u, 3u, 5u, 8u, 13u, 32u, 87u, 112u, 259u, 1006u}) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        const char* line = Message()(code, buffer, sizeof buffer);
        ASSERT_NE(line, nullptr) << code;
        EXPECT_GE(line, buffer);
        EXPECT_LT(line, buffer + sizeof buffer);
        const std::string text = line;
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
        EXPECT_EQ(text, SystemText(code)) << code;
    }
}

TEST(DllMessages, NothingOutsideTheBuffer) {
    ASSERT_NE(Library(), nullptr);
    const std::string text = SystemText(ERROR_FILE_NOT_FOUND);
    ASSERT_GT(text.size(), 2u);
    // A capacity too small for the text: null, an empty string, and not a
    // byte touched at or past the capacity.
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const int32_t capacity = static_cast<int32_t>(text.size() / 2);
    EXPECT_EQ(Message()(ERROR_FILE_NOT_FOUND, buffer, capacity), nullptr);
    EXPECT_EQ(buffer[0], '\0');
    for (size_t i = static_cast<size_t>(capacity); i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x') << i;

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Message()(ERROR_FILE_NOT_FOUND, buffer, 0), nullptr);
    EXPECT_EQ(Message()(ERROR_FILE_NOT_FOUND, nullptr, 64), nullptr);
    EXPECT_EQ(buffer[0], 'x');
    // A code the system has no text for.
    EXPECT_EQ(Message()(0x2345678u, buffer, sizeof buffer), nullptr);
    EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
