/*
 * Turns queued rectangles, text and portraits into device draws and into lines of a text dump.
 * Constructors convert pixels to device coordinates and take a use of the textures, meshes and
 * animations they hold, which the destructors give back. Plain quads and outlines go to the raster
 * and text to its font, while textured quads fill a constant buffer themselves. Portraits are
 * drawn by DrawPortrait, which builds a camera matrix, narrows the viewport to the portrait's
 * rectangle and resets it at the end. Describe reads the same stored members and converts device
 * coordinates back to pixels.
 */
#include "ui/gui/gui_render_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/records/engine_clock.h"
#include "render/animation.h"
#include "render/dxdevice.h"
#include "render/dxsurface.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "ui/gui/gui_render_context.h"
#include "util/vec3.h"

namespace {

// Numbers of the dump: at most three decimals, no trailing zeros.
std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(v));
    std::string s = text;
    // Zeros go first and the point after them, so 10 passes from "10.000" through "10." to "10"
    // and keeps its own zero; 2.5 ends as "2.5".
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    // A small negative such as -0.0002 prints as "-0.000" and is stripped to "-0"; dropping the
    // sign makes it read like any other zero.
    if (s == "-0")
        s = "0";
    return s;
}

std::string Numbers(std::initializer_list<float> values)
{
    std::string s;
    for (float v : values) {
        if (!s.empty())
            s += ',';
        s += Number(v);
    }
    return s;
}

std::string Colour(const GUIColor& c) { return Numbers({c[0], c[1], c[2], c[3]}); }

std::string PixelRect(const GUIScreen& screen, float l, float t, float r, float b)
{
    return Numbers({screen.PixelX(l), screen.PixelY(t), screen.PixelX(r), screen.PixelY(b)});
}

// Escapes line breaks, quotes and backslashes, so a text with several lines still takes one line
// of the dump and its end stays recognisable.
std::string Quoted(const std::string& text)
{
    std::string s = "\"";
    for (char c : text) {
        if (c == '\n')
            s += "\\n";
        else if (c == '"' || c == '\\')
            (s += '\\') += c;
        else
            s += c;
    }
    return s + '"';
}

template <class R>
std::string ResourceName(const R* resource)
{
    // The missing resource is written without quotes, which keeps it apart from a resource that is
    // really named "none".
    return resource ? Quoted(resource->name) : std::string("none");
}

// Ignores null, as Release does, so optional textures can be passed unchecked. Each call needs one
// matching Release on the same pointer.
void Acquire(GTexture* texture)
{
    if (texture)
        raster.TextureManager.Acquire(texture);
}

void Release(GTexture* texture)
{
    if (texture)
        raster.TextureManager.Release(texture);
}

const std::string ps_textured_filtered = "quads::ps_textured_filtered";
const std::string ps_textured_unfiltered = "quads::ps_textured_unfiltered";
const std::string ps_portraits = "portraits::ps";
const std::string vs_animated = "portraits::vs_animated";

// Draws four vertices without an index buffer once per pass. The input layout, vertex buffer and
// constants must be set before the call; only the pass state is applied here.
void ApplyAndDraw(dxdevice& device, const std::vector<dxeffect_pass>& technique)
{
    for (const dxeffect_pass& pass : technique) {
        device.apply_pass(pass);
        device.context->Draw(4, 0);
    }
}

using vec3::Dot;

} // namespace

const char* GUIRenderKindName(GUIRenderKind kind)
{
    switch (kind) {
    case GUIRenderKind::colored_quad:
        return "colored_quad";
    case GUIRenderKind::outline:
        return "outline";
    case GUIRenderKind::portrait:
        return "portrait";
    case GUIRenderKind::text:
        return "text";
    case GUIRenderKind::textured_quad:
        return "textured_quad";
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new kind has no name.
    return "?";
}

GUIRenderCommand_Outline::GUIRenderCommand_Outline(const GUIScreen& screen, float l, float t, float r, float b,
                                                   int32_t depth, const GUIColor& colour)
    : GUIRenderCommand(GUIRenderKind::outline, depth), left(screen.DeviceX(l)), top(screen.DeviceY(t)),
      right(screen.DeviceX(r)), bottom(screen.DeviceY(b)), colour(colour)
{
}

void GUIRenderCommand_Outline::Draw(GUIRenderContext& context)
{
    // Device coordinates span 2 units over the whole back buffer, so one pixel is 2 / height and
    // two are 4 / height: 0.005 for a height of 800. The size is read at draw time, which keeps
    // the line two pixels thick.
    const GUIScreen& screen = context.Screen();
    // Two back-buffer pixels in device units.
    const float u = 4.0f / static_cast<float>(screen.height), v = 4.0f / static_cast<float>(screen.width);
    const float l = left, t = top, r = right, b = bottom;
    // Top, right, bottom and left band, all inside the rectangle. Device y grows upwards, so the
    // top band reaches down by subtracting u and the bottom band up by adding it. Neighbouring
    // bands both cover the corner they share.
    const float bands[4][4] = {{l, t, r, t - u}, {r - v, t, r, b}, {l, b + u, r, b}, {l, t, l + v, b}};
    for (const auto& band : bands)
        raster.DrawColoredQuad({band[0], band[1]}, {band[2], band[1]}, {band[2], band[3]}, {band[0], band[3]}, z,
                               colour.data());
}

std::string GUIRenderCommand_Outline::Describe(const GUIScreen& screen) const
{
    return "rect=" + PixelRect(screen, left, top, right, bottom) + " colour=" + Colour(colour);
}

GUIRenderCommand_ColoredQuad::GUIRenderCommand_ColoredQuad(const GUIScreen& screen, float l, float t, float r,
                                                           float b, int32_t depth, const GUIColor& colour)
    : GUIRenderCommand(GUIRenderKind::colored_quad, depth),
      corners{{screen.DeviceX(l), screen.DeviceY(t)},
              {screen.DeviceX(r), screen.DeviceY(t)},
              {screen.DeviceX(r), screen.DeviceY(b)},
              {screen.DeviceX(l), screen.DeviceY(b)}},
      colour(colour)
{
}

void GUIRenderCommand_ColoredQuad::Draw(GUIRenderContext&)
{
    raster.DrawColoredQuad(corners[0], corners[1], corners[2], corners[3], z, colour.data());
}

std::string GUIRenderCommand_ColoredQuad::Describe(const GUIScreen& screen) const
{
    return "rect=" + PixelRect(screen, corners[0][0], corners[0][1], corners[2][0], corners[2][1]) +
           " colour=" + Colour(colour);
}

GUIRenderCommand_TexturedQuad::GUIRenderCommand_TexturedQuad(const GUIScreen& screen, GTexture* texture,
                                                             const float source[4][2], const float target[4][2],
                                                             int32_t depth, const GUIColor& colour, bool filtered,
                                                             bool greyed)
    : GUIRenderCommand(GUIRenderKind::textured_quad, depth), texture(texture), colour(colour), filtered(filtered),
      greyed(greyed)
{
    // Source pixels become fractions of the texture: pixel 64 of a 256 wide texture gives 0.25. A
    // size of 0 would divide by zero, hence the demand for a loaded texture.
    const float w = static_cast<float>(texture->GetWidth()), h = static_cast<float>(texture->GetHeight());
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = screen.DeviceX(target[i][0]);
        corners[i][1] = screen.DeviceY(target[i][1]);
        texcoords[i][0] = source[i][0] / w;
        texcoords[i][1] = source[i][1] / h;
    }
    // Balanced by the destructor. Commands cannot be copied, so one use taken here is given back
    // once, provided the texture member is not reassigned in between.
    Acquire(texture);
}

GUIRenderCommand_TexturedQuad::~GUIRenderCommand_TexturedQuad() { Release(texture); }

void GUIRenderCommand_TexturedQuad::Draw(GUIRenderContext& context)
{
    dxdevice& device = *raster.device;
    guirender_fx& fx = *context.effect;
    device.set_input_layout(*context.quad_layout);
    device.set_vertex_buffer(0, context.quad_vertex_buffer.get());
    float* cb = device.map_constant_buffer(*fx.quads_cb_per_instance);
    // The four rounds serve the four corners, at two floats each, and in the last statement the
    // four channels of the colour.
    for (int i = 0; i < 4; ++i) {
        cb[guirender_fx::quad_position + 2 * i] = corners[i][0];
        cb[guirender_fx::quad_position + 2 * i + 1] = corners[i][1];
        cb[guirender_fx::quad_texcoord + 2 * i] = texcoords[i][0];
        cb[guirender_fx::quad_texcoord + 2 * i + 1] = texcoords[i][1];
        cb[guirender_fx::quad_color + i] = colour[i];
    }
    cb[guirender_fx::quad_depth] = z;
    cb[guirender_fx::quad_greyed] = greyed ? 1.0f : 0.0f;
    device.unmap_buffer(*fx.quads_cb_per_instance);
    const std::shared_ptr<dxtexture> view = texture->GetTexture();
    // Both pixel shaders get the texture, so whichever technique is picked below finds it bound.
    fx.set_ps_texture(ps_textured_filtered, 0, view);
    fx.set_ps_texture(ps_textured_unfiltered, 0, view);
    ApplyAndDraw(device, filtered ? *fx.textured_quad_filtered : *fx.textured_quad_unfiltered);
}

uint32_t GUIRenderCommand_TexturedQuad::SortKey() const
{
    // Equal keys put draws of one texture next to each other at the same depth. The inversion
    // separates greyed draws from normal ones: serial 5 sorts as 5, but as 4294967290 when greyed.
    const uint32_t serial = static_cast<uint32_t>(texture->id);
    return greyed ? ~serial : serial;
}

std::string GUIRenderCommand_TexturedQuad::Describe(const GUIScreen& screen) const
{
    const float w = static_cast<float>(texture->GetWidth()), h = static_cast<float>(texture->GetHeight());
    std::string s = "rect=" + PixelRect(screen, corners[0][0], corners[0][1], corners[2][0], corners[2][1]);
    // Exact comparison works here because equal pixel edges go through the same conversion and
    // give identical floats. The rectangle above uses only two opposite corners, so a rotated or
    // skewed quad has all four listed.
    const bool square = corners[0][1] == corners[1][1] && corners[1][0] == corners[2][0] &&
                        corners[2][1] == corners[3][1] && corners[3][0] == corners[0][0];
    if (!square) {
        s += " corners=";
        for (int i = 0; i < 4; ++i)
            s += (i ? ";" : "") + Numbers({screen.PixelX(corners[i][0]), screen.PixelY(corners[i][1])});
    }
    s += " texture=" + ResourceName(texture) + " source=" +
         Numbers({texcoords[0][0] * w, texcoords[0][1] * h, texcoords[2][0] * w, texcoords[2][1] * h}) +
         " colour=" + Colour(colour) + " filtered=" + (filtered ? "1" : "0") + " greyed=" + (greyed ? "1" : "0");
    return s;
}

GUIRenderCommand_Text::GUIRenderCommand_Text(const GUIScreen& screen, dxfont& font, const std::string& text,
                                             int32_t first, int32_t count, float px, float py, int32_t depth,
                                             const GUIColorMap& map, float alpha)
    : GUIRenderCommand(GUIRenderKind::text, depth), x(screen.DeviceX(px)), y(screen.DeviceY(py)), text(text),
      first(first), count(count), alpha(alpha), font(&font)
{
    // Finds the first entry past the start and steps back to the one in effect there. With keys 0,
    // 5 and 12 and first 7, it lands on 12 and steps back to 5. If the map starts later than
    // first, there is nothing to step back to.
    auto from = map.upper_bound(first);
    if (from != map.begin())
        --from;
    // Summed in 64 bits because first + count may exceed the 32-bit range.
    const int64_t last = static_cast<int64_t>(first) + count;
    // Keys stay positions in the whole text, not offsets from first, since Draw passes the whole
    // text too. They arrive in ascending order, so the hint at the end makes each insertion cheap.
    for (auto it = from; it != map.end() && it->first <= last; ++it)
        colours.emplace_hint(colours.end(), *it);
}

GUIRenderCommand_Text::GUIRenderCommand_Text(const GUIScreen& screen, dxfont& font, const std::string& text,
                                             int32_t first, int32_t count, float px, float py, int32_t depth,
                                             const std::array<float, 3>& colour, float alpha)
    : GUIRenderCommand(GUIRenderKind::text, depth), x(screen.DeviceX(px)), y(screen.DeviceY(py)), text(text),
      first(first), count(count), alpha(alpha), font(&font)
{
    // Key 0 lies at or below every position, so this single entry colours the whole range.
    colours.emplace(0, colour);
}

void GUIRenderCommand_Text::Draw(GUIRenderContext&) { font->draw(text, first, count, 0.0f, colours, centred, x, y); }

uint32_t GUIRenderCommand_Text::SortKey() const
{
    // A 32-bit FNV-1a hash, with the height mixed in as one last value. Bytes are read as
    // unsigned, since a negative char would be sign-extended and disturb the upper bits. A
    // collision merely mixes two fonts in the sort order.
    uint32_t hash = 2166136261u;
    for (unsigned char c : font->name)
        hash = (hash ^ c) * 16777619u;
    return (hash ^ font->height) * 16777619u;
}

std::string GUIRenderCommand_Text::Describe(const GUIScreen& screen) const
{
    std::string s = "at=" + Numbers({screen.PixelX(x), screen.PixelY(y)}) + " font=" + Quoted(font->name) + " " +
                    std::to_string(font->height) + " range=" + std::to_string(first) + "+" + std::to_string(count) +
                    " text=" + Quoted(text) + " colours=";
    bool any = false;
    for (const auto& [at, c] : colours) {
        s += (any ? ";" : "") + std::to_string(at) + ":" + Numbers({c[0], c[1], c[2]});
        any = true;
    }
    return s + " alpha=" + Number(alpha);
}

GUIRenderCommand_Portrait::GUIRenderCommand_Portrait(const GUIScreen& screen, int32_t l, int32_t t, int32_t r,
                                                     int32_t b, int32_t depth, GMesh* mesh, GAnimation* animation,
                                                     GTexture* texture, GTexture* player_mask, GTexture* overlay,
                                                     int32_t player_index, float model_float, float unit_float)
    : GUIRenderCommand(GUIRenderKind::portrait, depth), device_left(screen.DeviceX(static_cast<float>(l))),
      device_top(screen.DeviceY(static_cast<float>(t))), device_right(screen.DeviceX(static_cast<float>(r))),
      device_bottom(screen.DeviceY(static_cast<float>(b))), left(l), top(t), right(r), bottom(b), mesh(mesh),
      animation(animation), model_float(model_float), texture(texture), player_mask(player_mask), overlay(overlay),
      player_index(player_index), unit_float(unit_float)
{
    // Every resource may be null and is tested on its own. The destructor repeats the same tests
    // on the same members, so these pointers must stay unchanged for the command's lifetime.
    if (mesh)
        raster.MeshManager.Acquire(mesh);
    if (animation)
        raster.AnimationManager.Acquire(animation);
    Acquire(texture);
    Acquire(player_mask);
    Acquire(overlay);
}

GUIRenderCommand_Portrait::~GUIRenderCommand_Portrait()
{
    if (mesh)
        raster.MeshManager.Release(mesh);
    if (animation)
        raster.AnimationManager.Release(animation);
    Release(texture);
    Release(player_mask);
    Release(overlay);
}

std::string GUIRenderCommand_Portrait::Describe(const GUIScreen&) const
{
    return "rect=" + Numbers({static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                              static_cast<float>(bottom)}) +
           " mesh=" + ResourceName(mesh) + " animation=" + ResourceName(animation) + " texture=" +
           ResourceName(texture) + " mask=" + ResourceName(player_mask) + " overlay=" + ResourceName(overlay) +
           " player=" + std::to_string(player_index);
}

namespace {

// The result must not share storage with an input, because out[0] is written before a[0] and b[0]
// are read.
void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

bool Normalise(float v[3])
{
    const float length = std::sqrt(Dot(v, v));
    // The negated test catches NaN as well as zero, and the second one infinity. On failure the
    // vector is left as it was.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

} // namespace

bool PortraitCameraMatrix(const float E[3], const float D[3], const float U[3], float field_of_view, float n,
                          float f, float w, float h, float out[16])
{
    // Zeroed first, so that both failing returns below leave a matrix of zeros.
    std::fill(out, out + 16, 0.0f);
    float unit_direction[3] = {D[0], D[1], D[2]};
    if (!Normalise(unit_direction))
        return false; // no direction to look along
    float up[3] = {U[0], U[1], U[2]};
    float R[3];
    Cross(up, D, R);
    // An up along the view (or none) gives no right axis: take the world's z instead, or its y
    // when the view runs along z, made square to the view.
    const float up_length = std::sqrt(Dot(up, up)), right_length = std::sqrt(Dot(R, R));
    // The length of the cross product is |up| * |D| * sine of their angle, so this compares the
    // sine with 1e-6 whatever the vectors' lengths. Written as "not greater", it also takes a zero
    // up, where both sides are 0.
    if (!(right_length > 1e-6f * up_length * std::sqrt(Dot(D, D)))) {
        // Above 0.9 the view lies within about 26 degrees of the z axis, where y is used instead,
        // so the substitute is never parallel to the view.
        const bool along_z = std::fabs(unit_direction[2]) > 0.9f;
        const float fallback[3] = {0.0f, along_z ? 1.0f : 0.0f, along_z ? 0.0f : 1.0f};
        Cross(fallback, unit_direction, R);
        Normalise(R);
        // Needs R at unit length already: the product of two perpendicular unit vectors is again a
        // unit vector, so up needs no scaling.
        Cross(unit_direction, R, up);
    }
    if (!Normalise(R))
        return false;
    // Half the angle in radians: 60 degrees give 30, whose cotangent c is 1.732. For a viewport
    // 100 wide and 50 high, s is 3.464 and sx 1.732, which evens out the wider side; a size of 0
    // skips that division.
    const float half = field_of_view * 3.14159265f / 360.0f;
    const float c = std::cos(half) / std::sin(half);
    const float s = 2.0f * c, sx = h > 0.0f && w > 0.0f ? s * h / w : s, k = f / (f - n);
    // With d the distance along a unit D, the third row gives (d - n) * k and the fourth d. For n
    // 8 and f 1000, d = 8 yields depth 0, and d = 1000 yields 992 * 1000 / 992 over 1000, which is
    // 1.
    const float rows[4][4] = {{R[0] * sx, R[1] * sx, R[2] * sx, -Dot(R, E) * sx},
                              {up[0] * s, up[1] * s, up[2] * s, -Dot(up, E) * s},
                              {D[0] * k, D[1] * k, D[2] * k, (-n - Dot(D, E)) * k},
                              {D[0], D[1], D[2], -Dot(D, E)}};
    std::memcpy(out, rows, sizeof rows);
    return true;
}

void GUIRenderCommand_Portrait::DrawPortrait(GUIRenderContext& context, const float ambient[3], const float sun[3],
                                             const float (*player_colors)[3])
{
    // Set once, on the first call, and shared by all portraits, so portraits playing the same
    // animation stay in step.
    static const engine_clock::time_point start = engine_clock::now();
    const double t = engine_clock::to_seconds(engine_clock::now() - start);
    if (!mesh || !mesh->is_loaded())
        return;
    dxdevice& device = *raster.device;
    guirender_fx& fx = *context.effect;
    float* cb = device.map_constant_buffer(*fx.portraits_cb_per_instance);
    // Three rows of an identity transform: model points reach the camera matrix unmoved.
    static const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::memcpy(cb + guirender_fx::portrait_world, world, sizeof world);
    const GMesh::GPortraitCamera& camera = mesh->portrait;
    if (!PortraitCameraMatrix(camera.eye, camera.direction, camera.up, camera.field_of_view, 8.0f, 1000.0f,
                              static_cast<float>(right - left), static_cast<float>(bottom - top),
                              cb + guirender_fx::portrait_render)) {
        // The buffer is still mapped at this point, so this early exit has to unmap it as well.
        device.unmap_buffer(*fx.portraits_cb_per_instance);
        return; // a camera without a view direction shows nothing
    }
    // Indices outside the 30 players draw in black.
    const bool known = player_colors && player_index >= 0 && player_index < 30;
    for (int i = 0; i < 3; ++i) {
        cb[guirender_fx::portrait_player + i] = known ? player_colors[player_index][i] : 0.0f;
        cb[guirender_fx::portrait_ambient + i] = ambient[i];
        cb[guirender_fx::portrait_sun + i] = sun[i];
    }
    // The shader lights a face by the sun vector's dot with its normal: the vector points back
    // at the camera, so that the faces the portrait shows (normals toward the eye) take the sun.
    const float length = std::sqrt(Dot(camera.direction, camera.direction));
    // The length cannot be 0 here, since a zero direction has already returned above.
    for (int i = 0; i < 3; ++i)
        cb[guirender_fx::portrait_sun_vector + i] = -camera.direction[i] / length;
    int32_t frame = 0;
    const bool animated = animation && animation->is_loaded() && animation->frame_count > 0;
    // Loops the animation: at 2.5 seconds with frames of 0.25 and 8 frames, step 10 shows frame 2.
    // The step is counted in 64 bits so that a long run does not overflow, and the frame count
    // tested above keeps the modulo from dividing by zero.
    if (animated && animation->frame_duration > 0.0f)
        frame = static_cast<int32_t>(static_cast<int64_t>(std::floor(t / animation->frame_duration)) %
                                     animation->frame_count);
    // Copies the integer's bits into the float buffer; a plain assignment would convert the number
    // to a float.
    std::memcpy(cb + guirender_fx::portrait_frame, &frame, sizeof frame);
    device.unmap_buffer(*fx.portraits_cb_per_instance);

    // Clears the whole depth buffer to the far value, so depths left by an earlier portrait cannot
    // hide this one.
    if (!device.bound_depth_stencil.expired())
        device.clear_depth_stencil(*device.bound_depth_stencil.lock(), 1.0f, 0);
    dxviewport viewport;
    viewport.left = left;
    viewport.top = top;
    viewport.right = right;
    viewport.bottom = bottom;
    device.set_viewport(viewport);

    const auto view = [&](GTexture* t) -> std::shared_ptr<dxshader_resource> {
        std::shared_ptr<dxtexture> v = GTexture::GetTextureOf(t);
        return v ? v : context.no_texture;
    };
    fx.set_ps_texture(ps_portraits, 0, view(texture));
    fx.set_ps_texture(ps_portraits, 1, view(overlay));
    fx.set_ps_texture(ps_portraits, 2, view(player_mask));
    const std::shared_ptr<dxindex_buffer> indices = mesh->GetIndexBuffer(device);
    // Needs both a loaded animation with frames and a mesh built for it. Otherwise the static
    // vertices are drawn, so a portrait whose animation is not loaded still appears, unanimated.
    if (animated && mesh->animated) {
        fx.set_vs_texture(vs_animated, animation->GetBoneTexture(device));
        const std::shared_ptr<dxvertex_buffer_base> vertices = mesh->GetAnimatedVertexBuffer(device);
        for (const dxeffect_pass& pass : *fx.portraits_animated) {
            device.set_input_layout(*context.animated_portrait_layout);
            // Indices are 16 bits wide, so the index buffer has to hold that format, here and in
            // the static branch.
            device.context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
            device.set_vertex_buffer(0, vertices.get());
            device.apply_pass(pass);
            device.context->DrawIndexed(indices->count, 0, 0);
        }
    } else {
        const std::shared_ptr<dxvertex_buffer_base> vertices = mesh->GetStaticVertexBuffer(device);
        for (const dxeffect_pass& pass : *fx.portraits_static) {
            device.set_input_layout(*context.static_portrait_layout);
            device.context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
            device.set_vertex_buffer(0, vertices.get());
            device.apply_pass(pass);
            device.context->DrawIndexed(indices->count, 0, 0);
        }
    }
    // The early returns above all come before the viewport is narrowed, so this is the only place
    // that must reset it.
    device.set_viewport(dxviewport{});
}
