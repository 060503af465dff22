/*
 * Draws the sky as two meshes, a colour dome and then a cloud plane, with one block of constants
 * written once for both. DrawSky moves the shared cloud offset, builds the constants from the
 * map's sky state and the camera, uploads them, and draws each mesh that is ready with its own
 * technique. The frame's form supplies the stage's device and the scene's values to the form that
 * takes a device.
 */
#include "view/sky_draw.h"

#include <cmath>
#include <cstring>

#include "render/dxdevice.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "view/hdr_msaa.h"
#include "view/view_scene.h"

namespace {

constexpr float dome_radius = 5000.0f;
constexpr float cloud_radius = 200000.0f;
constexpr float cloud_height = 750.0f;
constexpr float sun_exponent = 3000.0f;

// DrawMesh dereferences the index buffer without a test and asks for static vertices, so missing,
// unloaded, animated and empty meshes are turned away here.
bool Drawable(const GMesh* mesh)
{
    return mesh && mesh->is_loaded() && !mesh->animated && mesh->triangle_count != 0;
}

// The mesh's buffers bound, each pass of the technique applied and all its
// indices drawn.
void DrawMesh(dxdevice& device, GMesh& mesh, const std::vector<dxeffect_pass>& passes)
{
    const std::shared_ptr<dxvertex_buffer_base> vertices = mesh.GetStaticVertexBuffer(device);
    const std::shared_ptr<dxindex_buffer> indices = mesh.GetIndexBuffer(device);
    device.set_vertex_buffer(0, vertices.get());
    device.context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
    for (const dxeffect_pass& pass : passes) {
        device.apply_pass(pass);
        device.context->DrawIndexed(static_cast<UINT>(mesh.indices.size()), 0, 0);
    }
}

std::shared_ptr<dxshader_resource> TextureOrEmpty(GTexture* texture, const GFXSky_shared_resources& r)
{
    std::shared_ptr<dxtexture> t = GTexture::GetTextureOf(texture);
    if (!t)
        return r.empty_texture;
    return t;
}

} // namespace

void CombineRenderMatrix(const float camera[4][4], const float world[3][4], float out[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The world's implied fourth row adds the camera's own translation to the last column
            // only. With a world translation t, out[r][3] is camera[r][0..2] dot t plus
            // camera[r][3].
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += camera[r][k] * world[k][c];
            out[r][c] = sum + (c == 3 ? camera[r][3] : 0.0f);
        }
}

void AdvanceCloudOffset(float offset[2], float direction_degrees, float speed)
{
    const float a = direction_degrees * 0.017453292f;
    offset[0] += std::cos(a) * 0.0001f * speed;
    offset[1] += std::sin(a) * 0.0001f * speed;
    // A single wrap is enough while one step stays below 1. At direction 0 and speed 100 the step
    // is 0.01, so a u of 0.995 becomes 1.005 and wraps to 0.005.
    for (int i = 0; i < 2; ++i) {
        if (offset[i] >= 1.0f)
            offset[i] -= 1.0f;
        if (offset[i] < 0.0f)
            offset[i] += 1.0f;
    }
}

sky_per_frame SkyConstants(const GFXSkyState& sky, const float camera[4][4], const float eye[3],
                           const float sun[3], bool reflection, const float cloud_offset[2])
{
    sky_per_frame c{};
    const float z = reflection ? -1.0f : 1.0f;
    // The last column is the translation: x and y follow the eye so the player never nears the
    // edge, but z does not take the eye's height.
    const float dome[3][4] = {{dome_radius, 0, 0, eye[0]}, {0, dome_radius, 0, eye[1]}, {0, 0, z * dome_radius, 0}};
    const float cloud[3][4] = {{cloud_radius, 0, 0, eye[0]},
                               {0, cloud_radius, 0, eye[1]},
                               {0, 0, z * cloud_radius, cloud_height}};
    CombineRenderMatrix(camera, dome, c.color_render_matrix);
    CombineRenderMatrix(camera, cloud, c.cloud_render_matrix);
    const float* s = sky.SkySunDrawColor;
    for (int i = 0; i < 3; ++i) {
        // The fourth component of the sun's draw colour scales the other three. Zero in the
        // reflection removes the sun's contribution without needing another technique.
        c.sun_color[i] = reflection ? 0.0f : s[i] * s[3];
        c.sun_vector[i] = sun[i];
    }
    c.sun_color[3] = sun_exponent;
    // 6:00 maps to 0 and 18:00 to 0.5, while midnight as hour 0 gives -0.25, since nothing is
    // wrapped here.
    c.time_of_day = (sky.SkyTimeofDay - 6.0f) / 24.0f;
    c.cloud_texcoord_matrix[0] = cloud_offset[0];
    c.cloud_texcoord_matrix[1] = cloud_offset[1];
    c.cloud_texcoord_matrix[2] = sky.SkyCloudStretch * 0.25f;
    c.cloud_opacity = sky.SkyCloudOpacity;
    return c;
}

void DrawSky(dxdevice& device, const GFXSkyState& sky, const float camera[4][4], const float eye[3],
             const float sun[3], bool reflection)
{
    GFXSky_shared_resources& r = sky_shared_resources;
    // The effect, layout and textures belong to the device they were made with, so a different
    // device draws nothing. This also stops the cloud offset from moving.
    if (!r.effect || r.device != &device)
        return;
    // The reflection and the main view each take a step, so a frame that draws both moves the
    // clouds twice.
    AdvanceCloudOffset(gfx_cloud_offset, sky.SkyCloudDirection, sky.SkyCloudSpeed);
    sky_fx& fx = *r.effect;
    const sky_per_frame constants = SkyConstants(sky, camera, eye, sun, reflection, gfx_cloud_offset);
    float* out = device.map_constant_buffer(*fx.cb_per_frame);
    std::memcpy(out, &constants, sizeof constants);
    device.unmap_buffer(*fx.cb_per_frame);

    device.set_input_layout(*r.layout);
    // Textures are set before DrawMesh, which applies the pass. Both meshes share the layout and
    // the constants, so only the texture and the technique change between them.
    fx.set_ps_texture("color::ps", 0, TextureOrEmpty(sky.ColorTexture, r));
    if (Drawable(r.color_dome))
        DrawMesh(device, *r.color_dome, *fx.render_color);
    fx.set_ps_texture("cloud::ps", 0, TextureOrEmpty(sky.CloudTexture, r));
    if (Drawable(r.cloud_plane))
        DrawMesh(device, *r.cloud_plane, *fx.render_cloud);
}

// ---- the frame's pass call ----

void DrawSky(GFXViewScene& scene, bool reflection)
{
    gfx_frame_pass::Name(reflection ? "DrawSky reflection" : "DrawSky");
    if (dxdevice* device = stage_output().device)
        DrawSky(*device, scene.sky, scene.camera.viewProjection, scene.camera.eye, scene.sun_direction, reflection);
}
