// GetMessageString: the first line of a code's text, inside the caller's
// buffer, and nothing read or written at or past the buffer's capacity.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cassix.h"
#include "fault_ops.h"
#include "platform/platform.h"

namespace {

using cassix::platform::Ops;
using cassix::platform::SetPlatformOp;

constexpr char kGuard = '#';

// Room for the capacity plus guard bytes past it, which must stay as they are.
struct GuardedBuffer {
    explicit GuardedBuffer(int32_t capacityIn, char fill = 'j') : capacity(capacityIn) {
        std::memset(bytes, kGuard, sizeof bytes);
        if (capacity > 0) std::memset(bytes, fill, static_cast<size_t>(capacity));
    }
    bool GuardsIntact() const {
        for (size_t i = capacity > 0 ? static_cast<size_t>(capacity) : 0; i < sizeof bytes; ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
    int32_t capacity;
    char bytes[512];
};

// The message table a test wants the platform to have.
const char* fakeText = nullptr;

uint32_t FakeFormat(uint32_t, char* buffer, uint32_t capacity) {
    const size_t length = std::strlen(fakeText);
    if (length >= capacity) return 0;
    std::memcpy(buffer, fakeText, length + 1);
    return static_cast<uint32_t>(length);
}

struct FakeMessages {
    explicit FakeMessages(const char* text) {
        fakeText = text;
        EXPECT_TRUE(SetPlatformOp("formatMessage", FakeFormat));
    }
    cassix::testing::SeamsRestored restored;
};

TEST(Messages, EveryCodeTheLibraryReturnsHasOneLineOfText) {
    const uint32_t codes[] = {0, 2, 3, 4, 5, 8, 13, 19, 32, 87, 112, 206, 259, 1006};
    for (const uint32_t code : codes) {
        SCOPED_TRACE(code);
        char buffer[256];
        const char* text = GetMessageString(code, buffer, sizeof buffer);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, buffer);
        EXPECT_GT(std::strlen(text), 0u);
        EXPECT_EQ(std::strpbrk(text, "\r\n"), nullptr);
    }
}

TEST(Messages, FirstLineIsCutOutOfTheBuffer) {
    struct Case {
        const char* table;
        size_t offset;  // where the returned text starts in the buffer
        const char* line;
    };
    const Case cases[] = {
        {"Plain text.\r\n", 0, "Plain text."},
        {"\r\n\r\nAfter blank lines.\r\n", 4, "After blank lines."},
        {"\n\rMixed breaks.\n", 2, "Mixed breaks."},
        {"First line.\r\nSecond line.\r\nThird.\r\n", 0, "First line."},
        {"No line break", 0, "No line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        FakeMessages messages(c.table);
        GuardedBuffer buffer(64);
        const char* text = GetMessageString(7, buffer.bytes, buffer.capacity);
        ASSERT_EQ(text, buffer.bytes + c.offset);
        EXPECT_STREQ(text, c.line);
        EXPECT_TRUE(buffer.GuardsIntact());
    }
}

TEST(Messages, TextOfNothingButLineBreaksGivesNull) {
    FakeMessages messages("\r\n\n\r");
    GuardedBuffer buffer(16);
    EXPECT_EQ(GetMessageString(7, buffer.bytes, buffer.capacity), nullptr);
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(Messages, TextThatJustFitsIsReturned) {
    FakeMessages messages("12345678\r\n");  // 10 characters and the NUL
    GuardedBuffer buffer(11);
    EXPECT_STREQ(GetMessageString(7, buffer.bytes, buffer.capacity), "12345678");
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST(Messages, NoBufferOrNoCapacityWritesNothing) {
    EXPECT_EQ(GetMessageString(2, nullptr, 8), nullptr);
    for (const int32_t capacity : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(capacity);
        GuardedBuffer buffer(capacity);
        EXPECT_EQ(GetMessageString(2, buffer.bytes, capacity), nullptr);
        EXPECT_TRUE(buffer.GuardsIntact());
    }
}

// Whatever the caller's buffer held before must not come back as a message.
TEST(Messages, CodeWithoutTextOrTextTooLongLeavesAnEmptyString) {
    struct Case {
        uint32_t code;
        int32_t capacity;
    };
    const Case cases[] = {
        {0x2000FFFFu, 64},  // a code no table has
        {2, 1},             // real texts do not fit a NUL alone
        {2, 5},
        {CASSIX_ERROR_INVALID_PARAMETER, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SCOPED_TRACE(c.capacity);
        GuardedBuffer buffer(c.capacity, 'j');
        EXPECT_EQ(GetMessageString(c.code, buffer.bytes, c.capacity), nullptr);
        EXPECT_EQ(buffer.bytes[0], '\0');
        EXPECT_TRUE(buffer.GuardsIntact());
    }
}

// A message table that fills the buffer to the last byte and reports too
// much must not make the tokeniser read on past the capacity.
uint32_t OverfullFormat(uint32_t, char* buffer, uint32_t capacity) {
    std::memset(buffer, 'x', capacity);
    return capacity;
}

TEST(Messages, TextFillingTheWholeCapacityIsNotReadPastIt) {
    const cassix::testing::SeamsRestored restored;
    EXPECT_TRUE(SetPlatformOp("formatMessage", OverfullFormat));
    // Exactly the capacity, so that a sanitizer build sees any read past it.
    constexpr int32_t capacity = 24;
    const auto block = std::make_unique<char[]>(capacity);
    EXPECT_EQ(GetMessageString(7, block.get(), capacity), nullptr);
    EXPECT_EQ(block[0], '\0');
}

}  // namespace
