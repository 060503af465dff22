/*
 * Compares the folder index of a pack with a slow model that spells out each prefix. The same
 * names go into both; the index is then listed by depth and queried by name, and both views must
 * agree with the model.
 */
#include "util/pack_folders.h"

#include "util/path.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The folders by their definition: each prefix up to a "/" in path normal form.
std::set<std::string> prefixes_in_normal_form(const std::vector<std::string>& names)
{
    // The last piece of a prefix is not folded, so "a/../b/c" yields "a", "a/.." and "b".
    std::set<std::string> folders;
    for (const std::string& name : names)
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            folders.insert(stx::path(name.substr(0, slash)).str());
    return folders;
}

TEST(PackFolders, HoldExactlyTheNormalFormsOfEveryPrefix)
{
    const std::vector<std::string> names = {
        "ui/a.png", "ui/icons/b.png", "x", "a//b/./c/d", "a/../b/c", "../up/x", "./dot/x", "/root/x",
        "c:/../d/e", "m/n/../../o/p", "q/../../r/s", "t/./../u", "v/w/", "//", "e/../../f/..",
    };
    CPackManager::pack_folders folders;
    for (const std::string& name : names)
        folders.add(name);
    const std::set<std::string> expected = prefixes_in_normal_form(names);

    std::set<std::string> listed;
    // No sample has more than six pieces, so depths 1 to 8 reach every folder.
    for (size_t count = 1; count <= 8; ++count)
        folders.for_each_with_components(count, [&](const std::string& f) {
            EXPECT_EQ(std::count(f.begin(), f.end(), '/') + 1, static_cast<long>(count)) << f;
            EXPECT_TRUE(listed.insert(f).second) << f;
        });
    EXPECT_EQ(listed, expected);
    for (const std::string& f : expected)
        EXPECT_TRUE(folders.contains(f)) << f;
    // A full member name is not a folder, nor is a path below a file.
    for (const char* other : {"ui/a.png", "ui/icons/b", "a/b/c/d", "b/c/x", "zz", "u/v"})
        EXPECT_FALSE(folders.contains(other)) << other;
    // Any spelling of a folder finds it.
    EXPECT_TRUE(folders.contains("UI\\icons"));
    EXPECT_TRUE(folders.contains("ui/./icons"));
    EXPECT_TRUE(folders.contains("ui/icons/../icons"));
}

} // namespace
