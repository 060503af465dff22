#include "tools/arrow_model.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace assets {
namespace {

using point = std::array<float, 3>;

point sub(const point& a, const point& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

point cross(const point& a, const point& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dot(const point& a, const point& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Flat faces, each with its own vertices, wound counter-clockwise seen from
// the side the normal points to (the cube's order) whatever order the corners
// are given in.
struct builder {
    mesh_spec mesh;

    void face(std::initializer_list<point> corners, const point& normal)
    {
        const uint16_t first = static_cast<uint16_t>(mesh.static_vertices.size());
        for (const point& c : corners) {
            GMesh::GStaticVertex v{};
            for (int k = 0; k < 3; ++k) {
                v.position[k] = c[k];
                v.normal[k] = normal[k];
            }
            v.uv[0] = c[0] / arrow_length + 0.5f;
            v.uv[1] = 0.5f;
            mesh.static_vertices.push_back(v);
        }
        const auto& v = mesh.static_vertices;
        auto at = [&](uint16_t i) { return point{v[i].position[0], v[i].position[1], v[i].position[2]}; };
        // A fan from the first corner.
        for (size_t i = 1; i + 1 < corners.size(); ++i) {
            uint16_t a = first, b = static_cast<uint16_t>(first + i), c = static_cast<uint16_t>(first + i + 1);
            if (dot(cross(sub(at(b), at(a)), sub(at(c), at(a))), normal) < 0.0f)
                std::swap(b, c);
            mesh.indices.insert(mesh.indices.end(), {a, b, c});
        }
    }

    // Both sides of a thin fin.
    void fin(std::initializer_list<point> corners, const point& normal)
    {
        face(corners, normal);
        face(corners, {-normal[0], -normal[1], -normal[2]});
    }
};

} // namespace

mesh_spec arrow_model()
{
    // Shaft from the nock to the head, square in section; a pyramid head; two
    // crossed fins of fletching at the back.
    constexpr float back = -arrow_length / 2, front = arrow_length / 2;
    constexpr float neck = front - 6.0f, shaft = 1.0f, head = 2.2f;
    constexpr float feather = 3.0f, fletch_end = back + 7.0f;
    builder b;
    b.mesh.id = "v002STMB";
    const float s = shaft;
    b.face({{back, -s, s}, {neck, -s, s}, {neck, s, s}, {back, s, s}}, {0, 0, 1});
    b.face({{back, -s, -s}, {neck, -s, -s}, {neck, s, -s}, {back, s, -s}}, {0, 0, -1});
    b.face({{back, s, -s}, {neck, s, -s}, {neck, s, s}, {back, s, s}}, {0, 1, 0});
    b.face({{back, -s, -s}, {neck, -s, -s}, {neck, -s, s}, {back, -s, s}}, {0, -1, 0});
    b.face({{back, -s, -s}, {back, s, -s}, {back, s, s}, {back, -s, s}}, {-1, 0, 0});

    const float h = head;
    const point tip{front, 0, 0};
    // Slanted sides: the normal of a side leans forward by the head's slope.
    const float run = front - neck, n = 1.0f / std::sqrt(run * run + h * h);
    b.face({{neck, -h, h}, {neck, h, h}, tip}, {h * n, 0, run * n});
    b.face({{neck, -h, -h}, {neck, h, -h}, tip}, {h * n, 0, -run * n});
    b.face({{neck, h, -h}, {neck, h, h}, tip}, {h * n, run * n, 0});
    b.face({{neck, -h, -h}, {neck, -h, h}, tip}, {h * n, -run * n, 0});
    b.face({{neck, -h, -h}, {neck, h, -h}, {neck, h, h}, {neck, -h, h}}, {-1, 0, 0});

    const float f = feather;
    b.fin({{back, 0, s}, {fletch_end, 0, s}, {fletch_end, 0, s + f * 0.4f}, {back, 0, s + f}}, {0, 1, 0});
    b.fin({{back, 0, -s}, {fletch_end, 0, -s}, {fletch_end, 0, -s - f * 0.4f}, {back, 0, -s - f}}, {0, 1, 0});
    b.fin({{back, s, 0}, {fletch_end, s, 0}, {fletch_end, s + f * 0.4f, 0}, {back, s + f, 0}}, {0, 0, 1});
    b.fin({{back, -s, 0}, {fletch_end, -s, 0}, {fletch_end, -s - f * 0.4f, 0}, {back, -s - f, 0}}, {0, 0, 1});
    fit_bounds(b.mesh);
    return b.mesh;
}

} // namespace assets
