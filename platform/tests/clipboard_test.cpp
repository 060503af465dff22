// The in-process clipboard: its open rule, the ownership of the blocks and the
// conversion between its two text formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clipboard.h"

namespace {

HGLOBAL Block(const std::string& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

void Put(UINT format, const std::string& bytes)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(format, Block(bytes)), nullptr);
    CloseClipboard();
}

std::string Get(UINT format)
{
    EXPECT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(format);
    std::string out;
    if (data)
        out.assign(static_cast<const char*>(GlobalLock(data)), GlobalSize(data));
    CloseClipboard();
    return out;
}

TEST(Clipboard, OpensOnceAndRefusesDataWhileClosed)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "busy while open";
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());

    HGLOBAL block = Block(std::string("x\0", 2));
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr) << "closed";
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GlobalFree(block), nullptr) << "still the caller's";
}

TEST(Clipboard, ConvertsBetweenItsFormats)
{
    struct Case {
        const char* name;
        UINT put;
        std::string bytes;
        UINT get;
        std::string expected;
    };
    const Case cases[] = {
        {"bytes as written", CF_TEXT, std::string("ab\xC3\xA9\0zz", 6), CF_TEXT, std::string("ab\xC3\xA9\0", 5)},
        {"UTF-8 to UTF-16", CF_TEXT, std::string("a\xC3\xA9\0", 4), CF_UNICODETEXT,
         std::string("a\0\xE9\0\0\0", 6)},
        {"invalid bytes become U+FFFD", CF_TEXT, std::string("\xFF" "a\xC3\0", 4), CF_UNICODETEXT,
         std::string("\xFD\xFF" "a\0\xFD\xFF\0\0", 8)},
        {"UTF-16 to UTF-8 with a pair", CF_UNICODETEXT, std::string("\x3D\xD8\x00\xDE" "b\0\0\0", 8), CF_TEXT,
         std::string("\xF0\x9F\x98\x80" "b\0", 6)},
        {"lone surrogate", CF_UNICODETEXT, std::string("\x00\xDC\0\0", 4), CF_TEXT, std::string("\xEF\xBF\xBD\0", 4)},
    };
    for (const Case& c : cases) {
        Put(c.put, c.bytes);
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT)) << c.name;
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT)) << c.name;
        EXPECT_EQ(Get(c.get), c.expected) << c.name;
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(2)) << "no bitmaps";
}

} // namespace
