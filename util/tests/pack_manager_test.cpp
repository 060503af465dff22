/*
 * Tests the static pack manager, which answers file lookups and searches from loose files on disk
 * and from archives in the working folder. A pack is addressed by its file name without the
 * extension as the first path segment, and the rest of the path names a member. The fixture writes
 * packs into a temporary folder, and a test then calls Initialize, which has to come after the
 * packs exist. Replaced allocation functions let the last tests bound what hostile or extreme
 * archives make the reader request.
 */
#include "util/pack_manager.h"

#include "platform/pack_password.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zip_bytes.h"
#include "util/exception.h"
#include "util/zip_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

// Every allocation of this program is counted, and one larger than the cap
// fails, so a test sees what a reader asks for before any byte exists.
namespace {
// Both counters are constant-initialized, so they are ready for allocations made by other static
// objects before main.
std::atomic<uint64_t> requested_bytes{0};
// Zero means no cap.
std::atomic<size_t> allocation_cap{0};
} // namespace

void* operator new(size_t n)
{
    // Counted before the cap is checked, so refused requests are in the total too.
    requested_bytes += n;
    const size_t cap = allocation_cap;
    if (cap != 0 && n > cap)
        throw std::bad_alloc();
    // malloc(0) may return null, which operator new must not return on success, so an empty
    // request takes one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc and has to go back through free. The sized
// form is replaced as well because the compiler may call either one.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Caps single allocations for the length of a scope and measures the total requested in it. Scopes
// must not nest: the destructor sets the cap to 0 rather than restoring an outer one.
struct capped_allocations {
    explicit capped_allocations(size_t cap) : start(requested_bytes) { allocation_cap = cap; }
    ~capped_allocations() { allocation_cap = 0; }
    // Frees are never subtracted, so this is the sum of all requests since the start, not the peak
    // in use.
    uint64_t requested() const { return requested_bytes - start; }
    uint64_t start;
};

using entries = std::set<std::pair<std::string, bool>>;

// Asks for size() bytes in one read, so the stream must still be at its start.
std::string read_stream(stx::abstract_reader& r)
{
    std::string text(r.size(), '\0');
    if (!text.empty())
        r.read(text.data(), static_cast<uint32_t>(text.size()));
    return text;
}

// Every test runs in a fresh working folder with its own packs.
class PackManager : public ::testing::Test {
protected:
    // The manager's state is static and outlives a fixture, so it is cleared on both sides of a
    // test. The destructor body runs before the members go, which closes the packs before their
    // folder is removed.
    PackManager() : cwd(dir.path()) { CPackManager::Destroy(); }
    ~PackManager() override { CPackManager::Destroy(); }

    // The default password is evaluated at each call, so a pack is written with the setting in
    // force at that moment.
    void make_pack(const std::string& file, const std::map<std::string, std::string>& members,
                   const std::string& password = platform::pack_password()) const
    {
        stx::zip::archive_writer w(dir.file(file));
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(w.is_open());
        for (const auto& [name, text] : members)
            w.write_member(name, text, password);
    }

    void make_resource_pack() const
    {
        make_pack("Resource.quenpak", {
                                          {"x.txt", "pack x"},
                                          {"only_in_pack.txt", "pack only"},
                                          {"Scripts\\Main.fus", "main script"},
                                          {"ui/a.png", "png"},
                                          {"ui/a(1)+b.png", "odd name"},
                                          {"x", "bare x"},
                                          {"other/particle/x.dds", "x"},
                                          {"other/particle/both.dds", "both"},
                                          {"other/particle/sub/y.dds", "y"},
                                      });
    }

    // The order matters: cwd enters dir's folder, and being destroyed first it leaves that folder
    // before dir is destroyed.
    testsupport::temp_dir dir;
    testsupport::scoped_cwd cwd;
};

TEST_F(PackManager, PlainFileWinsOverPackMember)
{
    make_resource_pack();
    dir.write("resource/x.txt", "disk x");
    CPackManager::Initialize();

    std::string text;
    ASSERT_TRUE(CPackManager::ReadFile("resource\\x.txt", text));
    EXPECT_EQ(text, "disk x");
    ASSERT_TRUE(CPackManager::ReadFile("resource\\only_in_pack.txt", text));
    EXPECT_EQ(text, "pack only");
    // The extension may come as a separate argument; this names the same file as "resource/x.txt",
    // so the disk copy wins again.
    auto stream = CPackManager::Open("resource/x", "txt");
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_stream(*stream), "disk x");
}

TEST_F(PackManager, MemberNamesIgnoreCaseAndSeparators)
{
    make_resource_pack();
    CPackManager::Initialize();
    for (const char* name : {"Resource\\Scripts\\Main.fus", "resource/scripts/main.fus",
                             "RESOURCE\\SCRIPTS\\MAIN.FUS", "resource\\scripts/Main.fus"}) {
        SCOPED_TRACE(name);
        std::string text;
        ASSERT_TRUE(CPackManager::ReadFile(name, text));
        EXPECT_EQ(text, "main script");
        EXPECT_TRUE(CPackManager::FileExists(name));
    }
    EXPECT_TRUE(CPackManager::FileExists("Resource/Scripts/Main", "FUS"));
    EXPECT_FALSE(CPackManager::FileExists("resource/scripts/other.fus"));
    EXPECT_FALSE(CPackManager::FileExists("nopack/scripts/main.fus"));
}

// FindPack splits at the first separator: what stands before it selects the pack, the remainder
// goes to rest. Without a separator it returns false and leaves rest alone.
TEST_F(PackManager, PathWithoutSeparatorIsNeverAPackLookup)
{
    make_resource_pack();
    CPackManager::Initialize();
    std::string rest = "untouched";
    EXPECT_FALSE(CPackManager::FindPack("resource", rest));
    EXPECT_EQ(rest, "untouched");
    EXPECT_FALSE(CPackManager::FileExists("x.txt"));
    EXPECT_FALSE(CPackManager::Open("x.txt"));
    // The pack itself does not count as a folder, and no resource folder exists on disk here.
    EXPECT_FALSE(CPackManager::DirectoryExists("resource"));
    ASSERT_TRUE(CPackManager::FindPack("RESOURCE/a/b", rest));
    EXPECT_EQ(rest, "a/b");
}

TEST_F(PackManager, OneMemberOfAPackAtATime)
{
    make_resource_pack();
    make_pack("data.quenpak", {{"d.txt", "d"}});
    CPackManager::Initialize();

    auto first = CPackManager::Open("resource/x.txt");
    ASSERT_TRUE(first);
    try {
        CPackManager::Open("resource/ui/a.png");
        FAIL() << "second member opened";
    } catch (const stx::critical_exception& e) {
        EXPECT_STREQ(e.what(), "stx::zip::archive_reader can only have one valid member file open at a time");
    }
    auto other_pack = CPackManager::Open("data/d.txt"); // another pack has its own slot
    ASSERT_TRUE(other_pack);
    // The refused open must not have disturbed the first stream, which is read only now.
    EXPECT_EQ(read_stream(*first), "pack x");
    // Destroying the stream releases the pack's slot, so the next open succeeds.
    first.reset();
    auto second = CPackManager::Open("resource/ui/a.png");
    ASSERT_TRUE(second);
    EXPECT_EQ(read_stream(*second), "png");
}

TEST_F(PackManager, FindFilesListsDiskAndPackTogether)
{
    make_resource_pack();
    dir.write("resource/other/particle/disk.dds", "");
    dir.write("resource/other/particle/both.dds", "");
    dir.write("resource/other/particle/note.txt", "");
    dir.write("resource/x", "");
    dir.write("resource/ui/disk_only/keep", "");
    CPackManager::Initialize();

    struct find_case {
        const char* pattern;
        // Each pair is a bare name, without the searched path, and whether it is a folder.
        entries expected;
    };
    // A search covers one level: "sub" is listed, but its y.dds is not. both.dds exists on disk
    // and in the pack yet appears once. Pack folders come back in lower case, so "Scripts" is
    // listed as "scripts". Apart from * and ?, characters such as ( and + match literally.
    const std::vector<find_case> cases = {
        {"Resource\\Other\\Particle\\*.dds", {{"both.dds", false}, {"disk.dds", false}, {"x.dds", false}}},
        // A folder search on disk lists "." and ".." as Windows does.
        {"resource/other/particle/*", {{".", true}, {"..", true}, {"both.dds", false}, {"disk.dds", false}, {"note.txt", false},
                                       {"sub", true}, {"x.dds", false}}},
        {"resource/x*", {{"x", false}, {"x.txt", false}}}, // "x" only from disk
        {"resource/?.txt", {{"x.txt", false}}},
        {"resource/ui/a(1)+*.png", {{"a(1)+b.png", false}}},
        {"resource/ui/*", {{".", true}, {"..", true}, {"a(1)+b.png", false}, {"a.png", false}, {"disk_only", true}}},
        {"resource/*[{|^$\\", {}},
        {"resource/*", {{".", true}, {"..", true}, {"only_in_pack.txt", false}, {"other", true}, {"scripts", true},
                        {"ui", true}, {"x", false}, {"x.txt", false}}},
        {"nopack/*", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(CPackManager::FindFiles(c.pattern), c.expected);
    }
}

TEST_F(PackManager, DirectoriesOfDiskAndPack)
{
    make_resource_pack();
    dir.write("resource/disk/f", "");
    CPackManager::Initialize();
    struct dir_case {
        const char* path;
        bool exists;
    };
    // "resource" exists here only because writing resource/disk/f created it on disk.
    // "resource/oth" is false since a folder must match by whole path segments, not by leading
    // characters.
    const std::vector<dir_case> cases = {
        {"resource/ui", true},      {"Resource\\UI", true},  {"resource/other/particle/sub", true},
        {"resource/disk", true},    {"resource", true},      {"resource/ui/a.png", false},
        {"resource/nothing", false}, {"resource/oth", false}, {"nopack/ui", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CPackManager::DirectoryExists(c.path), c.exists);
    }
}

TEST_F(PackManager, MissingFilesAreNotErrors)
{
    make_resource_pack();
    CPackManager::Initialize();
    // The stale text shows that a failed read empties the output, whether a pack was searched or
    // the path had no separator.
    std::string text = "stale";
    EXPECT_FALSE(CPackManager::ReadFile("resource/missing.txt", text));
    EXPECT_EQ(text, "");
    text = "stale";
    EXPECT_FALSE(CPackManager::ReadFile("missing.txt", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(CPackManager::Open("resource/missing", "txt"));
}

TEST_F(PackManager, BadPacksAreEmptyOrErrorsNeverGarbage)
{
    make_resource_pack();
    dir.write("Broken.quenpak", "not a zip archive");
    // A pack whose one member has its compressed bytes damaged.
    make_pack("damaged.quenpak", {{"big.txt", std::string(20000, 'a') + std::string(20000, 'b')}});
    std::string bytes = dir.read("damaged.quenpak");
    // The first match is the name in the member's local header, ahead of its data. The 7 skips the
    // name and 12 more bytes are left intact; the loop then changes ten bytes, at offsets 0, 4 and
    // so on to 36.
    const size_t data = bytes.find("big.txt") + 7 + 12;
    for (size_t i = 0; i < 40; i += 4)
        bytes[data + i] = static_cast<char>(bytes[data + i] ^ 0x33);
    dir.write("damaged.quenpak", bytes);
    CPackManager::Initialize();

    std::string text;
    // A pack that cannot be parsed acts as if it held no files, whereas a member that is found but
    // cannot be decoded raises.
    EXPECT_FALSE(CPackManager::ReadFile("broken/x.txt", text));
    EXPECT_FALSE(CPackManager::FileExists("broken/x.txt"));
    EXPECT_TRUE(CPackManager::FindFiles("broken/*").empty());
    EXPECT_THROW(CPackManager::ReadFile("damaged/big.txt", text), stx::critical_exception);

    // Set after Initialize and still effective, so the password is not fixed when the packs are
    // opened.
    testsupport::scoped_env wrong("BRX_PACK_PASSWORD", "WrongPasswordWrongPassword012345");
    EXPECT_THROW(CPackManager::ReadFile("resource/scripts/main.fus", text), stx::critical_exception);
}

TEST_F(PackManager, PasswordComesFromTheSetting)
{
    const char* custom = "CustomPackPassword0123456789abcd";
    make_pack("custom.quenpak", {{"c.txt", "custom"}}, custom);
    CPackManager::Initialize();
    std::string text;
    {
        testsupport::scoped_env setting("BRX_PACK_PASSWORD", custom);
        ASSERT_TRUE(CPackManager::ReadFile("custom/c.txt", text));
        EXPECT_EQ(text, "custom");
    }
    // The same member was read a moment ago, but the setting is gone again; the password is looked
    // up anew rather than remembered.
    EXPECT_THROW(CPackManager::ReadFile("custom/c.txt", text), stx::critical_exception);
}

TEST_F(PackManager, DestroyClosesEveryPack)
{
    make_resource_pack();
    CPackManager::Initialize();
    EXPECT_TRUE(CPackManager::FileExists("resource/x.txt"));
    CPackManager::Destroy();
    EXPECT_FALSE(CPackManager::FileExists("resource/x.txt"));
    EXPECT_FALSE(CPackManager::Open("resource/x.txt"));
}

} // namespace

TEST_F(PackManager, ClaimedSizesAreNotAllocatedBeforeTheBytesExist)
{
    // 129 bytes whose one member claims nearly 4 GB.
    dir.write("claims.quenpak", testsupport::stored_zip({"big.txt", "only these", 0xf0000000u}));
    CPackManager::Initialize();
    // The cap is 64 MiB. A buffer of the claimed size would fail with bad_alloc, not with the
    // critical_exception expected below.
    capped_allocations cap(64u << 20);
    std::string text;
    EXPECT_THROW(CPackManager::ReadFile("claims/big.txt", text), stx::critical_exception);
    // The same claim is tried on the archive reader directly, without the manager in between.
    stx::zip::archive_reader reader(dir.file("claims.quenpak"));
    EXPECT_THROW(reader.read_member("big.txt", text), stx::critical_exception);
}

TEST_F(PackManager, DeepMemberNamesCostTimeInProportionToTheirLength)
{
    // Two names of 32,766 folders each: the prefixes as strings would take about 2 GB.
    std::string deep;
    // The result is 65,532 characters. With "x" or "b/" added it still fits the 16-bit name length
    // of a zip entry.
    for (int i = 0; i < 32766; ++i)
        deep += "a/";
    make_pack("deep.quenpak", {{deep + "x", "1"}, {"b/" + deep, "2"}});
    uint64_t requested = 0;
    {
        capped_allocations cap(64u << 20);
        CPackManager::Initialize();
        requested = cap.requested();
    }
    // The cap limits one request at a time; this limits their sum, which a flood of small prefix
    // strings would exceed.
    EXPECT_LT(requested, 64u << 20);
    // 1999 characters are 1000 folders, ending in "a" without a slash.
    EXPECT_TRUE(CPackManager::DirectoryExists("deep/" + deep.substr(0, 1999)));
    EXPECT_TRUE(CPackManager::DirectoryExists("deep/B/" + deep.substr(0, deep.size() - 1)));
    // One folder deeper than the 32,766 that exist below b.
    EXPECT_FALSE(CPackManager::DirectoryExists("deep/b/" + deep + "a"));
    // This is the member itself, a file.
    EXPECT_FALSE(CPackManager::DirectoryExists("deep/" + deep + "x"));
    // No "." or ".." here, since the folder exists only in the pack.
    EXPECT_EQ(CPackManager::FindFiles("deep/a/a/*"), (entries{{"a", true}}));
    EXPECT_EQ(CPackManager::FindFiles("deep/b/*"), (entries{{"a", true}}));
}

TEST_F(PackManager, FindFilesMatchesNamesOfAnyLength)
{
    // Matching recursed once per character and overflowed the stack on such a name.
    const std::string name = std::string(65000, 'a') + ".txt";
    make_pack("long.quenpak", {{name, "1"}, {"b.txt", "2"}});
    CPackManager::Initialize();
    EXPECT_EQ(CPackManager::FindFiles("long/*.txt"), (entries{{name, false}, {"b.txt", false}}));
    // The ? stands for exactly one character, so the long name drops out.
    EXPECT_EQ(CPackManager::FindFiles("long/?.txt"), (entries{{"b.txt", false}}));
}
