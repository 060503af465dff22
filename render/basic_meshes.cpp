/*
 * Both functions fill the vertices first and then the indices, from small constant tables, and
 * keep no state. The sphere pushes grid points out to unit length and shares them between sides,
 * while the cube repeats its corners per face so that each face has its own flat normal. Nothing
 * checks the arrays, which must hold three indices per triangle: 144 for the sphere and 36 for the
 * cube.
 */
#include "render/basic_meshes.h"

#include <cmath>

namespace basic_meshes {

void fill_geo_sphere(GMesh::GStaticVertex* vertices, uint16_t* indices)
{
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // A step of 1 in the index moves along x, 3 along y and 9 down z; the side table
                // depends on this order.
                GMesh::GStaticVertex& v = vertices[9 * k + 3 * j + i];
                const float d[3] = {float(i - 1), float(j - 1), float(1 - k)};
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // The centre, vertex 13, has length 0 and gets zeros instead of a division by
                // zero.
                for (int c = 0; c < 3; ++c)
                    v.position[c] = v.normal[c] = length > 0 ? d[c] / length : 0.0f;
                const float r =
                    std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1]);
                // Vertex 12 at (-1, 0, 0) has r = 1 and an angle of pi, so u is 1. On the z axis r
                // is 0 and u is 0.5.
                v.uv[0] = r > 0 ? std::acos(v.position[0] / r) * r / 3.1415927f * 0.5f + 0.5f
                                : 0.5f;
                v.uv[1] = v.position[1] * 0.5f + 0.5f;
            }
    // Two triangles per quad of each side of the grid cube.
    struct side {
        int starts[4];
        int a[3], b[3];
    };
    static const side sides[] = {
        {{0, 1, 3, 4}, {0, 1, 4}, {0, 4, 3}},    {{18, 19, 21, 22}, {0, 4, 1}, {0, 3, 4}},
        {{0, 3, 9, 12}, {0, 3, 12}, {0, 12, 9}}, {{2, 5, 11, 14}, {0, 12, 3}, {0, 9, 12}},
        {{0, 1, 9, 10}, {0, 10, 1}, {0, 9, 10}}, {{6, 7, 15, 16}, {0, 1, 10}, {0, 10, 9}},
    };
    uint16_t* out = indices;
    // Start 0 of the first side gives triangles 0, 1, 4 and 0, 4, 3.
    for (const side& s : sides)
        for (int v : s.starts) {
            for (int c : s.a)
                *out++ = static_cast<uint16_t>(v + c);
            for (int c : s.b)
                *out++ = static_cast<uint16_t>(v + c);
        }
}

void fill_cube(GMesh::GStaticVertex* vertices, uint16_t* indices)
{
    // Per face: the normal, the four corners, and which two coordinates give (p, q).
    struct face {
        float normal[3];
        float corners[4][3];
        int p, q;
    };
    static const face faces[] = {
        {{0, 0, 1}, {{-1, 1, 1}, {-1, -1, 1}, {1, 1, 1}, {1, -1, 1}}, 0, 1},
        {{0, 0, -1}, {{1, 1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, -1}}, 0, 1},
        {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, -1}, {1, 1, 1}}, 0, 2},
        {{0, -1, 0}, {{1, -1, -1}, {1, -1, 1}, {-1, -1, -1}, {-1, -1, 1}}, 0, 2},
        {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, 1}, {1, 1, -1}}, 1, 2},
        {{-1, 0, 0}, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}}, 1, 2},
    };
    for (int f = 0; f < 6; ++f) {
        const face& fc = faces[f];
        for (int corner = 0; corner < 4; ++corner) {
            GMesh::GStaticVertex& v = vertices[4 * f + corner];
            for (int c = 0; c < 3; ++c) {
                v.position[c] = fc.corners[corner][c];
                v.normal[c] = fc.normal[c];
            }
            // The corner (-1, 1, 1) of the first face gets uv (0, 1).
            v.uv[0] = v.position[fc.p] * 0.5f + 0.5f;
            v.uv[1] = v.position[fc.q] * 0.5f + 0.5f;
        }
        const uint16_t first = static_cast<uint16_t>(4 * f);
        // The second triangle runs 1, 3, 2 so that it winds like the first. Face 2 starts at
        // vertex 8 and gets 8, 9, 10, 9, 11, 10.
        const uint16_t triangles[6] = {0, 1, 2, 1, 3, 2};
        for (int i = 0; i < 6; ++i)
            indices[6 * f + i] = static_cast<uint16_t>(first + triangles[i]);
    }
}

} // namespace basic_meshes
