// The shapes of the renderer's built-in meshes, written into arrays the
// caller sized: the unit sphere on the 3 x 3 x 3 grid (27 vertices, the centre
// unused, 48 triangles) and the cube of half-size 1 (24 vertices, 12
// triangles). Triangles wind so that (b - a) x (c - a) points outward.
#pragma once

#include <cstdint>

#include "render/mesh.h"

namespace basic_meshes {

constexpr uint32_t geo_sphere_vertices = 27;
constexpr uint32_t geo_sphere_triangles = 48;
constexpr uint32_t cube_vertices = 24;
constexpr uint32_t cube_triangles = 12;

void fill_geo_sphere(GMesh::GStaticVertex* vertices, uint16_t* indices);
void fill_cube(GMesh::GStaticVertex* vertices, uint16_t* indices);

} // namespace basic_meshes
