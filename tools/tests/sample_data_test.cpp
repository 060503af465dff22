// The resources of data/ load without errors and hold what they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "render/font_manager.h"
#include "render/resource_manager.h"
#include "render/tests/fake_gpu.h"
#include "render/tests/log_tail.h"
#include "testsupport/temp_dir.h"
#include "platform/cursor_file.h"
#include "tools/arrow_model.h"
#include "tools/asset_writer.h"
#include "tools/battle_models.h"
#include "tools/cursor_painter.h"
#include "tools/minimap_textures.h"
#include "tools/sky_assets.h"
#include "tools/water_texture.h"
#include "util/dds.h"

namespace {

// Runs a test from inside the data folder, so that the managers find resources by their relative
// names, and collects what is logged meanwhile. Tests that merely compare file bytes do without
// it.
class SampleData : public ::testing::Test {
protected:
    testsupport::scoped_cwd cwd{BRX_DATA_DIR};
    log_tail log;
};

TEST_F(SampleData, TheRallyFlagMeshIsTheUnitGeoSphere)
{
    MeshManager meshes;
    GMesh* flag = meshes.Get("GeoSphere");
    ASSERT_NE(flag, nullptr);
    ASSERT_TRUE(flag->is_loaded());
    // There is one vertex more than the surface uses: the centre, which no triangle refers to.
    EXPECT_EQ(flag->vertex_count, 27u);
    ASSERT_EQ(flag->triangle_count, 48u);
    std::set<uint16_t> used;
    for (uint32_t i = 0; i < flag->indices.size(); ++i) {
        const float* p = flag->static_vertices[flag->indices[i]].position;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-6);
        used.insert(flag->indices[i]);
    }
    // These numbers fit a closed surface: 48 triangles share 72 edges, and 26 - 72 + 48 = 2.
    EXPECT_EQ(used.size(), 26u) << "every surface vertex, not the centre";
    // Outward winding: (b - a) x (c - a) points away from the centre.
    for (uint32_t t = 0; t < flag->triangle_count; ++t) {
        const float* a = flag->static_vertices[flag->indices[3 * t]].position;
        const float* b = flag->static_vertices[flag->indices[3 * t + 1]].position;
        const float* c = flag->static_vertices[flag->indices[3 * t + 2]].position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The corner itself serves as the outward direction, which works because the sphere is
        // centred on the origin. A triangle without area would give 0 and fail as well.
        EXPECT_GT(n[0] * a[0] + n[1] * a[1] + n[2] * a[2], 0) << "triangle " << t;
    }
    meshes.Release(flag);
    // Stricter than the tests that search for "Load Error": here nothing at all may be logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SampleData, ModelsAnimationAndTexturesLoad)
{
    MeshManager meshes;
    AnimationManager animations;
    TextureManager textures;
    GMesh* cube = meshes.Get("Models/Cube");
    // The file is Models/Banner.vym; asking for it in lower case shows that the lookup does not
    // depend on case.
    GMesh* banner = meshes.Get("models/banner");
    GAnimation* wave = animations.Get("Models/BannerWave");
    ASSERT_TRUE(cube && banner && wave);
    EXPECT_TRUE(cube->is_loaded() && banner->is_loaded() && wave->is_loaded());
    EXPECT_TRUE(banner->animated);
    EXPECT_EQ(wave->FindBone("cloth"), 2);
    // A name that is not among the bones gives -1, not an error.
    EXPECT_EQ(wave->FindBone("tip"), -1);
    EXPECT_EQ(wave->CountEvents(2, 0, wave->duration), 1u);
    EXPECT_EQ(banner->GetAnimatedBounds(*wave).maximum[2], 40.0f);
    // The arrow lies along its flight (+x), centred on the flight point, its
    // tip forward: long and thin, so that it flies point first.
    GMesh* arrow = meshes.Get("Models/Arrow");
    ASSERT_TRUE(arrow && arrow->is_loaded());
    const GBoundsRecord& a = arrow->GetBounds();
    // Both ends are compared exactly with half the length, so the arrow has the promised length
    // and its middle is at 0.
    EXPECT_EQ(a.maximum[0], assets::arrow_length / 2);
    EXPECT_EQ(a.minimum[0], -assets::arrow_length / 2);
    EXPECT_LT(a.maximum[1] - a.minimum[1], assets::arrow_length / 3);
    EXPECT_LT(a.maximum[2] - a.minimum[2], assets::arrow_length / 3);

    // A full mip chain halves the side down to 1: side 8 gives 8, 4, 2, 1, so 4 levels, and side
    // 64 gives 7. Glass and Stone carry their top level alone.
    const struct {
        const char* name;
        int width;
        size_t levels;
        bool transparency;
    } cases[] = {{"Textures/Checker", 8, 4, false}, {"Textures/Glass", 4, 1, true},   {"Textures/Stone", 8, 1, false},
                 {"Textures/Footman", 64, 7, false}, {"Textures/Archer", 64, 7, false}, {"Textures/Wood", 64, 7, false}};
    for (const auto& c : cases) {
        GTexture* t = textures.Get(c.name);
        ASSERT_NE(t, nullptr) << c.name;
        ASSERT_TRUE(t->is_loaded()) << c.name;
        EXPECT_EQ(t->GetWidth(), c.width) << c.name;
        EXPECT_EQ(t->contents->images.size(), c.levels) << c.name;
        EXPECT_EQ(t->transparency, c.transparency) << c.name;
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Load Error"), std::string::npos) << line;
}

// The battle's units stand 16 high on the ground, their bodies within the
// collision radius 6, skinned to the two bones the swing animation moves.
TEST_F(SampleData, TheBattleUnitsFitTheirTemplates)
{
    MeshManager meshes;
    AnimationManager animations;
    GAnimation* swing = animations.Get("Models/BannerWave");
    ASSERT_TRUE(swing && swing->is_loaded());
    for (const char* name : {"Models/Footman", "Models/Archer"}) {
        SCOPED_TRACE(name);
        GMesh* unit = meshes.Get(name);
        ASSERT_TRUE(unit && unit->is_loaded());
        ASSERT_TRUE(unit->animated);
        // Heights start beyond any real value so that the first vertex replaces them. body is the
        // farthest distance from the upright axis among the vertices of bone 0, and reach the same
        // among those of other bones, so the weapon arm does not count against the collision
        // radius.
        float low = 1e9f, high = -1e9f, body = 0, reach = 0;
        for (uint32_t i = 0; i < unit->vertex_count; ++i) {
            const GMesh::GAnimatedVertex& v = unit->animated_vertices[i];
            low = std::min(low, v.position[2]);
            high = std::max(high, v.position[2]);
            const float r = std::hypot(v.position[0], v.position[1]);
            // The stored id is three times the bone's number: id 3 means bone 1. It must be a
            // multiple of 3, and the bone must exist in the swing animation, or the unit could not
            // be posed by it.
            ASSERT_EQ(v.bone_ids[0] % 3, 0);
            ASSERT_LT(v.bone_ids[0] / 3u, swing->mesh_bone_count);
            // 255 is full weight, so a vertex follows its first bone alone and the parts move
            // rigidly.
            EXPECT_EQ(v.bone_weights[0], 255);
            (v.bone_ids[0] == 0 ? body : reach) = std::max(v.bone_ids[0] == 0 ? body : reach, r);
        }
        EXPECT_EQ(low, 0.0f);
        EXPECT_EQ(high, 16.0f);
        EXPECT_LE(body, 6.0f);
        EXPECT_GT(reach, 4.0f) << "the weapon arm holds something out";
        meshes.Release(unit);
    }
    EXPECT_TRUE(log.lines().empty());
}

// Looking straight down, the first surface of the bridge mesh is where its
// walk mesh carries units: the deck 24 up, the ramps down to the ground at
// the ends. Every face points outwards from the solid it closes.
TEST_F(SampleData, TheBridgeDeckLiesOnItsWalkMesh)
{
    MeshManager meshes;
    GMesh* bridge = meshes.Get("Models/Bridge");
    ASSERT_TRUE(bridge && bridge->is_loaded());
    ASSERT_FALSE(bridge->animated);
    // Returns the height of the highest surface over (x, y), or -1e9 where there is none. It tries
    // every triangle as seen from above and finds the point's weights for the three corners; the
    // same weights then blend the corners' heights.
    auto top = [&](float x, float y) {
        float best = -1e9f;
        for (uint32_t t = 0; t < bridge->triangle_count; ++t) {
            const float* a = bridge->static_vertices[bridge->indices[3 * t]].position;
            const float* b = bridge->static_vertices[bridge->indices[3 * t + 1]].position;
            const float* c = bridge->static_vertices[bridge->indices[3 * t + 2]].position;
            // This is twice the signed area of the triangle seen from above. It is 0 for an
            // upright face, which covers no ground and would cause a division by zero below.
            const float d = (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
            if (d == 0)
                continue;
            const float l0 = ((b[1] - c[1]) * (x - c[0]) + (c[0] - b[0]) * (y - c[1])) / d;
            const float l1 = ((c[1] - a[1]) * (x - c[0]) + (a[0] - c[0]) * (y - c[1])) / d;
            const float l2 = 1 - l0 - l1;
            // A negative weight puts the point outside. Zero is let through, so a point on an edge
            // shared by two triangles is not lost between them.
            if (l0 < 0 || l1 < 0 || l2 < 0)
                continue;
            // Piers and undersides lie below the same point, so the highest hit is kept.
            best = std::max(best, l0 * a[2] + l1 * b[2] + l2 * c[2]);
        }
        return best;
    };
    // The first four points are on the deck, the others on the ramps at both ends. From x 208 to
    // 250 the height falls from 12 to 1.5, which is 1 in 4; a straight ramp at that slope leaves
    // the deck at 160 and meets the ground at 256.
    const struct {
        float x, y, z;
    } points[] = {{0, 0, 24},   {-150, 30, 24}, {150, -30, 24}, {20, 10, 24},
                  {208, 0, 12}, {-208, 20, 12}, {250, -30, 1.5f}, {-250, 0, 1.5f}};
    for (const auto& p : points)
        EXPECT_NEAR(top(p.x, p.y), p.z, 1e-4f) << p.x << ", " << p.y;
    EXPECT_EQ(top(300, 0), -1e9f) << "nothing beyond the ramps";
    // The box comes from the generator's description, not from the loaded mesh used above.
    const assets::mesh_spec spec = assets::bridge();
    EXPECT_EQ(spec.box_maximum[2] - spec.box_minimum[2], 113.0f) << "piers 80 down, rails 33 up";
    for (uint32_t t = 0; t < bridge->triangle_count; ++t) {
        const auto& va = bridge->static_vertices[bridge->indices[3 * t]];
        const float* a = va.position;
        const float* b = bridge->static_vertices[bridge->indices[3 * t + 1]].position;
        const float* c = bridge->static_vertices[bridge->indices[3 * t + 2]].position;
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The bridge is not a ball round the origin, so the position cannot tell which way is out.
        // The winding is compared with the stored normal of the triangle's first corner instead;
        // the two must point to the same side.
        EXPECT_GT(n[0] * va.normal[0] + n[1] * va.normal[1] + n[2] * va.normal[2], 0) << "triangle " << t;
    }
    meshes.Release(bridge);
    EXPECT_TRUE(log.lines().empty());
}

// Returns the bytes of a file under the data folder. A file that cannot be opened gives an empty
// string, so a comparison with real contents then fails. Binary mode keeps line ends as they are.
// The folder must be an absolute path, because the fixture's tests call this after changing the
// working directory.
std::string data_file(const std::string& name)
{
    std::ifstream in(std::string(BRX_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every frame the count names is shipped for both targets, and no more.
TEST_F(SampleData, TheIntroVideoShipsTheFramesItsCountNames)
{
    // std::stoi throws on an empty string, so a missing count file fails the test here.
    const int count = std::stoi(data_file("introvid.ws/framecount.txt"));
    ASSERT_EQ(count, 24);
    TextureManager textures;
    for (const char* folder : {"introvid.ws/introvid", "introvid.st/introvid"}) {
        // The loop goes one past the last frame: 00 to 23 must exist and 24 must not, which would
        // reveal a frame left over from a longer video.
        for (int i = 0; i <= count; ++i) {
            char number[8];
            // Two digits with a leading zero, as in the file names: frame 3 is introvid03.
            std::snprintf(number, sizeof number, "%02d", i);
            const std::string name = std::string(folder) + number;
            std::ifstream file(std::string(BRX_DATA_DIR) + "/" + name + ".dds");
            EXPECT_EQ(file.good(), i < count) << name;
            if (i == count)
                continue;
            GTexture* t = textures.Get(name);
            ASSERT_NE(t, nullptr) << name;
            EXPECT_TRUE(t->is_loaded()) << name;
            textures.Release(t);
        }
    }
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Load Error"), std::string::npos) << line;
}

// The shipped files must equal the generators' present output byte for byte. Whoever changes a
// generator, or an argument such as the 8 given to banner_wave, has to write the data files again
// along with it.
TEST(SampleFiles, AreWhatTheToolWrites)
{
    EXPECT_EQ(data_file("GeoSphere.vym"), assets::mesh_file(assets::geo_sphere()));
    EXPECT_EQ(data_file("Models/Cube.vym"), assets::mesh_file(assets::textured_cube()));
    EXPECT_EQ(data_file("Models/Banner.vym"), assets::mesh_file(assets::banner()));
    EXPECT_EQ(data_file("Models/BannerWave.vya"), assets::animation_file(assets::banner_wave(8)));
    EXPECT_EQ(data_file("Resource/Terrain/Water.dds"), assets::water_height_texture().second);
    EXPECT_EQ(data_file("Models/Arrow.vym"), assets::mesh_file(assets::arrow_model()));
    EXPECT_EQ(data_file("Models/Footman.vym"), assets::mesh_file(assets::footman()));
    EXPECT_EQ(data_file("Models/Archer.vym"), assets::mesh_file(assets::archer()));
    EXPECT_EQ(data_file("Models/Bridge.vym"), assets::mesh_file(assets::bridge()));
    EXPECT_EQ(data_file("Textures/Footman.dds"), assets::footman_texture());
    EXPECT_EQ(data_file("Textures/Archer.dds"), assets::archer_texture());
    EXPECT_EQ(data_file("Textures/Wood.dds"), assets::wood_texture());
}

// The sky's meshes and textures are shipped as the tool writes them, load,
// and have the shapes the sky pass draws: a unit dome and a plane reaching
// radius 1 and beyond, a day-long colour texture and a cloud texture that is
// partly clear.
TEST_F(SampleData, TheSkyLoadsAsTheToolWritesIt)
{
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both files; the
    // name is enough to find it.
    for (const auto& [name, bytes] : assets::sky_files())
        EXPECT_TRUE(data_file(name) == bytes) << name;
    MeshManager meshes;
    TextureManager textures;
    GMesh* dome = meshes.Get("Resource/Gaia/SkyDome/SkyColorDome");
    GMesh* plane = meshes.Get("Resource/Gaia/SkyDome/CloudPlane");
    ASSERT_TRUE(dome && plane && dome->is_loaded() && plane->is_loaded());
    EXPECT_FALSE(dome->animated || plane->animated);
    // The extremes start at the opposite ends of the range, so whatever the vertices hold replaces
    // them.
    float lowest = 1, highest = -1, farthest = 0;
    for (uint32_t i = 0; i < dome->vertex_count; ++i) {
        const float* p = dome->static_vertices[i].position;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-5f);
        lowest = std::min(lowest, p[2]);
        highest = std::max(highest, p[2]);
    }
    EXPECT_EQ(lowest, -1.0f) << "the dome closes below the horizon too";
    EXPECT_EQ(highest, 1.0f);
    for (uint32_t i = 0; i < plane->vertex_count; ++i) {
        const float* p = plane->static_vertices[i].position;
        EXPECT_EQ(p[2], 0.0f);
        farthest = std::max(farthest, std::sqrt(p[0] * p[0] + p[1] * p[1]));
    }
    // The corners of the square lie at distance 1.414, outside the radius where the clouds have
    // faded out.
    EXPECT_GT(farthest, 1.0f) << "the clouds fade out inside the plane";

    GTexture* colour = textures.Get("Resource/Gaia/SkyDome/SkyColorSetA");
    GTexture* cloud = textures.Get("Resource/Gaia/SkyDome/CloudPatternB");
    ASSERT_TRUE(colour && cloud && colour->is_loaded() && cloud->is_loaded());
    EXPECT_EQ(colour->GetWidth(), 64);
    EXPECT_FALSE(colour->transparency);
    EXPECT_TRUE(cloud->transparency);
    EXPECT_EQ(cloud->contents->images.size(), 9u) << "256 x 256 down to 1 x 1";
    // Noon (column 16) is brighter than midnight (column 48), and the
    // zenith (last row) bluer than the horizon (row 0) at noon.
    const std::string texels = assets::sky_color_texels();
    // Rows are 64 texels of 4 bytes. The cast is needed because char may be signed, and a bright
    // 200 would then read as -56.
    auto at = [&](int x, int y, int k) { return static_cast<unsigned char>(texels[(y * 64 + x) * 4 + k]); };
    // The columns follow from (hour - 6) / 24 x 64: noon gives 16 and midnight 48. The sum of red,
    // green and blue at noon must be more than three times the one at midnight.
    EXPECT_GT(at(16, 0, 0) + at(16, 0, 1) + at(16, 0, 2), 3 * (at(48, 0, 0) + at(48, 0, 1) + at(48, 0, 2)));
    // "Bluer" is tested in two parts: less red than at the horizon, and more blue than red at the
    // zenith itself.
    EXPECT_LT(at(16, 31, 0), at(16, 0, 0));
    EXPECT_GT(at(16, 31, 2), at(16, 31, 0));
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Load Error"), std::string::npos) << line;
}

// The minimap's textures and the smoke's particle are shipped as the tool
// writes them, load with
// transparency, and have their shapes: a dot opaque at its middle and clear
// at its corners, a cross through the middle but not along the edges' middles,
// a footprint framed brighter than it is filled.
TEST_F(SampleData, TheMinimapTexturesLoadAsTheToolWritesThem)
{
    for (const auto& [name, bytes] : assets::minimap_textures())
        EXPECT_TRUE(data_file(name) == bytes) << name;
    EXPECT_TRUE(data_file(assets::smoke_particle_texture().first) == assets::smoke_particle_texture().second);
    TextureManager textures;
    for (const char* name : {"Art/Interface/MiniMapDot", "Art/Interface/MiniMapX", "Art/Minimaps/frustum/1",
                             "Resource/Other/Particle/Smoke"}) {
        GTexture* t = textures.Get(name);
        ASSERT_TRUE(t && t->is_loaded()) << name;
        EXPECT_TRUE(t->transparency) << name;
        textures.Release(t);
    }
    // The side is a parameter because the three pictures differ in size: 16, 32 and 128. Alpha is
    // the last of a texel's 4 bytes.
    auto alpha = [](const std::string& texels, int side, int x, int y) {
        return static_cast<unsigned char>(texels[(y * side + x) * 4 + 3]);
    };
    const std::string dot = assets::minimap_dot_texels(), x = assets::minimap_x_texels(),
                      frustum = assets::minimap_frustum_texels();
    EXPECT_EQ(alpha(dot, 16, 8, 8), 255);
    EXPECT_EQ(alpha(dot, 16, 0, 0), 0);
    EXPECT_EQ(static_cast<unsigned char>(dot[(8 * 16 + 8) * 4]), 255) << "white, for the player's colour";
    EXPECT_EQ(alpha(x, 32, 16, 16), 255);
    // A point on the diagonal, a quarter of the way in, belongs to the cross. The next two points,
    // near the middles of the top and left edges, lie between its arms and must be clear.
    EXPECT_EQ(alpha(x, 32, 8, 8), 255);
    EXPECT_EQ(alpha(x, 32, 16, 2), 0);
    EXPECT_EQ(alpha(x, 32, 2, 16), 0);
    // The middle of the left edge is part of the frame. As alpha ends at 255, being more than
    // three times the fill limits the fill to 84 at most.
    EXPECT_GT(alpha(frustum, 128, 0, 64), 3 * alpha(frustum, 128, 64, 64));
    EXPECT_GT(alpha(frustum, 128, 64, 64), 0) << "the ground seen is tinted";
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("Load Error"), std::string::npos) << line;
}

TEST(SampleFiles, TheCursorsAreWhatThePainterWritesAndReadBack)
{
    const struct {
        const char* file;
        assets::cursor_picture picture;
    } cursors[] = {{"Art/Interface/Cursors/Arrow.cur", assets::arrow_cursor()},
                   {"Art/Interface/Cursors/Target.cur", assets::target_cursor()}};
    for (const auto& c : cursors) {
        const std::string bytes = data_file(c.file);
        // The check goes both ways: the painter's bytes are the shipped file, and reading that
        // file gives back the painter's picture and hot spot.
        EXPECT_EQ(bytes, assets::cursor_file(c.picture)) << c.file;
        platform::cursor_image image;
        std::string error;
        // Asserted, since the pixel lookup below would be out of range on an image that was not
        // filled.
        ASSERT_TRUE(platform::parse_cursor_file(bytes, image, error)) << c.file << ": " << error;
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.hot_x, c.picture.hot_x);
        EXPECT_EQ(image.hot_y, c.picture.hot_y);
        EXPECT_EQ(image.rgba, c.picture.rgba) << c.file;
        // The hot spot's texel must be opaque, so that the point which clicks is one the player
        // can see. Its alpha is at (y x 32 + x) x 4 + 3.
        EXPECT_EQ(image.rgba[(static_cast<size_t>(image.hot_y) * 32 + image.hot_x) * 4 + 3], 255)
            << "the hot spot is on the picture";
    }
}

TEST_F(SampleData, TheShippedFontsLoadWithTheirNames)
{
    // Declared before the font manager, so it is destroyed after the fonts the manager holds.
    fake_gpu gpu;
    FontManager fonts;
    for (const char* size : {"12", "16", "24"}) {
        // The path is relative and resolves because the fixture has made the data folder the
        // working directory.
        const dxfont& font = fonts.Get(std::string("Font/Sans") + size + ".dxfont");
        EXPECT_EQ(font.name, std::string("DejaVu Sans ") + size);
        EXPECT_EQ(font.name.find("Vera"), std::string::npos);
        // 0x416 is a Cyrillic letter, so a font shipped with Latin letters alone would fail here.
        EXPECT_TRUE(font.glyphs.count(0x416)) << size;
        EXPECT_GT(font.text_width("Hello"), 0) << size;
    }
}

} // namespace
