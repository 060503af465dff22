/*
 * Checks how engine-style paths, with backslashes and unreliable letter case, are mapped onto real
 * files, and how wildcards, folder listing, the user data folder and basic file operations build
 * on that. Most tests create files with exact spellings in their own temporary folder, then reach
 * them through altered spellings. The expected results rely on a file system that tells upper from
 * lower case.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/temp_dir.h"

namespace {

TEST(PlatformPath, BackslashesBecomeSlashesAndCaseResolves)
{
    testsupport::temp_dir dir;
    dir.write("Resource/Scripts/Start.fus", "x");
    std::string engine = dir.path() + "\\resource\\SCRIPTS\\start.FUS";
    EXPECT_EQ(platform::native_path(engine), dir.path() + "/Resource/Scripts/Start.fus");
    EXPECT_TRUE(platform::exists(engine));
}

TEST(PlatformPath, MissingTailKeepsItsSpellingUnderAResolvedFolder)
{
    testsupport::temp_dir dir;
    dir.write("Saves/a.txt", "x");
    // Only the part that exists can be corrected: "saves" becomes "Saves", while "New.txt" has
    // nothing to match and stays as typed. In the second check the folder is missing too, so both
    // names stay.
    EXPECT_EQ(platform::native_path(dir.path() + "/saves/New.txt"), dir.path() + "/Saves/New.txt");
    EXPECT_EQ(platform::native_path(dir.path() + "/nothere/New.txt"),
              dir.path() + "/nothere/New.txt");
}

TEST(PlatformPath, ExistingNameIsNotTouched)
{
    testsupport::temp_dir dir;
    // Two files differing only in case: an exact match has to win over a case-insensitive one, or
    // one of them could not be reached.
    dir.write("a/B", "1");
    dir.write("a/b", "2");
    EXPECT_EQ(platform::native_path(dir.path() + "/a/b"), dir.path() + "/a/b");
    EXPECT_EQ(platform::native_path(dir.path() + "/a/B"), dir.path() + "/a/B");
}

TEST(PlatformWildcard, Table)
{
    // Patterns ignore case and must cover the whole name. In "aXbYbc" the stars take "X" and "Yb",
    // leaving "c" for the end; "aXbYbd" ends in "d" and fails.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.quenpak", "Data.QUENPAK", true}, {"*.quenpak", "data.quenpak.bak", false},
        {"?.txt", "a.txt", true},            {"?.txt", "ab.txt", false},
        {"*", ".", true},                    {"a*b*c", "aXbYbc", true},
        {"a*b*c", "aXbYbd", false},          {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::wildcard_match(c.pattern, c.name), c.match)
            << c.pattern << " vs " << c.name;
}

TEST(PlatformFindFiles, ListsMatchesWithFolderFlags)
{
    testsupport::temp_dir dir;
    dir.write("Font/A.ttf", "");
    dir.write("Font/b.TTF", "");
    dir.write("Font/c.txt", "");
    dir.write("Font/Sub.ttf/x", "");
    auto found = platform::find_files(dir.path() + "\\font\\*.ttf");
    // Listing order is not relied on. Plain comparison puts capitals first, so "Sub.ttf" sorts
    // before "b.TTF".
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "A.ttf");
    EXPECT_FALSE(found[0].is_directory);
    EXPECT_EQ(found[1].name, "Sub.ttf");
    EXPECT_TRUE(found[1].is_directory);
    EXPECT_EQ(found[2].name, "b.TTF");
    EXPECT_TRUE(platform::find_files(dir.path() + "/none/*").empty());
}

TEST(PlatformAppData, OverrideOrder)
{
    {
        testsupport::scoped_env a("BRX_APPDATA", "/tmp/x");
        EXPECT_EQ(platform::local_appdata_folder(), "/tmp/x");
    }
    // XDG_DATA_HOME is cleared as well, so a value set on the test machine cannot hide the
    // fallback to HOME.
    testsupport::scoped_env a("BRX_APPDATA", nullptr);
    testsupport::scoped_env x("XDG_DATA_HOME", nullptr);
    testsupport::scoped_env h("HOME", "/home/u");
    EXPECT_EQ(platform::local_appdata_folder(), "/home/u/.local/share");
}

TEST(PlatformFiles, CreateRenameRemove)
{
    testsupport::temp_dir dir;
    EXPECT_TRUE(platform::create_directory(dir.path() + "\\New"));
    // The other spelling resolves to the folder just made, and an existing folder counts as
    // failure here.
    EXPECT_FALSE(platform::create_directory(dir.path() + "\\new"));
    EXPECT_TRUE(platform::is_directory(dir.path() + "/NEW"));
    dir.write("New/a.txt", "hello");
    // The old name resolves to "a.txt"; the new one matches nothing, so it keeps its spelling
    // inside the corrected folder.
    EXPECT_TRUE(platform::rename_file(dir.path() + "\\new\\A.txt", dir.path() + "\\new\\b.txt"));
    platform::file_status st;
    ASSERT_TRUE(platform::get_file_status(dir.path() + "/New/b.txt", st));
    EXPECT_EQ(st.size, 5u);
    EXPECT_FALSE(st.is_directory);
    EXPECT_TRUE(platform::remove_file(dir.path() + "/New/B.TXT"));
    EXPECT_FALSE(platform::exists(dir.path() + "/New/b.txt"));
}

// A fresh machine has no ".local/share": the user folder comes with every
// missing folder above it; a file in the way is not a folder.
TEST(PlatformFiles, CreateDirectoriesMakesMissingParents)
{
    testsupport::temp_dir dir;
    dir.write("file.txt", "x");
    const struct {
        const char* path;
        bool made;
    } cases[] = {
        {"/.local/share/brx", true},
        {"\\a\\b/c\\", true},
        {"/.local", true},
        {"/file.txt/brx", false},
        {"/file.txt", false},
    };
    // Order matters: the first row creates "/.local", so the third asks for a folder that already
    // exists and, unlike create_directory, must succeed.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::create_directories(dir.path() + c.path), c.made) << c.path;
        EXPECT_EQ(platform::is_directory(dir.path() + c.path), c.made) << c.path;
    }
    EXPECT_FALSE(platform::create_directories(""));
}

} // namespace
