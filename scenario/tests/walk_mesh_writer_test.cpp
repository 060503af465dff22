// Walk-mesh files written by mkscenario from a description read back through
// the path finder's own reader: computed bounds and radii, lift edges where
// the mesh meets the ground, and refusals that write nothing.
#include "pathfinding/path_mesh_cache.h"
#include "scenario/tools/make_scenario.h"
#include "scenario/tools/walk_mesh_writer.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

// A ramp up from the ground at x = -10 to a deck at z = 4 that ends at x = 10.
const char ramp[] =
    "# ramp\n"
    "vertex -10 -3 0\n"
    "vertex -10 3 0   # ground end\n"
    "vertex 10 3 4\n"
    "vertex 10 -3 4\n"
    "triangle 0 1 2\n"
    "triangle 0 2 3\n";

// Uses EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns a value.
// After a failed read the mesh comes back as far as it was filled.
gpath_mesh_real ReadBack(const std::string& bytes)
{
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    gpath_mesh_real mesh;
    EXPECT_TRUE(ReadWalkMeshChunk(mesh, *reader));
    return mesh;
}

TEST(WalkMeshWriter, TheFileCarriesTheMeshWithComputedBoundsAndRadii)
{
    const std::string bytes = WalkMeshFileBytes(ParseWalkMeshDescription(ramp));
    // Two triangles give 6 indices of 2 bytes, and 4 vertices take 12 bytes each. With the other
    // 44 bytes the file has 104.
    EXPECT_EQ(bytes.size(), 4u + 8 + 32 + 6 * 2 + 4 * 12);
    const gpath_mesh_real mesh = ReadBack(bytes);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.indices.size(), 6u);
    EXPECT_EQ(mesh.bounds_min.x, -10.0f);
    EXPECT_EQ(mesh.bounds_min.y, -3.0f);
    EXPECT_EQ(mesh.bounds_min.z, 0.0f);
    EXPECT_EQ(mesh.bounds_max.x, 10.0f);
    EXPECT_EQ(mesh.bounds_max.y, 3.0f);
    EXPECT_EQ(mesh.bounds_max.z, 4.0f);
    // Both radii are measured from the origin, not from the centre of the bounds. The corner (10,
    // 3, 4) is at the square root of 125, about 11.18; the flat radius leaves z out and gives
    // about 10.44.
    EXPECT_FLOAT_EQ(mesh.radius, std::sqrt(100.0f + 9.0f + 16.0f));
    EXPECT_FLOAT_EQ(mesh.flat_radius, std::sqrt(109.0f));
    // Only the ground end meets the ground: one edge of the first triangle.
    ASSERT_EQ(mesh.lift_edges.size(), 1u);
    // Vertices 0 and 1 lie at z = 0 and form the edge. The second triangle touches the ground at
    // vertex 0 alone, and a single point makes no edge.
    EXPECT_EQ(mesh.lift_edges[0].first.x, -10.0f);
    EXPECT_EQ(mesh.lift_edges[0].second.x, -10.0f);
}

TEST(WalkMeshWriter, BadDescriptionsAreRefusedWithTheirLine)
{
    // A triangle may only name vertices from earlier lines, and numbers must be finite. The last
    // message has no line number because the fault lies in the description as a whole.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"vertex 0 0 0\ntriangle 0 0 1\n", "line 2: vertex 1 is not defined above"},
        {"vertex 0 0\n", "line 1: missing number"},
        {"vertex 0 0 x\n", "line 1: bad number \"x\""},
        {"vertex 0 0 nan\n", "line 1: bad number \"nan\""},
        {"vertex 0 0 0 0\n", "line 1: unexpected \"0\""},
        {"vertex 0 0 0\ntriangle 0 0 -1\n", "line 2: bad vertex number \"-1\""},
        {"quad 0 1 2 3\n", "line 1: unknown statement \"quad\""},
        {"vertex 0 0 0\n# no triangle\n", "the mesh has no triangle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseWalkMeshDescription(c.text);
            // Reached only when the parser returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const walk_mesh_refusal& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(WalkMeshWriter, TheToolWritesTheFileOrNothing)
{
    testsupport::temp_dir dir;
    dir.write("ramp.txt", ramp);
    dir.write("bad.txt", "vertex 0 0 0\n");
    std::ostringstream out, err;
    ASSERT_EQ(MakeScenario({"--walk-mesh", dir.file("ramp.txt"), dir.file("Ramp.vyk")}, out, err), 0) << err.str();
    EXPECT_EQ(dir.read("Ramp.vyk"), WalkMeshFileBytes(ParseWalkMeshDescription(ramp)));

    // Each line of bad.txt is valid by itself, so the refusal comes from the check of the whole
    // mesh, still before the output file is opened.
    EXPECT_EQ(MakeScenario({"--walk-mesh", dir.file("bad.txt"), dir.file("Bad.vyk")}, out, err), 2);
    EXPECT_NE(err.str().find("the mesh has no triangle"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.file("Bad.vyk")));
    // The output path is missing here, which is refused with the same exit code.
    EXPECT_EQ(MakeScenario({"--walk-mesh", dir.file("ramp.txt")}, out, err), 2);
}

} // namespace
