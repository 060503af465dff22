#include "platform/system.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

#include "platform/message_box.h"
#include "platform/win32_test.h"
#include "testsupport/temp_dir.h"

namespace {

class System : public ::testing::Test {
protected:
    void SetUp() override { platform::test::reset(); }
    void TearDown() override { platform::test::reset(); }
};

TEST_F(System, ShellOpensOnlyWebAddresses)
{
    struct Case {
        const char* verb;
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"open", "http://example.org/", true},
        {"open", "https://example.org/a?b=c", true},
        {"open", "HTTPS://example.org", true},
        {"open", "https://", false},
        {"open", "file:///etc/passwd", false},
        {"open", "ftp://example.org", false},
        {"open", "/bin/sh", false},
        {"open", "calc.exe", false},
        {"open", "https://example.org/ -rf", false},
        {"open", "https://example.org/\n", false},
        {"open", "", false},
        {"edit", "https://example.org", false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        HINSTANCE result = ShellExecuteA(nullptr, c.verb, c.address, "", nullptr, SW_SHOWNORMAL);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(result) > 32, c.opened) << c.address;
        if (c.opened)
            expected.push_back(c.address);
    }
    EXPECT_EQ(platform::test::opened_urls(), expected);
    EXPECT_LE(reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, 0)), 32u);
}

TEST_F(System, FirstProcessorMaskPinsTheCallingThread)
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_GE(std::popcount(process), 1);
    EXPECT_EQ(process & 1, 1u);
    EXPECT_FALSE(GetProcessAffinityMask(GetCurrentThread(), &process, &system));

    std::thread([process] {
        EXPECT_NE(SetThreadAffinityMask(GetCurrentThread(), 1), 0u);
        DWORD_PTR after = SetThreadAffinityMask(GetCurrentThread(), process);
        EXPECT_EQ(after, 1u); // the previous mask was the first processor alone
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
        if (process != ~DWORD_PTR{0})
            EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process + 1 + process), 0u);
    }).join();
    auto calls = platform::test::thread_affinity_calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].thread, GetCurrentThread());
    EXPECT_EQ(calls[0].mask, 1u);
}

TEST_F(System, FontsMustExistAndAreRemovedOnce)
{
    testsupport::temp_dir dir;
    dir.write("Font/Serif.ttf", "font");
    std::string font = dir.path() + "\\font\\serif.TTF";
    EXPECT_EQ(AddFontResourceA(font.c_str()), 1);
    EXPECT_EQ(AddFontResourceA((dir.path() + "/Font/Missing.ttf").c_str()), 0);
    EXPECT_EQ(AddFontResourceA((dir.path() + "/Font").c_str()), 0);
    EXPECT_EQ(platform::test::font_resources(), std::vector<std::string>{font});
    EXPECT_TRUE(RemoveFontResourceA(font.c_str()));
    EXPECT_FALSE(RemoveFontResourceA(font.c_str()));
}

TEST_F(System, MessageBoxesAreRecordedAndAnsweredOk)
{
    EXPECT_FALSE(platform::test::dpi_aware());
    EXPECT_TRUE(SetProcessDPIAware());
    EXPECT_TRUE(platform::test::dpi_aware());
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_OK), IDOK);
    auto boxes = platform::test::message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "text");
    EXPECT_EQ(boxes[0].caption, "caption");
    EXPECT_EQ(boxes[1].text, "");
}

} // namespace
