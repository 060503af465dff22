// Key codes to names and back.
#include <gtest/gtest.h>

#include <string>

#include "ui/gui/key_names.h"

namespace {

struct NamedKey {
    const char* name;
    int32_t code;
};

// Every name of the table with its code.
const NamedKey table[] = {
    {"LEFT", 65573},     {"UP", 65574},    {"RIGHT", 65575}, {"DOWN", 65576},  {"DELETE", 65582},
    {"BACK", 8},         {"ENTER", 13},    {"TAB", 9},       {"ESC", 65563},   {"PAUSE", 65555},
    {"F1", 65648},       {"F5", 65652},    {"F9", 65656},    {"CUT", 131073},  {"COPY", 131074},
    {"PASTE", 131075},   {"CON0", 131076}, {"CON9", 131085}, {"PAGEUP", 65569}, {"PAGEDOWN", 65570},
    {"HOME", 65572},     {"END", 65571},   {"SPACE", 32},
};

TEST(KeyNames, EveryTableEntryGoesBothWays)
{
    // Each row is checked in both directions, so two rows that shared a code, or two that shared a
    // name, could not both pass.
    for (const NamedKey& key : table) {
        EXPECT_EQ(KeyNameFromCode(key.code), key.name) << key.code;
        EXPECT_EQ(KeyCodeFromName(key.name), key.code) << key.name;
    }
}

TEST(KeyNames, CodesOutsideTheTableAreTheirCharacterOrNothing)
{
    // A code from 32 to 255 gives its single byte, with small letters raised, as 97 gives "A"; 31
    // and 300 lie just outside and give an empty name. 65536 + 'A' is not cut down to its low
    // byte, and 131086 is one past CON9.
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {97, "A"},  {'Q', "Q"},   {'z', "Z"},    {'7', "7"},   {33, "!"},        {255, "\xFF"},
        {31, ""},   {0, ""},      {300, ""},     {-1, ""},     {65536 + 'A', ""}, {65657, ""} /* F10 */,
        {131086, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyNameFromCode(c.code), c.name) << c.code;
}

TEST(KeyNames, NamesOutsideTheTableAreOneByteOrUnknown)
{
    // Table names match in any case, and "con3" is 131076 + 3. A single letter is raised, so "q"
    // gives 81, while the byte 0xE9 is 233 - 256 = -23. A longer name must match whole: an extra
    // letter or a leading blank gives -1.
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"left", 65573}, {"Page" "Up", 65569}, {"con3", 131079}, {"q", 81},   {"Q", 81},  {"7", '7'},
        {"\xE9", -23} /* a byte above 127 reads signed */,       {"F10", -1}, {"", -1},  {"LEFTX", -1},
        {"ab", -1},      {" left", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyCodeFromName(c.name), c.code) << '"' << c.name << '"';
}

} // namespace
