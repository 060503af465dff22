// Walk-mesh files ("vyk") written from a small text description, for the
// templates of placed objects (bridges, ramps). The description holds one
// statement per line, '#' starts a comment:
//   vertex <x> <y> <z>        a corner in the mesh's own space (z up)
//   triangle <i> <j> <k>      three vertex numbers, counted from 0
// The bounds, the radius and the flat radius are computed from the vertices;
// the triangles are written in the order given (the reader fixes their winding).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct walk_mesh_description {
    struct vertex {
        float x, y, z;
    };
    std::vector<vertex> vertices;
    std::vector<uint16_t> indices; // three per triangle
};

class walk_mesh_refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a description; refuses unknown statements, bad numbers, a vertex count
// above 65535, an index at or above the vertex count and an empty mesh, naming
// the line.
walk_mesh_description ParseWalkMeshDescription(const std::string& text);

// The bytes of the "WALK" file of the mesh, little-endian.
std::string WalkMeshFileBytes(const walk_mesh_description& mesh);
