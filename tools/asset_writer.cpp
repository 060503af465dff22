/*
 * Serialises meshes, animations and DDS textures into byte strings, and builds a few sample models
 * to feed those serialisers. The writers append fields to a local byte_writer, so the order of the
 * calls is the layout of the file. Optional sections come from the chunk functions; the caller
 * joins them into a spec's chunks string, which mesh_file or animation_file copies unchanged
 * behind the fixed part. A static mesh needs fit_bounds after its last vertex, since mesh_file
 * writes the stored box and radii as they stand. Callers must keep counts, indices and array
 * lengths consistent with each other.
 */
#include "tools/asset_writer.h"

#include <cmath>
#include <cstring>

#include "render/basic_meshes.h"

namespace assets {

// The numeric writers come through here and copy the value's memory image, so the output is
// little-endian on a little-endian host. Returning the writer lets calls be chained.
byte_writer& byte_writer::raw(const void* data, size_t n)
{
    bytes.append(static_cast<const char*>(data), n);
    return *this;
}

byte_writer& byte_writer::floats(std::initializer_list<float> values)
{
    for (float v : values)
        f32(v);
    return *this;
}

// The length counts bytes and no terminator follows: "tip" becomes 3, 0, 0, 0 and then its three
// characters.
byte_writer& byte_writer::name(const std::string& text)
{
    u32(static_cast<uint32_t>(text.size()));
    return tag(text);
}

namespace {

// An id other than these two sends mesh_file down the animated path.
bool is_static(const std::string& id)
{
    return id == "v002STMB" || id == "v0003STM";
}

// Writes the elements' memory image, padding included, so T must be trivially copyable and laid
// out as the file wants it. No count is written here; callers that need one put it in front.
template <class T>
void write_array(byte_writer& out, const std::vector<T>& items)
{
    if (!items.empty())
        out.raw(items.data(), items.size() * sizeof(T));
}

void write_transforms(byte_writer& out, const std::vector<transform>& transforms)
{
    for (const transform& t : transforms)
        out.raw(t.data(), sizeof(float) * t.size());
}

std::string names_chunk(const std::string& tag, const std::vector<std::pair<uint8_t, std::string>>& names)
{
    byte_writer out;
    out.tag(tag).u32(static_cast<uint32_t>(names.size()));
    for (const auto& [number, text] : names)
        out.u8(number).name(text);
    return out.bytes;
}

} // namespace

std::string mesh_file(const mesh_spec& mesh)
{
    byte_writer out;
    out.tag(mesh.id);
    const bool flat = is_static(mesh.id);
    const size_t vertices = flat ? mesh.static_vertices.size() : mesh.animated_vertices.size();
    // The second count is triangles, but the whole index array is written below, so its size must
    // be a multiple of 3.
    out.u32(static_cast<uint32_t>(vertices)).u32(static_cast<uint32_t>(mesh.indices.size() / 3));
    if (flat) {
        out.raw(mesh.box_minimum, 12).raw(mesh.box_maximum, 12).f32(mesh.radius).f32(mesh.horizontal_radius);
        // The effect bone count belongs to the header, while the bones themselves follow the
        // vertices.
        out.u32(static_cast<uint32_t>(mesh.effect_bones.size()));
    }
    write_array(out, mesh.indices);
    if (flat) {
        write_array(out, mesh.static_vertices);
        write_array(out, mesh.effect_bones);
    } else if (mesh.id == "v002ANMB") {
        for (size_t i = 0; i < vertices; ++i) {
            // The first 32 bytes of the vertex are 8 floats: position, normal and uv, which must
            // stay its leading members. With the bone value a vertex takes 36 bytes.
            out.raw(&mesh.animated_vertices[i], 32);
            out.f32(i < mesh.bone_values.size() ? mesh.bone_values[i] : 0.0f);
        }
    } else {
        write_array(out, mesh.animated_vertices);
    }
    out.tag(mesh.chunks);
    return out.bytes;
}

void fit_bounds(mesh_spec& mesh)
{
    // The box starts inverted so that the first vertex replaces both ends. Without vertices it
    // stays inverted and the radii are 0.
    for (int k = 0; k < 3; ++k) {
        mesh.box_minimum[k] = 1e30f;
        mesh.box_maximum[k] = -1e30f;
    }
    for (const auto& v : mesh.static_vertices)
        for (int k = 0; k < 3; ++k) {
            mesh.box_minimum[k] = std::min(mesh.box_minimum[k], v.position[k]);
            mesh.box_maximum[k] = std::max(mesh.box_maximum[k], v.position[k]);
        }
    mesh.radius = 0;
    mesh.horizontal_radius = 0;
    // A second pass, because distances are taken from the centre of the finished box, not from the
    // origin. An offset of (3, 4, 12) gives a radius of 13 and a horizontal radius of 5, which
    // leaves out z.
    for (const auto& v : mesh.static_vertices) {
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = v.position[k] - (mesh.box_minimum[k] + mesh.box_maximum[k]) / 2;
        mesh.radius = std::max(mesh.radius, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        mesh.horizontal_radius = std::max(mesh.horizontal_radius, std::sqrt(d[0] * d[0] + d[1] * d[1]));
    }
}

std::string walk_chunk()
{
    return byte_writer().tag("walk").u32(0).bytes;
}

std::string portrait_chunk(const GMesh::GPortraitCamera& camera)
{
    return byte_writer().tag("port").raw(&camera, sizeof camera).bytes;
}

std::string mesh_bone_names_chunk(const std::vector<std::pair<uint8_t, std::string>>& names)
{
    return names_chunk("bnms", names);
}

// The fixed part takes 44 bytes: 12 for tag, frames and duration, 24 for the box, 8 for the radii.
// The chunks start right behind it.
std::string animation_file(const animation_spec& animation)
{
    byte_writer out;
    out.tag("v002").u32(animation.frames).f32(animation.duration);
    out.raw(animation.box_minimum, 12).raw(animation.box_maximum, 12);
    out.f32(animation.radius).f32(animation.horizontal_radius);
    out.tag(animation.chunks);
    return out.bytes;
}

// Only the bone count is stored, so transforms must hold bones times frames entries. Two bones
// over 8 frames make 16 transforms of 28 bytes each.
std::string mesh_transforms_chunk(const std::vector<uint32_t>& bone_words,
                                  const std::vector<transform>& transforms)
{
    byte_writer out;
    out.tag("meshtrns").u32(static_cast<uint32_t>(bone_words.size()));
    write_array(out, bone_words);
    write_transforms(out, transforms);
    return out.bytes;
}

std::string effect_transforms_chunk(uint32_t bones, const std::vector<transform>& transforms)
{
    byte_writer out;
    out.tag("efcttrns").u32(bones);
    write_transforms(out, transforms);
    return out.bytes;
}

std::string bone_names_chunk(const std::string& tag, const std::vector<std::pair<uint8_t, std::string>>& names)
{
    return names_chunk(tag, names);
}

std::string events_chunk(const std::vector<std::pair<uint32_t, float>>& events)
{
    byte_writer out;
    out.tag("evntlist").u32(static_cast<uint32_t>(events.size()));
    for (const auto& [id, time] : events)
        out.u32(id).f32(time);
    return out.bytes;
}

// The stored count is that of values; the length of frame_values is not recorded.
std::string effect_property_chunk(uint32_t id, const std::vector<uint32_t>& values,
                                  const std::vector<uint32_t>& frame_values)
{
    byte_writer out;
    out.tag("efctprop").u32(id).u32(static_cast<uint32_t>(values.size()));
    write_array(out, values);
    write_array(out, frame_values);
    return out.bytes;
}

std::string root_positions_chunk(const std::vector<std::array<float, 3>>& positions)
{
    byte_writer out;
    out.tag("rootposn");
    for (const auto& p : positions)
        out.raw(p.data(), 12);
    return out.bytes;
}

namespace {

constexpr uint32_t header_flags = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
constexpr uint32_t mip_map_count_flag = 0x20000;
constexpr uint32_t caps_texture = 0x1000, caps_complex = 0x8, caps_mip_map = 0x400000;

// "DDS " and the 124-byte header; the pixel format is given as its 8 words.
std::string dds_header(uint32_t width, uint32_t height, uint32_t levels, uint32_t pitch,
                       const std::array<uint32_t, 8>& pixel_format)
{
    byte_writer out;
    out.tag("DDS ").u32(124).u32(header_flags | (levels > 1 ? mip_map_count_flag : 0));
    out.u32(height).u32(width).u32(pitch).u32(0).u32(levels);
    // Reserved words. The header must come to 31 words, 124 bytes: size and flags, the five above,
    // these 11, 8 of pixel format, 1 of caps and 4 closing zeros.
    for (int i = 0; i < 11; ++i)
        out.u32(0);
    for (uint32_t word : pixel_format)
        out.u32(word);
    out.u32(caps_texture | (levels > 1 ? caps_complex | caps_mip_map : 0));
    for (int i = 0; i < 4; ++i)
        out.u32(0);
    return out.bytes;
}

} // namespace

std::string dds_rgba(uint32_t width, uint32_t height, const std::vector<std::string>& levels)
{
    // The masks put red in the lowest byte, so texels lie in memory as R, G, B, A. A row of level
    // 0 is width * 4 bytes.
    std::string file = dds_header(width, height, static_cast<uint32_t>(levels.size()), width * 4,
                                  {32, 0x40 | 0x1, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000});
    for (const std::string& level : levels)
        file += level;
    return file;
}

std::string dds_luminance(uint32_t width, uint32_t height, const std::string& pixels)
{
    return dds_header(width, height, 1, width, {32, 0x20000, 0, 8, 0xFF, 0, 0, 0}) + pixels;
}

std::string dds_dxt1(uint32_t width, uint32_t height, const std::string& blocks)
{
    // The first character goes in the lowest byte, so the code reads "DXT1" in the file. For
    // compressed data the pitch field holds the size of the level: 32 for an 8 x 8 image of four
    // blocks.
    const uint32_t dxt1 = 'D' | 'X' << 8 | 'T' << 16 | '1' << 24;
    return dds_header(width, height, 1, static_cast<uint32_t>(blocks.size()), {32, 0x4, dxt1, 0, 0, 0, 0, 0}) +
           blocks;
}

mesh_spec geo_sphere()
{
    mesh_spec mesh;
    mesh.id = "v002STMB";
    // The fill function writes through bare pointers, so both arrays must have their full size
    // first, and the bounds can be fitted only afterwards.
    mesh.static_vertices.resize(basic_meshes::geo_sphere_vertices);
    mesh.indices.resize(3 * basic_meshes::geo_sphere_triangles);
    basic_meshes::fill_geo_sphere(mesh.static_vertices.data(), mesh.indices.data());
    fit_bounds(mesh);
    return mesh;
}

mesh_spec textured_cube()
{
    mesh_spec mesh;
    mesh.id = "v002STMB";
    mesh.static_vertices.resize(basic_meshes::cube_vertices);
    mesh.indices.resize(3 * basic_meshes::cube_triangles);
    basic_meshes::fill_cube(mesh.static_vertices.data(), mesh.indices.data());
    fit_bounds(mesh);
    return mesh;
}

mesh_spec banner()
{
    mesh_spec mesh;
    mesh.id = "v003ANMB";
    // Pole from z 0 to 40 at the origin, cloth from x 0 to 20 near its top.
    const float pole[4][3] = {{-1, 0, 0}, {1, 0, 0}, {-1, 0, 40}, {1, 0, 40}};
    const float cloth[4][3] = {{1, 0, 26}, {21, 0, 26}, {1, 0, 40}, {21, 0, 40}};
    auto add = [&](const float (&corners)[4][3], uint8_t bone) {
        // Taken before the corners are added, so that the indices below point at this quad's own
        // vertices.
        const uint16_t first = static_cast<uint16_t>(mesh.animated_vertices.size());
        for (int i = 0; i < 4; ++i) {
            GMesh::GAnimatedVertex v{};
            std::memcpy(v.position, corners[i], sizeof v.position);
            v.normal[1] = -1;
            // Bit 0 of the corner number picks the x end and bit 1 the z end. v runs downwards:
            // corner 1, at the bottom, gets (1, 1) and corner 2, at the top, gets (0, 0).
            v.uv[0] = static_cast<float>(i & 1);
            v.uv[1] = static_cast<float>(1 - i / 2);
            // The stored id is three times the bone number, so the cloth's bone 1 is written as 3.
            // The full weight of 255 leaves the other bones, zeroed above, without influence.
            v.bone_ids[0] = static_cast<uint8_t>(3 * bone);
            v.bone_weights[0] = 255;
            mesh.animated_vertices.push_back(v);
        }
        for (int i : {0, 2, 1, 1, 2, 3})
            mesh.indices.push_back(static_cast<uint16_t>(first + i));
    };
    add(pole, 0);
    add(cloth, 1);
    mesh.chunks = mesh_bone_names_chunk({{0, "pole"}, {1, "cloth"}});
    return mesh;
}

animation_spec banner_wave(uint32_t frames)
{
    animation_spec animation;
    animation.frames = frames;
    // An eighth of a second per frame: 8 frames last 1 second.
    animation.duration = 0.25f * static_cast<float>(frames) / 2;
    // Fixed numbers that follow the corners in banner(): the cloth reaches 21 from the pole,
    // allowed for on both sides in y. Change them together.
    const float minimum[3] = {-1, -21, 0}, maximum[3] = {21, 21, 40};
    std::memcpy(animation.box_minimum, minimum, sizeof minimum);
    std::memcpy(animation.box_maximum, maximum, sizeof maximum);
    animation.radius = 30;
    animation.horizontal_radius = 21;
    std::vector<transform> mesh_bones, effect_bones;
    for (uint32_t f = 0; f < frames; ++f) {
        // The cloth swings about the pole.
        const float angle = 0.4f * std::sin(6.2831853f * static_cast<float>(f) / static_cast<float>(frames));
        mesh_bones.push_back(identity_transform);
        // A turn about z, stored with half the angle. In frame 2 of 8 the sine is 1, so the angle
        // is 0.4 and the quaternion about (0, 0, 0.199, 0.980). The pole must be pushed before the
        // cloth to match the bone order.
        mesh_bones.push_back({0, 0, std::sin(angle / 2), std::cos(angle / 2), 0, 0, 0});
        effect_bones.push_back({0, 0, 0, 1, 0, 0, 40});
    }
    // The bone counts given here, two and one, must match the number of transforms pushed per
    // frame above.
    animation.chunks = mesh_transforms_chunk({0, 1}, mesh_bones) + effect_transforms_chunk(1, effect_bones) +
                       bone_names_chunk("meshbnms", {{1, "pole"}, {2, "cloth"}}) +
                       bone_names_chunk("efctbnms", {{1, "tip"}}) +
                       events_chunk({{1, 0.0f}, {2, animation.duration / 2}});
    return animation;
}

} // namespace assets
