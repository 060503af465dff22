#include "platform/cursor.h"

#include <gtest/gtest.h>

#include "platform/win32_test.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(Cursor, FilesLoadWhenPresentAndTheCurrentOneIsKept)
{
    platform::test::reset();
    testsupport::temp_dir dir;
    dir.write("Cursors/Hand.cur", "cursor bytes");
    dir.write("Cursors/Empty.cur", "");
    HCURSOR hand = LoadCursorFromFileA((dir.path() + "\\cursors\\hand.cur").c_str());
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(platform::test::cursor_file(hand), dir.path() + "/Cursors/Hand.cur");
    EXPECT_EQ(LoadCursorFromFileA((dir.path() + "/Cursors/Empty.cur").c_str()), nullptr);
    EXPECT_EQ(LoadCursorFromFileA((dir.path() + "/Cursors/None.cur").c_str()), nullptr);
    EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);

    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(SetCursor(hand), nullptr);
    EXPECT_EQ(SetCursor(arrow), hand);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(platform::test::cursor_history(), (std::vector<HCURSOR>{hand, arrow}));
    EXPECT_FALSE(DestroyCursor(arrow)); // stock cursors stay
    EXPECT_TRUE(DestroyCursor(hand));
    EXPECT_FALSE(DestroyCursor(hand));
}

TEST(Cursor, ShowingCountsUpAndDownFromZero)
{
    platform::test::reset();
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(ShowCursor(FALSE), 0);
    EXPECT_EQ(ShowCursor(FALSE), -1) << "hidden below 0";
    platform::test::reset();
    EXPECT_EQ(ShowCursor(TRUE), 1);
}

} // namespace
