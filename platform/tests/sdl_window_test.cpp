// What of the window backend runs without a display: the text it turns into
// WM_CHAR.
#include "platform/sdl_window.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowBackend, TextBecomesTheCharactersTheProcedureExpects)
{
    struct row {
        uint32_t code_point;
        int character;
    } rows[] = {
        {'a', 'a'},   {0xE9, 0xE9},        // Latin-1 as it is
        {0x410, 192}, {0x44F, 255},        // Cyrillic А..я as code point - 848
        {0x401, 0},   {0x20AC, 0}, {0x1F600, 0},
    };
    for (const row& r : rows)
        EXPECT_EQ(platform::detail::character_of_code_point(r.code_point), r.character) << r.code_point;
}

} // namespace
