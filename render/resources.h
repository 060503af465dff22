// The renderer's counted resources as one object: the texture, mesh and
// animation managers and the built-in resources made through them. It needs
// neither the device nor the front object, so the simulation and the scenes
// reach their resources here; the front object `Raster` refers to it, sets it
// up with the device and takes it down again.
//
// Threads: every manager locks itself (resource_manager.h). The built-in
// pointers are written only by set-up and take-down on the render thread and
// stay put in between, so any thread may read them while a scenario runs.
#pragma once

#include "render/resource_manager.h"

class GRenderResources {
public:
    GRenderResources() = default;
    GRenderResources(const GRenderResources&) = delete;
    GRenderResources& operator=(const GRenderResources&) = delete;

    ::TextureManager TextureManager;
    ::MeshManager MeshManager;
    ::AnimationManager AnimationManager;

    // Made in this order, each holding one use: the "White" texture, the unit
    // spheres "GeoSphere_Static" and "GeoSphere_Ani", the cube "Cube_Static"
    // and the two-frame identity animation.
    void SetUp_BuiltIns();
    // Gives back the uses of the meshes and the animation; the white texture
    // keeps its use until Clear.
    void TakeDown_BuiltIns();
    // UpdateLoaded on the animation, mesh and texture managers, in that order.
    void UpdateLoaded();
    // Deletes every resource of the texture, mesh (writing the bounds cache)
    // and animation managers, in that order; the built-in pointers go null.
    void Clear();

    GTexture* white_texture = nullptr;
    GMesh* geosphere_static = nullptr;
    GMesh* geosphere_ani = nullptr;
    GMesh* cube_static = nullptr;
    GAnimation* default_animation = nullptr;
};

// The process's counted resources, the ones the renderer's front object refers to.
GRenderResources& render_resources();
