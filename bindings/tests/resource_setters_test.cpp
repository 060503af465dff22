// The graphics property setters keep the managers' use counts right.
#include "script/tests/lib_fixture.h"

#include "render/resource_manager.h"
#include "bindings/resource_setters.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

// These two stand for the resource fields of an object. The setters get their addresses, so they
// can see the old resource as well as store the new one.
GTexture* g_texture = nullptr;
GMesh* g_mesh = nullptr;

// set_texture(receiver, key, value) and set_mesh(...) stand for member writes.
int set_texture(LuaState* L)
{
    // The value to assign is the third script argument. The zero returned below means that the
    // script gets no result.
    LuaSetTextureFromValue(L, &g_texture);
    return 0;
}

int set_mesh(LuaState* L)
{
    LuaSetMeshFromValue(L, &g_mesh);
    return 0;
}

TEST(ResourceSetters, CountsAndNames)
{
    testsupport::use_temporary_appdata(); // the fixtures are no real files: loads fail and log
    testsupport::temp_dir dir;
    dir.write("a.dds", "x");
    dir.write("5.dds", "x");
    dir.write("m.vym", "x");
    testsupport::scoped_cwd cwd(dir.path());
    libtest::ScriptState state;
    state.L.RegisterFunction("set_texture", set_texture);
    state.L.RegisterFunction("set_mesh", set_mesh);

    ASSERT_EQ(state.RunScript("set_texture(0, 'Texture', 'a')").result, 0);
    // Kept aside so that the count can still be read once the slot has moved on to another
    // texture.
    GTexture* a = g_texture;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->uses, 1);

    ASSERT_EQ(state.RunScript("set_texture(0, 'Texture', 'a')").result, 0);
    EXPECT_EQ(g_texture, a);
    EXPECT_EQ(a->uses, 1) << "the same resource assigned again keeps one use";

    ASSERT_EQ(state.RunScript("set_texture(0, 'Texture', 5)").result, 0);
    ASSERT_NE(g_texture, nullptr);
    EXPECT_EQ(g_texture->name, "5") << "a Number names the resource by its text";
    EXPECT_EQ(a->uses, 0);

    // A name without a file leaves the slot null, whereas the unreadable "a.dds" still gave a
    // texture object.
    ASSERT_EQ(state.RunScript("set_texture(0, 'Texture', 'missing')").result, 0);
    EXPECT_EQ(g_texture, nullptr);
    ASSERT_EQ(state.RunScript("set_texture(0, 'Texture', {})").result, 0);
    EXPECT_EQ(g_texture, nullptr) << "any other value is the empty name";

    ASSERT_EQ(state.RunScript("set_mesh(0, 'Mesh', 'm')").result, 0);
    ASSERT_NE(g_mesh, nullptr);
    EXPECT_EQ(g_mesh->uses, 1);
    GMesh* m = g_mesh;
    // Assigning nil empties the slot and gives back the mesh's one use, so m drops from 1 to 0.
    ASSERT_EQ(state.RunScript("set_mesh(0, 'Mesh', nil)").result, 0);
    EXPECT_EQ(g_mesh, nullptr);
    EXPECT_EQ(m->uses, 0);
}

} // namespace
