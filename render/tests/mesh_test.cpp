// Reading the four mesh layouts, their chunks, tangents and GPU buffers.
#include "render/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/dxdevice.h"
#include "render/resource_manager.h"
#include "render/tests/fake_gpu.h"
#include "render/tests/log_tail.h"
#include "testsupport/temp_dir.h"
#include "tools/asset_writer.h"
#include "util/exception.h"
#include "util/memfile.h"

namespace {

using lines = std::vector<std::string>;

// One triangle in the layout of the id; the box of a static mesh is
// (0, 2, 0)-(4, 6, 2).
assets::mesh_spec triangle(const std::string& id)
{
    // Both vertex arrays are filled whatever the id, so one spec serves all four layouts and tests
    // can swap the id alone.
    assets::mesh_spec mesh;
    mesh.id = id;
    const float corners[3][3] = {{0, 2, 0}, {4, 2, 0}, {0, 6, 2}};
    for (const auto& c : corners) {
        GMesh::GStaticVertex s{{c[0], c[1], c[2]}, {0, 0, 1}, {c[0] / 4, c[1] / 4}};
        mesh.static_vertices.push_back(s);
        // The whole weight of 255 is on bone 3. bone_values below repeats the 3 for the older
        // animated layout, so both animated layouts must load the same bone.
        GMesh::GAnimatedVertex a{{c[0], c[1], c[2]}, {0, 0, 1}, {c[0] / 4, c[1] / 4}, {3, 0, 0, 0}, {255, 0, 0, 0}};
        mesh.animated_vertices.push_back(a);
        mesh.bone_values.push_back(3);
    }
    mesh.indices = {0, 1, 2};
    // Must follow the vertices, since the box is fitted to them. A test that moves a vertex later
    // keeps the old box unless it fits again.
    assets::fit_bounds(mesh);
    return mesh;
}

const char* const layouts[] = {"v002STMB", "v0003STM", "v002ANMB", "v003ANMB"};

bool is_animated(const std::string& id)
{
    return id.find("ANMB") != std::string::npos;
}

// Loads a file through the mesh's own reader.
std::unique_ptr<GMesh> read(const std::string& bytes, bool* loaded = nullptr)
{
    auto mesh = std::make_unique<GMesh>();
    mesh->name = "test";
    // The mesh's reader is called without the manager, so its exceptions reach the test. Through
    // the manager the same failure becomes a log line and an unloaded mesh.
    const bool ok = mesh->load(stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size())));
    if (loaded)
        *loaded = ok;
    return mesh;
}

class Meshes : public ::testing::Test {
protected:
    log_tail log;
};

TEST_F(Meshes, EachLayoutLoadsItsArraysAndPortraitDefault)
{
    for (const char* id : layouts) {
        bool ok = false;
        const auto mesh = read(assets::mesh_file(triangle(id)), &ok);
        ASSERT_TRUE(ok) << id;
        EXPECT_TRUE(mesh->is_loaded()) << id;
        EXPECT_EQ(mesh->animated, is_animated(id)) << id;
        EXPECT_EQ(mesh->vertex_count, 3u) << id;
        EXPECT_EQ(mesh->triangle_count, 1u) << id;
        ASSERT_EQ(mesh->indices.size(), 3u) << id;
        EXPECT_EQ(mesh->indices[2], 2u) << id;
        const float* eye = mesh->portrait.eye;
        // Animated meshes start with a fixed portrait eye at (0, -500, 0). Static ones derive it
        // from the box: x is (0 + 4) / 2 = 2, y is 2 * 2 - 6 = -2 and z is (0 + 2) / 2 = 1.
        if (is_animated(id)) {
            ASSERT_EQ(mesh->animated_vertices.size(), 3u) << id;
            EXPECT_TRUE(mesh->static_vertices.empty()) << id;
            EXPECT_EQ(mesh->animated_vertices[2].position[1], 6.0f) << id;
            EXPECT_EQ(mesh->animated_vertices[1].uv[0], 1.0f) << id;
            EXPECT_EQ(mesh->animated_vertices[1].bone_ids[0], 3) << id;
            EXPECT_EQ(eye[0], 0.0f);
            EXPECT_EQ(eye[1], -500.0f);
            EXPECT_EQ(eye[2], 0.0f);
        } else {
            ASSERT_EQ(mesh->static_vertices.size(), 3u) << id;
            EXPECT_EQ(mesh->static_vertices[2].position[2], 2.0f) << id;
            // The box from the file is loaded, yet the flag stays set, so the first GetBounds call
            // still decides the final bounds.
            EXPECT_TRUE(mesh->bounds_unsettled) << id;
            EXPECT_EQ(mesh->bounds.centre[1], 4.0f) << id;
            // (centre x, 2 min y - max y, centre z)
            EXPECT_EQ(eye[0], 2.0f) << id;
            EXPECT_EQ(eye[1], -2.0f) << id;
            EXPECT_EQ(eye[2], 1.0f) << id;
        }
        EXPECT_EQ(mesh->portrait.field_of_view, 60.0f) << id;
        EXPECT_EQ(mesh->portrait.direction[1], 1.0f) << id;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Meshes, OldAnimatedVerticesPutTheWholeWeightOnOneBone)
{
    // The file holds the bone as a float. Fractions are cut off, values above 255 become 255, and
    // negative values and NaN become 0. Converting an out-of-range float straight to uint8_t is
    // undefined in C++, so the range has to be handled before the cast.
    const struct {
        float value;
        uint8_t bone;
    } cases[] = {{7.9f, 7}, {0, 0}, {255.5f, 255}, {300, 255}, {-5, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        assets::mesh_spec spec = triangle("v002ANMB");
        spec.bone_values = {c.value, c.value, c.value};
        const auto mesh = read(assets::mesh_file(spec));
        const GMesh::GAnimatedVertex& v = mesh->animated_vertices[0];
        EXPECT_EQ(v.bone_ids[0], c.bone) << c.value;
        // Or-ing the three unused slots checks them at once: the result is 0 only if each of them
        // is.
        EXPECT_EQ(v.bone_ids[1] | v.bone_ids[2] | v.bone_ids[3], 0) << c.value;
        EXPECT_EQ(v.bone_weights[0], 255) << c.value;
        EXPECT_EQ(v.bone_weights[1] | v.bone_weights[2] | v.bone_weights[3], 0) << c.value;
        EXPECT_EQ(v.normal[2], 1.0f);
    }
}

TEST_F(Meshes, ChunksFollowTheRulesOfTheirLayout)
{
    GMesh::GPortraitCamera camera;
    camera.eye[0] = 9;
    camera.field_of_view = 30;
    const std::string names = assets::mesh_bone_names_chunk({{1, "root"}, {2, "arm"}});
    // The bone names and portrait chunks are accepted by all four layouts, the walk chunk only by
    // the two v002 ones. Unknown data before a chunk is skipped by v002STMB alone, which still
    // finds the portrait behind it; the other three throw.
    const struct {
        const char* id;
        std::string chunks;
        bool loads; // else "unknown chunk"
    } cases[] = {
        {"v002STMB", assets::walk_chunk() + assets::portrait_chunk(camera) + names, true},
        {"v002STMB", "junk" + assets::portrait_chunk(camera), true},
        {"v0003STM", assets::portrait_chunk(camera) + names, true},
        {"v0003STM", "junk" + assets::portrait_chunk(camera), false},
        {"v0003STM", assets::walk_chunk() + assets::portrait_chunk(camera), false},
        {"v002ANMB", assets::walk_chunk() + names + assets::portrait_chunk(camera), true},
        {"v002ANMB", "junk" + assets::portrait_chunk(camera), false},
        {"v003ANMB", names + assets::portrait_chunk(camera), true},
        {"v003ANMB", assets::walk_chunk() + assets::portrait_chunk(camera), false},
    };
    for (const auto& c : cases) {
        assets::mesh_spec spec = triangle(c.id);
        spec.chunks = c.chunks;
        if (!c.loads) {
            try {
                read(assets::mesh_file(spec));
                // Reached only if the load did not throw. It marks the test as failed but lets the
                // remaining cases run.
                ADD_FAILURE() << c.id << " " << c.chunks.substr(0, 4) << " loaded";
            } catch (const stx::critical_exception& e) {
                EXPECT_STREQ(e.what(), "unknown chunk") << c.id;
            }
            continue;
        }
        const auto mesh = read(assets::mesh_file(spec));
        EXPECT_EQ(mesh->portrait.eye[0], 9.0f) << c.id << ": the port chunk replaces the record";
        // The default eye y would be -2 or -500 here, so 0 shows that the chunk replaces the whole
        // camera and not just the fields that differ.
        EXPECT_EQ(mesh->portrait.eye[1], 0.0f) << c.id;
        EXPECT_EQ(mesh->portrait.field_of_view, 30.0f) << c.id;
    }
}

TEST_F(Meshes, LoopConditionsAtTheEndOfTheFile)
{
    // Three bytes after the arrays: v003ANMB and v002ANMB stop, the others read on.
    const struct {
        const char* id;
        std::string tail;
        bool past_end;
    } cases[] = {
        {"v002STMB", "ab", true},  {"v0003STM", "abc", false}, {"v002ANMB", "abc", false},
        {"v003ANMB", "abcd", false}, {"v0003STM", "", false},
    };
    for (const auto& c : cases) {
        assets::mesh_spec spec = triangle(c.id);
        spec.chunks = c.tail;
        bool threw = false;
        try {
            read(assets::mesh_file(spec));
        } catch (const stx::abstract_reader::past_end_exception&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.past_end) << c.id << " + " << c.tail.size();
    }
}

TEST_F(Meshes, DamagedFilesFailBeforeTheyAllocateOrReadOutOfBounds)
{
    bool ok = true;
    // A wrong file id is reported by the return value and a log line, not by an exception as an
    // unknown chunk is.
    read("v004STMB" + std::string(40, '\0'), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.lines(), lines{"Mesh Load Error \"test\" invalid file ID"});
    log.take();

    assets::mesh_spec out_of_range = triangle("v003ANMB");
    // Three vertices allow indices 0 to 2, so 3 is the first bad value. The failed load must also
    // give up the arrays it had already filled.
    out_of_range.indices = {0, 1, 3};
    const auto mesh = read(assets::mesh_file(out_of_range), &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(mesh->is_loaded());
    EXPECT_TRUE(mesh->indices.empty());
    EXPECT_EQ(log.lines(), lines{"Mesh Load Error \"test\" index out of range"});

    // Counts that the file cannot hold: the header claims 2^32 - 1 vertices
    // or triangles.
    for (size_t offset : {8u, 12u}) {
        std::string bytes = assets::mesh_file(triangle("v002STMB"));
        bytes.replace(offset, 4, "\xFF\xFF\xFF\xFF");
        EXPECT_THROW(read(bytes), stx::abstract_reader::past_end_exception) << offset;
    }
    std::string bytes = assets::mesh_file(triangle("v0003STM"));
    // The length must be passed because the bytes begin with a zero; as a plain C string the
    // replacement would be empty and the file would become shorter. The count read is 0x10000000.
    bytes.replace(48, 4, "\x00\x00\x00\x10", 4); // effect bones
    EXPECT_THROW(read(bytes), stx::abstract_reader::past_end_exception);
}

TEST_F(Meshes, AReaderFailureIsAFailedLoadOfTheManager)
{
    testsupport::temp_dir work;
    // Declared after the folder, so it is destroyed before the folder is.
    testsupport::scoped_cwd cwd(work.path());
    assets::mesh_spec spec = triangle("v003ANMB");
    // Eight bytes, because a tail of four would be left unread by this layout and the load would
    // succeed.
    spec.chunks = "junkjunk";
    work.write("Bad.vym", assets::mesh_file(spec));
    MeshManager meshes;
    log.take();
    // The file is "Bad.vym" but is asked for as "bad", so the lookup ignores case. The result is a
    // usable pointer with one use counted even though the load failed, and the caller owes a
    // Release as for any other mesh.
    GMesh* mesh = meshes.Get("bad");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->uses, 1u);
    EXPECT_FALSE(mesh->is_loaded());
    EXPECT_TRUE(mesh->animated_vertices.empty());
    // The reader's exception text is logged first, then the manager adds its own line.
    EXPECT_EQ(log.lines(), (lines{"Mesh Load Error \"bad\" unknown chunk", "Mesh File Load Error \"bad\""}));
}

void expect_vector(const float* v, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(v[0], x, 1e-6) << what;
    EXPECT_NEAR(v[1], y, 1e-6) << what;
    EXPECT_NEAR(v[2], z, 1e-6) << what;
}

TEST_F(Meshes, TangentsFollowTheTextureAxes)
{
    // With u running along y the first tangent turns to y. When all texture points lie on one line
    // the equations have no solution, and the x and y axes stand in for it.
    const struct {
        const char* name;
        bool swap_uv;    // u along y, v along x
        bool collinear;  // every u, v on one line
        float tu[3], tv[3];
    } cases[] = {
        {"uv along x and y", false, false, {1, 0, 0}, {0, 1, 0}},
        {"uv swapped", true, false, {0, 1, 0}, {1, 0, 0}},
        {"collinear uv", false, true, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        GMesh mesh;
        // Five vertices but two triangles over four of them, which leaves vertex 4 with nothing to
        // add up.
        mesh.Shape(5, 2, false);
        const float quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            GMesh::GStaticVertex& v = mesh.static_vertices[i];
            // Positions are three times the texture coordinates, so a tangent that was not brought
            // to unit length would come out as 3.
            v.position[0] = quad[i][0] * 3;
            v.position[1] = quad[i][1] * 3;
            v.uv[0] = c.collinear ? quad[i][0] + quad[i][1] : quad[i][c.swap_uv ? 1 : 0];
            v.uv[1] = c.collinear ? quad[i][0] + quad[i][1] : quad[i][c.swap_uv ? 0 : 1];
        }
        // Corners 0 and 2 belong to both triangles, so their tangents gather two contributions and
        // must still end at length 1.
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        std::copy(indices, indices + 6, mesh.indices.get());
        mesh.ComputeTangents();
        ASSERT_EQ(mesh.tangents.size(), 5u);
        for (int i = 0; i < 4; ++i) {
            expect_vector(mesh.tangents[i].tangent_u, c.tu[0], c.tu[1], c.tu[2], c.name);
            expect_vector(mesh.tangents[i].tangent_v, c.tv[0], c.tv[1], c.tv[2], c.name);
        }
        // No triangle uses vertex 4: finite axes all the same.
        expect_vector(mesh.tangents[4].tangent_u, 1, 0, 0, "unused vertex");
        expect_vector(mesh.tangents[4].tangent_v, 0, 1, 0, "unused vertex");
    }
}

TEST_F(Meshes, GpuBuffersAreMadeOncePerLoadFromTheLoadedData)
{
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd(work.path());
    work.write("tri.vym", assets::mesh_file(triangle("v002STMB")));
    fake_gpu gpu;
    dxdevice device(program_log());
    MeshManager meshes;
    GMesh* mesh = meshes.Get("tri");
    ASSERT_TRUE(mesh->is_loaded());
    const auto first = mesh->GetStaticVertexBuffer(device);
    EXPECT_EQ(mesh->GetStaticVertexBuffer(device), first);
    mesh->GetIndexBuffer(device);
    mesh->GetTangentBuffer(device);
    mesh->GetTangentBuffer(device);
    // Five requests made three buffers, since a repeated request returns the one already made. The
    // strides are 32 for three position, three normal and two texture floats, and 24 for the two
    // tangent vectors.
    ASSERT_EQ(gpu.calls.size(), 3u);
    EXPECT_EQ(gpu.calls[0].what, "vertex buffer");
    EXPECT_EQ(gpu.calls[0].stride, 32u);
    EXPECT_EQ(gpu.calls[0].count, 3u);
    EXPECT_EQ(gpu.calls[1].what, "index buffer");
    EXPECT_EQ(gpu.calls[1].count, 3u);
    EXPECT_EQ(gpu.calls[2].stride, 24u);

    // A new file under the same name: the next frame unloads, the next use
    // reads the new data and the buffers are made again from it.
    assets::mesh_spec moved = triangle("v002STMB");
    moved.static_vertices[0].position[0] = 7;
    work.write("tri.vym", assets::mesh_file(moved));
    // The order matters: the use is given back, UpdateLoaded then drops the old data, and Acquire
    // reads the new file. The mesh object itself stays, so the pointer remains valid throughout.
    meshes.Release(mesh);
    meshes.UpdateLoaded();
    EXPECT_FALSE(mesh->is_loaded());
    // The tangents have to go with the vertices; kept, they would fill the next tangent buffer
    // with values from the old shape.
    EXPECT_TRUE(mesh->tangents.empty());
    meshes.Acquire(mesh);
    const auto second = mesh->GetStaticVertexBuffer(device);
    EXPECT_NE(second, first);
    ASSERT_EQ(gpu.calls.size(), 4u);
    float x;
    // The first four bytes of the vertex data are the x of vertex 0, the value changed in the new
    // file. Copying them avoids reading a float from a byte buffer that may not be aligned for it.
    std::memcpy(&x, gpu.calls[3].data.data(), 4);
    EXPECT_EQ(x, 7.0f);
    mesh->GetTangentBuffer(device);
    EXPECT_EQ(gpu.calls.size(), 5u);
}

} // namespace
