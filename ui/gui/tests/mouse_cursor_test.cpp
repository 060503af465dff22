// Mouse cursors loaded from files, and the interface's "SetMouseCursor" that
// keeps one per file name.
#include <gtest/gtest.h>

#include <string>

#include "app/records/engine.h"
#include "platform/win32_test.h"
#include "testsupport/program_log.h"
#include "util/log.h"
#include "tools/cursor_painter.h"
#include "ui/gui/mouse_cursor.h"
#include "ui/tests/interface_fixture.h"

namespace {

// The program log's lines from the given one on.
std::vector<std::string> LogLinesFrom(size_t first)
{
    std::vector<std::string> all = testsupport::log_lines(program_log().file_path());
    // When no line was added, first equals the size and the result is empty; the check also keeps
    // begin() + first from running past the end.
    return first < all.size() ? std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end())
                              : std::vector<std::string>{};
}

// The count taken before an action is the index of the first line that action adds, which is what
// LogLinesFrom expects.
size_t LogSize() { return testsupport::log_lines(program_log().file_path()).size(); }

class MouseCursor : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        work.write("Art/Cursors/Arrow.cur", assets::cursor_file(assets::arrow_cursor()));
        work.write("Art/Cursors/Target.CUR", assets::cursor_file(assets::target_cursor()));
        // Only the first 100 bytes are written, so the file can be found but its cursor cannot be
        // loaded.
        work.write("Art/Cursors/Broken.cur", assets::cursor_file(assets::arrow_cursor()).substr(0, 100));
    }

    static std::string Loader(const std::shared_ptr<windows::mouse_cursor>& cursor)
    {
        platform::test::cursor_info info;
        // The null check comes first, so a failed load never reaches handle(). Both no cursor and
        // a handle without a record give "".
        return cursor && platform::test::cursor_record(cursor->handle(), info) ? info.loader : "";
    }
};

TEST_F(MouseCursor, TheExtensionChoosesTheLoaderAndFailuresGiveNoCursor)
{
    // The first two rows name one file in different spellings and must agree on the loader. The
    // upper-case ".CUR" goes through LoadImageA instead, so the case of the extension counts here.
    // A damaged file, a missing file and a folder all end in no cursor.
    const struct {
        const char* file;
        const char* loader; // "" = no cursor
    } cases[] = {
        {"Art/Cursors/Arrow.cur", "LoadCursorFromFileA"},
        {"art\\cursors\\arrow.cur", "LoadCursorFromFileA"},
        {"Art/Cursors/Target.CUR", "LoadImageA"},
        {"Art/Cursors/Broken.cur", ""},
        {"Art/Cursors/Missing.cur", ""},
        {"Art/Cursors", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Loader(windows::mouse_cursor::load(c.file)), c.loader) << c.file;
}

TEST_F(MouseCursor, TheLastOwnerDestroysTheCursor)
{
    std::shared_ptr<windows::mouse_cursor> cursor = windows::mouse_cursor::load("Art/Cursors/Arrow.cur");
    ASSERT_TRUE(cursor);
    // The raw handle is kept apart from the owners, since it must still be looked up after the
    // last of them is gone.
    const HCURSOR handle = cursor->handle();
    std::shared_ptr<windows::mouse_cursor> second = cursor;
    cursor.reset();
    // The second owner still holds the cursor, so its record must still name a file; only the next
    // reset may end it.
    EXPECT_NE(platform::test::cursor_file(handle), "");
    second.reset();
    EXPECT_EQ(platform::test::cursor_file(handle), "");
}

TEST_F(MouseCursor, SetMouseCursorLoadsOncePerNameAndShowsIt)
{
    Make(nullptr);
    // Taken before the first call, so that the comparison further down sees just the lines these
    // calls add.
    const size_t log_start = LogSize();
    // Four backslashes here are two in the script and one in the script's string. The key in the
    // map is the name in lower case with forward slashes.
    ASSERT_TRUE(Run("SetMouseCursor('Art\\\\Cursors\\\\ARROW.cur', 0, 0)"));
    cengine& e = engine();
    ASSERT_EQ(e.cursors.count("art/cursors/arrow.cur"), 1u);
    ASSERT_TRUE(e.current_cursor);
    const HCURSOR arrow = e.current_cursor->handle();
    EXPECT_EQ(GetCursor(), arrow);

    // A second name of the same file finds the kept cursor.
    ASSERT_TRUE(Run("SetMouseCursor('ART/cursors\\\\Arrow.CUR', 1, 2)"));
    EXPECT_EQ(e.cursors.size(), 1u);
    EXPECT_EQ(e.current_cursor->handle(), arrow);

    // A failing file is logged once, kept empty and made current; the shown cursor stays.
    ASSERT_TRUE(Run("SetMouseCursor('Art/Cursors/Broken.cur', 0, 0)"));
    // The second call finds the empty entry and does not try the file again, which is why the log
    // holds one line for two calls.
    ASSERT_TRUE(Run("SetMouseCursor('Art/Cursors/Broken.cur', 0, 0)"));
    EXPECT_EQ(e.cursors.size(), 2u);
    EXPECT_FALSE(e.current_cursor);
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(LogLinesFrom(log_start), std::vector<std::string>{"loading cursor \"art/cursors/broken.cur\" failed"});

    // Two arguments, or a text where a number belongs, make the call fail, even though the file
    // itself is good.
    EXPECT_FALSE(Run("SetMouseCursor('Art/Cursors/Arrow.cur', 0)"));
    EXPECT_FALSE(Run("SetMouseCursor('Art/Cursors/Arrow.cur', 'x', 0)"));
    // The map and the current cursor each hold an owner, so both must let go before a cursor is
    // destroyed.
    e.cursors.clear();
    e.current_cursor.reset();
}

} // namespace
