// The built-in shapes: outward winding, corners on the surface, every surface
// vertex used, texture coordinates in range.
#include "render/basic_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

struct Shape {
    const char* name;
    uint32_t vertex_count, triangle_count;
    void (*fill)(GMesh::GStaticVertex*, uint16_t*);
    float corner_distance; // every used vertex lies this far from the origin
    std::set<uint16_t> unused;
};

TEST(BasicMeshes, TrianglesWindOutwardOverTheWholeSurface)
{
    const Shape shapes[] = {
        {"geo sphere", basic_meshes::geo_sphere_vertices, basic_meshes::geo_sphere_triangles,
         basic_meshes::fill_geo_sphere, 1.0f, {13}},
        {"cube", basic_meshes::cube_vertices, basic_meshes::cube_triangles, basic_meshes::fill_cube,
         std::sqrt(3.0f), {}},
    };
    for (const Shape& s : shapes) {
        std::vector<GMesh::GStaticVertex> v(s.vertex_count);
        std::vector<uint16_t> idx(3 * s.triangle_count, 0xFFFF);
        s.fill(v.data(), idx.data());
        std::set<uint16_t> used;
        for (uint32_t t = 0; t < s.triangle_count; ++t) {
            const float* p[3];
            for (int c = 0; c < 3; ++c) {
                const uint16_t i = idx[3 * t + c];
                ASSERT_LT(i, s.vertex_count) << s.name;
                used.insert(i);
                p[c] = v[i].position;
                EXPECT_NEAR(std::hypot(p[c][0], p[c][1], p[c][2]), s.corner_distance, 1e-5)
                    << s.name << " triangle " << t;
            }
            float e1[3], e2[3], centroid[3];
            for (int c = 0; c < 3; ++c) {
                e1[c] = p[1][c] - p[0][c];
                e2[c] = p[2][c] - p[0][c];
                centroid[c] = p[0][c] + p[1][c] + p[2][c];
            }
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            EXPECT_GT(n[0] * centroid[0] + n[1] * centroid[1] + n[2] * centroid[2], 0)
                << s.name << " triangle " << t << " winds inward";
        }
        for (uint16_t i = 0; i < s.vertex_count; ++i) {
            EXPECT_EQ(used.count(i) == 0, s.unused.count(i) == 1) << s.name << " vertex " << i;
            if (s.unused.count(i))
                continue;
            for (float uv : v[i].uv) {
                EXPECT_GE(uv, 0.0f) << s.name << " vertex " << i;
                EXPECT_LE(uv, 1.0f) << s.name << " vertex " << i;
            }
            EXPECT_NEAR(std::hypot(v[i].normal[0], v[i].normal[1], v[i].normal[2]), 1.0f, 1e-5);
        }
    }
}

TEST(BasicMeshes, GeoSphereFollowsTheGrid)
{
    std::vector<GMesh::GStaticVertex> v(basic_meshes::geo_sphere_vertices);
    std::vector<uint16_t> idx(3 * basic_meshes::geo_sphere_triangles);
    basic_meshes::fill_geo_sphere(v.data(), idx.data());
    // Index 9k + 3j + i points along (i - 1, j - 1, 1 - k): 0 is the corner (-1, -1, +1).
    const float c = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(v[0].position[0], -c, 1e-6);
    EXPECT_NEAR(v[0].position[1], -c, 1e-6);
    EXPECT_NEAR(v[0].position[2], c, 1e-6);
    EXPECT_FLOAT_EQ(v[22].position[2], -1.0f); // the centre of side k = 2
    // u from the angle around z; v from y.
    EXPECT_FLOAT_EQ(v[4].uv[0], 0.5f); // the pole (0, 0, 1)
    EXPECT_FLOAT_EQ(v[5].uv[0], 0.5f); // along +x the angle is 0
    EXPECT_FLOAT_EQ(v[5].uv[1], 0.5f);
    EXPECT_FLOAT_EQ(v[16].uv[1], 1.0f); // along +y
    // The first side's first two triangles, corners in the listed order.
    EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6),
              (std::vector<uint16_t>{0, 1, 4, 0, 4, 3}));
}

} // namespace
