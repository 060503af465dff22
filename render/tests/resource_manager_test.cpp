// Use counting, loading, unloading and deferred loading of the managers.
#include "render/resource_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>
#include <vector>

#include "render/tests/log_tail.h"
#include "testsupport/temp_dir.h"
#include "testsupport/zip_bytes.h"
#include "util/pack_manager.h"
#include "util/exception.h"

namespace {

using lines = std::vector<std::string>;

// A resource whose file says how its load goes: "ok", "no" (load fails) or
// "throw" (the reader raises); every load is counted.
int loads = 0;

// Whether a thing is loaded is read off its data alone, so a file without text would count as
// unloaded even though load() returned true.
class thing : public CResourceManaged {
public:
    bool load(const std::shared_ptr<stx::abstract_reader>& stream) override
    {
        // Counted before the text is looked at, so loads that fail or throw are included in the
        // number the tests compare.
        ++loads;
        std::string text(stream->size(), '\0');
        stream->read(text.data(), stream->size());
        if (text == "throw") {
            // Leaves data non-empty before raising. If the manager did not clear the resource
            // after the exception, is_loaded() would answer true and the failed-load test would
            // notice.
            data = "half";
            throw stx::critical_exception() << "bad header";
        }
        // Returns before data is assigned, so a refused file leaves the resource unloaded.
        if (text == "no")
            return false;
        data = text;
        return true;
    }
    bool is_loaded() const override { return !data.empty(); }
    void unload() override { data.clear(); }
    std::string data;
};

class thing_manager : public CResourceManagerOf<thing> {
public:
    // "Thing" is the word that opens the manager's log lines and "res" is the extension its names
    // are looked up with, so "good" finds good.res.
    thing_manager() : CResourceManagerOf<thing>("Thing", "res") {}

protected:
    std::unique_ptr<CResourceManaged> create_resource() const override { return std::make_unique<thing>(); }
};

// The fixture gives each test its own directory, log tail and manager. The manager finds files
// relative to the working directory, so cwd has to point into work before any lookup.
class Managers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is global and would otherwise carry the loads of the test before.
        loads = 0;
        work.write("good.res", "ok");
        work.write("broken.res", "no");
        work.write("throws.res", "throw");
        work.write("Units/Knight.res", "ok");
        // Drops whatever was logged before this point, so a test can compare the whole of
        // log.lines() with what it caused itself.
        log.take();
    }
    testsupport::temp_dir work;
    // Declared after work because it needs its path. Members are destroyed in reverse order, so
    // cwd also ends before the directory object does.
    testsupport::scoped_cwd cwd{work.path()};
    log_tail log;
    thing_manager manager;
};

// Follows one resource through its life: the uses go 0, 2, 0, 1, 0, 1, while the file is read once
// at the first acquire and once more after the unload.
TEST_F(Managers, UsesCountAndFilesAreReadOnceUntilTheEndOfFrameUnloads)
{
    thing* t = manager.FindOrCreate("good");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(loads, 0) << "finding reads nothing";
    EXPECT_TRUE(manager.Acquire(t));
    EXPECT_TRUE(manager.Acquire(t));
    EXPECT_EQ(t->uses, 2u);
    EXPECT_EQ(loads, 1);

    manager.Release(t);
    manager.Release(t);
    EXPECT_EQ(t->uses, 0u);
    EXPECT_TRUE(t->is_loaded()) << "release never unloads";
    // The data is still there because only UpdateLoaded() unloads, so this acquire finds it and
    // reads nothing.
    EXPECT_TRUE(manager.Acquire(t)) << "released and acquired within a frame";
    EXPECT_EQ(loads, 1);
    manager.UpdateLoaded();
    EXPECT_TRUE(t->is_loaded());

    manager.Release(t);
    // One release more than there are uses. The count is unsigned, so without a stop at 0 it would
    // wrap to a huge value and the resource would never be unloaded.
    manager.Release(t);
    EXPECT_EQ(t->uses, 0u) << "a count of 0 stays 0";
    manager.UpdateLoaded();
    EXPECT_FALSE(t->is_loaded());
    EXPECT_TRUE(manager.Acquire(t));
    EXPECT_EQ(loads, 2) << "an unloaded resource is read again";
    EXPECT_FALSE(manager.Acquire(nullptr));
    manager.Release(nullptr);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Managers, NamesAreLowerCasedAndIdsCountOnAcrossClear)
{
    thing* a = manager.FindOrCreate("Units/Knight");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(manager.FindOrCreate("units/KNIGHT"), a);
    EXPECT_EQ(a->name, "units/knight");
    EXPECT_EQ(a->id, 1);
    EXPECT_EQ(manager.FindOrCreate("good")->id, 2);
    // Get() finds the resource and also takes a use, whereas FindOrCreate() leaves the count
    // alone; that is why the count is 1 here.
    EXPECT_EQ(manager.Get("GOOD")->uses, 1u);

    EXPECT_EQ(manager.FindOrCreate("missing"), nullptr);
    EXPECT_EQ(manager.Get("missing"), nullptr);
    thing* unchecked = manager.FindOrCreateUnchecked("Missing");
    ASSERT_NE(unchecked, nullptr);
    EXPECT_EQ(unchecked->id, 3) << "a name without file entered nothing";
    // A name that has been entered is found by name first, so the lack of a file no longer
    // matters.
    EXPECT_EQ(manager.FindOrCreate("missing"), unchecked);

    // Clear() drops the entries, so the pointers taken above must not be used after it. The
    // numbering continues: ids 1 to 3 are spent and "good" comes back as 4.
    manager.Clear();
    EXPECT_EQ(manager.FindOrCreate("good")->id, 4);
}

// A failed acquire still counts as a use, so the caller owes a release even when Acquire()
// returned false. The kept use is also what makes UpdateLoaded() try again.
TEST_F(Managers, FailedLoadsKeepTheUseAndAreRetriedAtEveryUpdate)
{
    struct Case {
        const char* name;
        lines first;  // logged by the acquire
    };
    const Case cases[] = {
        {"broken", {"Thing File Load Error \"broken\""}},
        {"absent", {"Thing File Load Error \"absent\""}},
        {"throws", {"Thing Load Error \"throws\" bad header", "Thing File Load Error \"throws\""}},
    };
    for (const Case& c : cases) {
        thing* t = manager.FindOrCreateUnchecked(c.name);
        EXPECT_FALSE(manager.Acquire(t)) << c.name;
        EXPECT_EQ(t->uses, 1u) << c.name;
        EXPECT_FALSE(t->is_loaded()) << c.name << ": no half-filled resource";
        EXPECT_EQ(log.lines(), c.first) << c.name;
        log.take();
        // Only the first use tries to load. This one raises the count to 2 and returns true
        // although the resource is not loaded, so true does not promise data.
        EXPECT_TRUE(manager.Acquire(t)) << c.name << ": a second use waits for the update";
        manager.UpdateLoaded();
        manager.UpdateLoaded();
        // Two updates make two attempts, each logging the same lines as the first: two lines in
        // all for "broken" and "absent", four for "throws". The second acquire added none.
        EXPECT_EQ(log.lines().size(), 2 * c.first.size()) << c.name;
        log.take();
        manager.Release(t);
        manager.Release(t);
        // With both uses given back the count is 0, so the update has no reason to retry and the
        // log stays empty.
        manager.UpdateLoaded();
        EXPECT_TRUE(log.lines().empty()) << c.name << ": nobody uses it any more";
    }
}

// A pack member whose directory claims more than its bytes hold is refused
// when it opens: a failed load with its line, never an exception out of the
// acquire.
TEST_F(Managers, APackMemberThatLiesAboutItsSizeIsAFailedLoad)
{
    // The member stores the two bytes of "ok" while its directory entry claims 0xFFFFFFF0, which
    // is the 4294967280 in the expected line.
    work.write("pack.quenpak", testsupport::stored_zip({"lies.res", "ok", 0xFFFFFFF0u}));
    CPackManager::Initialize();
    thing* t = manager.FindOrCreateUnchecked("pack/lies");
    // Starts as true so that the false checked below can only have come from Acquire().
    bool acquired = true;
    EXPECT_NO_THROW(acquired = manager.Acquire(t));
    EXPECT_FALSE(acquired);
    EXPECT_FALSE(t->is_loaded());
    EXPECT_EQ(log.lines(), (lines{"Thing Load Error \"pack/lies\" stx::zip::archive_reader member \"lies.res\" "
                                  "claims 4294967280 bytes from 2 stored",
                                  "Thing File Load Error \"pack/lies\""}));
    manager.Release(t);
    // The pack manager is reached through static calls and is no member of the fixture, so the
    // test has to close what it initialized.
    CPackManager::Destroy();
}

TEST_F(Managers, DeferredAcquiresOnlyCountUntilTheUpdateLoadsThem)
{
    // While loading is deferred, Acquire() counts the use and returns true without opening the
    // file, so a broken file goes unnoticed until the update.
    manager.SetLoadingDeferred();
    thing* good = manager.FindOrCreate("good");
    thing* broken = manager.FindOrCreate("broken");
    EXPECT_TRUE(manager.Acquire(good));
    EXPECT_TRUE(manager.Acquire(broken)) << "the broken file is not read yet";
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(log.lines().empty());

    // This update ends the deferral and reads both files, which makes two loads. The next one
    // retries only the broken file, hence three in all.
    manager.UpdateLoaded();
    EXPECT_FALSE(manager.IsLoadingDeferred());
    EXPECT_TRUE(good->is_loaded());
    EXPECT_EQ(log.lines(), lines{"Thing File Load Error \"broken\""});
    manager.UpdateLoaded();
    EXPECT_EQ(log.lines(), (lines{"Thing File Load Error \"broken\"", "Thing File Load Error \"broken\""}));
    EXPECT_EQ(loads, 3);
}

// Four threads each make 2000 balanced pairs of Acquire() and Release() while this thread runs
// updates that may unload in between. The number of loads depends on timing, so only the final
// state is checked.
TEST_F(Managers, ThreadsShareAManagerThroughItsLock)
{
    thing* t = manager.FindOrCreate("good");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                manager.Acquire(t);
                manager.Release(t);
            }
        });
    for (int n = 0; n < 200; ++n)
        manager.UpdateLoaded();
    for (std::thread& thread : threads)
        thread.join();
    // Read only after every thread is joined, since uses is looked at here without the manager's
    // lock.
    EXPECT_EQ(t->uses, 0u);
    manager.UpdateLoaded();
    EXPECT_FALSE(t->is_loaded());
    EXPECT_TRUE(log.lines().empty());
}

TEST(BuiltInResources, SolidColourProceduralMeshAndIdentityAnimation)
{
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd(work.path());
    TextureManager textures;
    const float white[4] = {1, 1, 1, 1};
    GTexture* t = textures.CreateSolidColour("White", white);
    // The names differ only in case, so the second call returns the first texture and adds a use.
    // CreateProcedural() below differs: a repeated call leaves the count at 1.
    EXPECT_EQ(textures.CreateSolidColour("WHITE", white), t);
    EXPECT_EQ(t->uses, 2u);
    EXPECT_TRUE(t->is_loaded());
    EXPECT_FALSE(t->transparency);
    EXPECT_EQ(t->GetSize(), (std::pair<int, int>{2, 2}));
    EXPECT_EQ(t->format, 28);
    EXPECT_EQ(textures.Get("white"), t) << "found without a file";

    MeshManager meshes;
    // The arguments are 24 vertices and 12 triangles, so the index list holds 12 * 3 = 36 entries.
    GMesh* m = meshes.CreateProcedural("Cube_Static", 24, 12, false);
    EXPECT_EQ(m->uses, 1u);
    EXPECT_EQ(m->static_vertices.size(), 24u);
    EXPECT_EQ(m->indices.size(), 36u);
    EXPECT_TRUE(m->animated_vertices.empty());
    // The other sizes and the animated flag are ignored because the name is already loaded.
    EXPECT_EQ(meshes.CreateProcedural("cube_static", 5, 5, true), m);
    EXPECT_EQ(m->uses, 1u) << "a loaded mesh is returned unchanged";
    EXPECT_FALSE(m->animated);

    AnimationManager animations;
    GAnimation* first = animations.CreateIdentity();
    GAnimation* second = animations.CreateIdentity();
    // Each call makes a new animation under the next number, so identities are not shared by name.
    EXPECT_EQ(first->name, "<1000>");
    EXPECT_EQ(second->name, "<1001>");
    EXPECT_EQ(first->uses, 1u);
    EXPECT_EQ(first->frame_count, 2u);
    EXPECT_EQ(first->mesh_bone_count, 75u);
    // A duration of 0.25 over two frames gives 0.125 a frame, and two frames of 75 bones give 150
    // matrices.
    EXPECT_FLOAT_EQ(first->duration, 0.25f);
    EXPECT_FLOAT_EQ(first->frame_duration, 0.125f);
    ASSERT_EQ(first->mesh_bone_matrices.size(), 150u);
    const GMatrix34 identity = GMatrix34::identity();
    // Compares raw bytes: 48 is the twelve floats of a 3 x 4 matrix.
    for (uint32_t i = 0; i < 150; ++i)
        EXPECT_EQ(std::memcmp(&first->mesh_bone_matrices[i], &identity, 48), 0);
}

// Tables keyed by resources walk by serial, whatever the addresses: objects
// laid out against their serials walk in serial order, and two sets of objects
// with the same serials at other addresses walk alike through a hashed table.
TEST(ResourceSerials, TablesKeyedByResourcesWalkAlikeWhateverTheAddresses)
{
    constexpr int count = 16;
    thing here[count], there[count];
    // The element at index 0 gets serial 16 and the one at index 15 gets serial 1, so ordering by
    // address would give exactly the reverse of what is expected.
    for (int i = 0; i < count; ++i)
        here[i].id = there[i].id = count - i; // serials fall as addresses rise

    std::map<const thing*, int, GResourceSerialLess<thing>> ordered;
    for (int i = 0; i < count; ++i)
        ordered[&here[i]] = here[i].id;
    // The comparison has to accept a null key and put it before every serial. Its value 0 makes
    // the expected walk simply 0 to 16.
    ordered[nullptr] = 0;
    std::vector<int> walked;
    for (const auto& [resource, serial] : ordered)
        walked.push_back(serial);
    std::vector<int> expected(count + 1);
    for (int i = 0; i <= count; ++i)
        expected[i] = i;
    EXPECT_EQ(walked, expected) << "null first, then by serial";

    // Both calls insert the same serials in the same order into a fresh table, so only the hash
    // can make the walks differ. A hash of the pointer would let the addresses decide the order.
    auto walk = [](thing* things) {
        std::unordered_set<const thing*, GResourceSerialHash<thing>> hashed;
        for (int i = 0; i < count; ++i)
            hashed.insert(&things[i]);
        std::vector<int> serials;
        for (const thing* t : hashed)
            serials.push_back(t->id);
        return serials;
    };
    EXPECT_EQ(walk(here), walk(there));
}

} // namespace
