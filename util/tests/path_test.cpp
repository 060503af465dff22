/*
 * Pins down the path normal form and the helpers built around it. Folders become lower case with
 * forward slashes and resolved dots, while the last piece is kept as written, which is why a file
 * name keeps its case.
 */
#include "util/path.h"

#include <gtest/gtest.h>

namespace {

struct Pair {
    const char* input;
    const char* expected;
};

TEST(PathNormalForm, Table)
{
    // In "a/../../b" the first ".." cancels a, and the second has no name left to cancel and
    // stays, giving "../b". A trailing "." or ".." is the last piece, so it is left alone. An
    // inner "." is dropped but a leading one is kept.
    const Pair cases[] = {
        {"Resource\\Interface\\GameMain.fus", "resource/interface/GameMain.fus"},
        {"D:\\Data\\X\\..\\Y\\File.TXT", "d:/data/y/File.TXT"},
        {"a//b", "a/b"},
        {"./A/b", "./a/b"},
        {"a\\b\\", "a/b/"},
        {"\\x\\y", "/x/y"},
        {"a/../../b", "../b"},
        {"D:/../y", "d:/../y"},
        {"a/b/..", "a/b/.."},
        {"Name.TXT", "Name.TXT"},
        {"Textures\\Units\\Knight.DDS", "textures/units/Knight.DDS"},
        {"Maps\\", "maps/"},
        {"", ""},
        {"A/./B/./c.Txt", "a/b/c.Txt"},
        {"a/b/.", "a/b/."},
        {"ÄB/Ç", "Äb/Ç"}, // only ASCII letters change case
        // ".." folds into names only, never into "..", "." or the root.
        {"../../x", "../../x"},
        {"./../x", "./../x"},
        {"/../x", "/../x"},
        {"C:/a/b/../../../x", "c:/../x"},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(stx::path(c.input).str(), c.expected) << c.input;
}

TEST(PathNormalForm, SplitKeepsTheLastPieceEvenWhenEmpty)
{
    using list = std::vector<std::string>;
    // The empty last piece is what records a trailing slash, and an empty first piece a leading
    // one; dropping either would change the path when joined.
    EXPECT_EQ(stx::path::split("A\\B\\"), (list{"a", "b", ""}));
    EXPECT_EQ(stx::path::split("\\x"), (list{"", "x"}));
    EXPECT_EQ(stx::path::split("File"), (list{"File"}));
    EXPECT_EQ(stx::path::join({}), "");
    EXPECT_EQ(stx::path::join({"a", "b", "C.x"}), "a/b/C.x");
}

TEST(PathIsAbsolute, LettersThenColonAtTheStart)
{
    // At least one letter must precede the colon, and nothing but letters, so a scheme such as
    // "http:" counts as well as a drive.
    const struct {
        const char* text;
        bool absolute;
    } cases[] = {
        {"C:\\x", true}, {"d:", true}, {"http://a", true}, {":x", false},
        {"1:x", false},  {"a/b:c", false}, {"", false}, {"ab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stx::path::is_absolute(c.text), c.absolute) << c.text;
}

TEST(PathParts, ExtensionAndStem)
{
    // Only the last dot of the last piece counts, and it belongs to the extension: "name." gives
    // ".".
    const struct {
        const char* text;
        const char* extension;
        const char* stem;
    } cases[] = {
        {"a.b/c", "", "c"},
        {"c.tar.gz", ".gz", "c.tar"},
        {"name.", ".", "name"},
        {"dir.x/file", "", "file"},
        {"x/y.z", ".z", "y"},
        {"x\\y.z", ".z", "y"},
        {"", "", ""},
        {"folder/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stx::path::extension(c.text), c.extension) << c.text;
        EXPECT_EQ(stx::path::stem(c.text), c.stem) << c.text;
    }
    EXPECT_EQ(stx::path("Art\\Knight.DDS").extension(), ".DDS");
    EXPECT_EQ(stx::path("Art\\Knight.DDS").stem(), "Knight");
}

TEST(PathEdit, ReplaceExtensionAndFolder)
{
    // Just the last extension goes, so "a/b.c.d" becomes "a/b.c", and the dot in folder "a.d" is
    // not mistaken for one.
    const struct {
        const char* text;
        const char* extension;
        const char* expected;
    } extensions[] = {
        {"a/b.txt", "", "a/b"},
        {"a.d/b", "", "a.d/b"},
        {"a/b.txt", ".dds", "a/b.dds"},
        {"a/b", ".dds", "a/b.dds"},
        {"a/b.c.d", "", "a/b.c"},
    };
    for (const auto& c : extensions) {
        stx::path p(c.text);
        EXPECT_EQ(p.replace_extension(c.extension).str(), c.expected) << c.text;
    }

    stx::path p("Art/Units/Knight.dds");
    EXPECT_EQ(p.replace_folder("cache/").str(), "cache/Knight.dds");
    stx::path bare("Knight.dds");
    // The new folder is put in front as given, backslash included, so the caller supplies the
    // trailing separator.
    EXPECT_EQ(bare.replace_folder("x\\").str(), "x\\Knight.dds");
}

} // namespace
