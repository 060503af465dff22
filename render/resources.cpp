/*
 * Makes the built-in texture, meshes and identity animation through the managers and gives them
 * back again. Set-up fills the static sphere first, because the animated sphere takes its index
 * array and copies its vertices. Take-down only releases uses and leaves the pointers as they are;
 * Clear deletes the resources and nulls the pointers. A take-down therefore has to come before
 * Clear, since it hands those same pointers to Release.
 */
#include "render/resources.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/basic_meshes.h"

namespace {

// Bounds of a built-in mesh centred on the origin; its shape kind and settled
// state stay as the manager made them.
void set_unit_bounds(GMesh& mesh, float radius, float horizontal_radius)
{
    // Both shapes span -1 to 1 on every axis, so only the two radii differ between callers.
    for (int c = 0; c < 3; ++c) {
        mesh.bounds.minimum[c] = -1;
        mesh.bounds.maximum[c] = 1;
        mesh.bounds.centre[c] = 0;
    }
    mesh.bounds.radius = radius;
    mesh.bounds.horizontal_radius = horizontal_radius;
}

} // namespace

GRenderResources& render_resources()
{
    // Constructed by the first call, exactly once even if several threads make that call together.
    static GRenderResources resources;
    return resources;
}

void GRenderResources::SetUp_BuiltIns()
{
    const float white[4] = {1, 1, 1, 1};
    white_texture = TextureManager.CreateSolidColour("White", white);

    using namespace basic_meshes;
    geosphere_static = MeshManager.CreateProcedural("GeoSphere_Static", geo_sphere_vertices,
                                                    geo_sphere_triangles, false);
    fill_geo_sphere(geosphere_static->static_vertices.get(), geosphere_static->indices.get());
    set_unit_bounds(*geosphere_static, 1, 1);

    geosphere_ani = MeshManager.CreateProcedural("GeoSphere_Ani", geo_sphere_vertices,
                                                 geo_sphere_triangles, true);
    geosphere_ani->indices = geosphere_static->indices;
    for (uint32_t i = 0; i < geo_sphere_vertices; ++i) {
        const GMesh::GStaticVertex& from = geosphere_static->static_vertices[i];
        GMesh::GAnimatedVertex& to = geosphere_ani->animated_vertices[i];
        std::copy(std::begin(from.position), std::end(from.position), to.position);
        std::copy(std::begin(from.normal), std::end(from.normal), to.normal);
        std::copy(std::begin(from.uv), std::end(from.uv), to.uv);
        // All the weight sits in the first slot and the other three are zeroed, so each vertex
        // follows a single bone.
        to.bone_ids[0] = 1;
        to.bone_weights[0] = 255;
        for (int b = 1; b < 4; ++b)
            to.bone_ids[b] = to.bone_weights[b] = 0;
    }

    cube_static = MeshManager.CreateProcedural("Cube_Static", cube_vertices, cube_triangles, false);
    fill_cube(cube_static->static_vertices.get(), cube_static->indices.get());
    // The corner (1, 1, 1) lies sqrt(3), about 1.73, from the centre; seen in a horizontal plane,
    // (1, 1) lies sqrt(2), about 1.41.
    set_unit_bounds(*cube_static, std::sqrt(3.0f), std::sqrt(2.0f));

    default_animation = AnimationManager.CreateIdentity();
}

void GRenderResources::TakeDown_BuiltIns()
{
    MeshManager.Release(geosphere_static);
    MeshManager.Release(geosphere_ani);
    MeshManager.Release(cube_static);
    AnimationManager.Release(default_animation);
}

void GRenderResources::UpdateLoaded()
{
    AnimationManager.UpdateLoaded();
    MeshManager.UpdateLoaded();
    TextureManager.UpdateLoaded();
}

void GRenderResources::Clear()
{
    TextureManager.Clear();
    white_texture = nullptr;
    MeshManager.Clear(); // writes the bounds cache
    geosphere_static = geosphere_ani = cube_static = nullptr;
    AnimationManager.Clear();
    default_animation = nullptr;
}
