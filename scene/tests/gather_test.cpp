// The frame's gathers on a generated scene of thousands of twins: the main
// view gives exactly the twins that pass their own test against the whole
// frustum (the hierarchy of cell, list and twin loses and adds nothing), the
// reflection and the shadow casters likewise against their volumes; each
// cell ticks once a frame however many gathers visit it; terrain entries,
// water, fog, particles under water, texts and the fitted depth range.
#include "scene/batch_tables.h"
#include "scene/camera.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"
#include "scene/tests/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <vector>

namespace {
// The zero is set at compile time, so allocations made by static initialisers before main already
// find a valid counter.
std::atomic<uint64_t> allocations{0};
}

// Counts the program's heap allocations, for the frame that must make none.
void* operator new(std::size_t size)
{
    // Just the total matters, so relaxed order is enough. The default array and nothrow forms call
    // this operator, so they are counted too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size 0, which would look like a failure here, so at least one
    // byte is asked for.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both delete forms have to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

// A deterministic sequence in [0, 1).
struct Sequence {
    // The fixed seed gives each run the same scene, so a failure can be repeated.
    uint32_t state = 12345;
    float Next()
    {
        // Unsigned overflow wraps by definition, which the sequence relies on.
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits. The 24 that are left fit a float exactly, so the largest result is
        // 16777215 / 16777216 and never rounds up to 1; a position scaled from it stays inside the
        // map.
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// Counts the frames' interpolations of one twin.
class CountingMovement final : public GFXMapObjectMovement {
public:
    void Interpolate(float, const float[3], float[3][4], float&) const override { ++calls; }
    // Grows the bounds by the twin's box at its present place, read from the last matrix column,
    // so that a gather that culls by these bounds can still reach the twin.
    void ExtendBounds(GFXListBounds& bounds, const float world[3][4], const float[3], const float lo[3],
                      const float hi[3]) const override
    {
        const float position[3] = {world[0][3], world[1][3], world[2][3]};
        bounds.GrowBox(world, position, lo, hi);
    }
    // Mutable because Interpolate is const.
    mutable int calls = 0;
};

struct Block {
    float VisualSize = 30.0f;
};

// A map of 16 x 16 cells with a lake over the cells of columns 4 to 7 (water
// height 40 over terrain 0 .. 30) and hills elsewhere (terrain 0 .. 200).
struct GeneratedScene {
    static constexpr int32_t across = 16;
    // Declared before scene, which is given a pointer to it, so it is destroyed after the scene.
    // The twins come last and go first, while their cells and meshes still exist.
    std::vector<GFXWaterRecord> water;
    std::unique_ptr<GFXMapScene> scene;
    GMesh meshes[4];          // one per shape kind, static
    GMesh animated_meshes[4]; // the same, animated
    std::vector<std::unique_ptr<GFXModeledObject>> twins;

    explicit GeneratedScene(int count)
    {
        // Sixteen steps per cell and one closing vertex: 16 * 16 + 1 = 257 a side.
        const int32_t vertices = across * 16 + 1;
        water.resize(static_cast<size_t>(vertices) * vertices);
        // Vertex columns 64 to 128, both ends included, cover cells 4 to 7 with both outer edges.
        for (int32_t r = 0; r < vertices; ++r)
            for (int32_t c = 0; c < vertices; ++c)
                if (c >= 4 * 16 && c <= 8 * 16)
                    water[static_cast<size_t>(r) * vertices + c].Height = 40;
        GFXSceneShape shape;
        shape.cells_across = shape.cells_down = across;
        shape.water = &water;
        scene = std::make_unique<GFXMapScene>(shape);
        for (int32_t i = 0; i < scene->CellCount(); ++i) {
            GFXMapSector& cell = scene->CellByIndex(i);
            const bool lake = cell.column >= 4 && cell.column < 8;
            cell.TerrainMin = 0;
            cell.TerrainMax = lake ? 30 : 200;
            if (lake) {
                // Column 5 alone also gets 0x2, the mark of a cell wholly under water, which the
                // terrain check of the first test treats separately.
                cell.WaterFlags = 0x1 | (cell.column == 5 ? 0x2 : 0);
                cell.WaterHeight = 40;
                const float x0 = static_cast<float>(cell.column) * 512, y0 = static_cast<float>(cell.row) * 512;
                // The surface is flat, so the box has no height: both corners are at 40.
                const float lo[3] = {x0, y0, 40}, hi[3] = {x0 + 512, y0 + 512, 40};
                std::copy(lo, lo + 3, cell.WaterBoxMin);
                std::copy(hi, hi + 3, cell.WaterBoxMax);
            }
        }
        for (int kind = 0; kind < 4; ++kind) {
            for (GMesh* m : {&meshes[kind], &animated_meshes[kind]}) {
                scene_test::ShapeMesh(*m, 12, m == &animated_meshes[kind]);
                m->bounds.minimum[2] = 0;
                m->bounds.maximum[2] = 40;
                m->bounds.centre[2] = 20;
                // Distance from the centre to a corner of a box 12 to each side and 20 up and
                // down: sqrt(144 + 144 + 400), about 26.2. A smaller sphere could reject a twin
                // whose corner is in view.
                m->bounds.radius = std::sqrt(12.0f * 12 * 2 + 20 * 20);
                m->bounds.horizontal_radius = 10;
                m->bounds.kind = static_cast<uint32_t>(kind);
                if (m->animated)
                    m->animated_bounds[render_resources().default_animation->id] = m->bounds;
            }
        }
        Sequence random;
        // Twins are placed between ResetCellBounds and UpdateCellBounds, and tests that add
        // objects of their own repeat that order, so that the cell bounds are up to date before a
        // gather culls by them.
        scene->ResetCellBounds();
        for (int i = 0; i < count; ++i) {
            // The remainder picks the class: 0 plain, 1 masked, 2 animated, 3 animated and masked.
            const int list = i % 4;
            const bool animated = list >= 2, masked = list % 2 == 1;
            std::unique_ptr<GFXModeledObject> t;
            if (animated && masked)
                t = std::make_unique<GFXModeledObject_Ani_Mask>(static_cast<uint32_t>(i + 1), nullptr, 0);
            else if (animated)
                t = std::make_unique<GFXModeledObject_Ani>(static_cast<uint32_t>(i + 1), nullptr, 0);
            else if (masked)
                t = std::make_unique<GFXModeledObject_Mask>(static_cast<uint32_t>(i + 1), nullptr, 0);
            else
                t = std::make_unique<GFXModeledObject>(static_cast<uint32_t>(i + 1), nullptr, 0);
            // The shape changes after each run of four, so 16 twins in a row pair every class with
            // every shape: number 6 is animated with shape 1.
            const int kind = (i / 4) % 4;
            t->SetMesh(animated ? &animated_meshes[kind] : &meshes[kind]);
            const float x = random.Next() * across * 512, y = random.Next() * across * 512;
            // Bases from 0 to 60 under boxes 40 high put twins over the lake either across its
            // surface at 40 or above it.
            const float z = random.Next() * 60.0f;
            const float yaw = random.Next() * 6.2831853f;
            const float m[3][4] = {{std::cos(yaw), -std::sin(yaw), 0, x}, {std::sin(yaw), std::cos(yaw), 0, y},
                                   {0, 0, 1, z}};
            std::copy(&m[0][0], &m[0][0] + 12, &t->world[0][0]);
            // The divisors 7, 11, 13, 5 and 9 share no factor with each other or with the 16 pairs
            // of class and shape, so the exclusions spread over all pairs and also meet each other
            // in some twins.
            t->drawDistance = i % 7 == 0 ? 900.0f : 100000.0f;
            if (i % 11 == 0)
                t->flags |= GFXMapObjectBase::Hidden;
            if (i % 13 == 0)
                t->alpha = 0.0f;
            if (i % 5 == 0)
                t->flags |= GFXMapObjectBase::NoShadow;
            if (i % 9 == 0)
                t->flags |= GFXMapObjectBase::NoReflection;
            t->PlaceInSector(scene.get(), x, y);
            // Owning pointers keep each twin at a fixed address while the vector grows, which the
            // cells' lists need because they link to the twins.
            twins.push_back(std::move(t));
        }
        scene->UpdateCellBounds();
        scene->view.farPlane = 3000;
        scene->shadow_light.SetFromMap(0.5f, 0.0f, 30.0f, 50.0f);
    }
};

// The default-like view: 1000 above a target over the lake, pitch about 36.
void PlaceCamera(GFXCamera& camera, float x, float y, float angle_degrees, float pitch_degrees, float hover)
{
    const float a = angle_degrees * 0.017453292f, p = pitch_degrees * 0.017453292f;
    // The view points down and against the angle's direction. hover is the distance to the target
    // along this line, not the height: pitch 36 and hover 1000 put the eye about 588 up and 809 to
    // the side.
    const float f[3] = {-std::cos(a) * std::cos(p), -std::sin(a) * std::cos(p), -std::sin(p)};
    std::copy(f, f + 3, camera.forward);
    camera.eye[0] = x - hover * f[0];
    camera.eye[1] = y - hover * f[1];
    camera.eye[2] = 0 - hover * f[2];
    camera.nearPlane = 8;
    camera.farPlane = 3000;
    camera.fieldOfView = 60;
    // Comes last, because the camera's derived state has to follow from the fields set above.
    camera.Update(1024, 768);
}

// Flattens groups and lists into a set, so comparisons are about membership; order, grouping and
// repeats do not show.
std::set<const GFXModeledObject*> Twins(const GFXORMBatchTable& table)
{
    std::set<const GFXModeledObject*> out;
    for (const auto& group : table.groups)
        for (const auto& list : group)
            for (const GFXORMBatchEntry& e : list)
                out.insert(e.twin);
    return out;
}

TEST(Gather, TheHierarchyGivesExactlyTheTwinsThatPassTheirOwnTests)
{
    GeneratedScene generated(6000);
    GFXMapScene& scene = *generated.scene;
    struct View {
        const char* name;
        float x, y, angle, pitch, hover;
    };
    const View views[] = {
        {"over the lake", 3000, 4000, 90, 36, 1000},
        {"low along the lake", 2500, 500, 60, 15, 600},
        {"steep over the hills", 6000, 6000, 200, 70, 1500},
    };
    GFXFrameSettings settings;
    // The three views share these lists, so a gather has to clear what the view before left in
    // them.
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    for (const View& v : views) {
        PlaceCamera(scene.camera, v.x, v.y, v.angle, v.pitch, v.hover);
        // CollectVisible refits the camera's depth range, so the expected sets are worked out from
        // a copy taken before it.
        const GFXCamera before = scene.camera;
        scene.CollectVisible(0.5f, settings, visible, batches);

        std::set<const GFXModeledObject*> above, below, reflected, casters;
        for (auto& t : generated.twins) {
            if (!(t->alpha > 0.0f) || (t->flags & GFXMapObjectBase::Hidden))
                continue;
            bool a = false, b = false;
            // Both results can be true, for a twin that crosses the surface, so each is checked on
            // its own.
            if (t->TestMainView(before, false, scene, a, b)) {
                if (a)
                    above.insert(t.get());
                if (b)
                    below.insert(t.get());
            }
            if (!(t->flags & GFXMapObjectBase::NoReflection) && !visible.reflection.volumes.empty() &&
                t->TestReflection(before.eye, visible.reflection))
                reflected.insert(t.get());
            // Does not depend on the main view's result, since a twin out of view can still throw
            // a shadow into it.
            if (!(t->flags & GFXMapObjectBase::NoShadow) && t->TestShadowCaster(before.eye, scene.shadow_light))
                casters.insert(t.get());
        }
        // Two empty sets would compare equal, so a minimum size makes sure that the comparisons
        // mean something.
        EXPECT_GT(above.size(), 20u) << v.name;
        EXPECT_GT(casters.size(), 20u) << v.name;
        EXPECT_EQ(Twins(batches.aboveWater), above) << v.name;
        EXPECT_EQ(Twins(batches.belowWater), below) << v.name;
        EXPECT_EQ(Twins(batches.reflection), reflected) << v.name;
        EXPECT_EQ(reflected.empty(), visible.waterCells.empty()) << v.name;
        std::set<const GFXModeledObject*> gathered_casters;
        for (const auto* list : {&batches.staticShadowCasters, &batches.animatedShadowCasters})
            for (const GFXORMBatchEntry& e : *list)
                gathered_casters.insert(e.twin);
        EXPECT_EQ(gathered_casters, casters) << v.name;

        // Terrain: every cell whose terrain box passes is in the main or the
        // below-water list, in index order.
        std::vector<int32_t> terrain;
        for (int32_t i = 0; i < scene.CellCount(); ++i) {
            const GFXMapSector& cell = scene.CellByIndex(i);
            const float lo[3] = {cell.column * 512.0f, cell.row * 512.0f, static_cast<float>(cell.TerrainMin)};
            const float hi[3] = {lo[0] + 512, lo[1] + 512, static_cast<float>(cell.TerrainMax)};
            const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
            // Half the box's diagonal: for a hill cell 200 high, sqrt(524288 + 40000) / 2, about
            // 375.6.
            const float r = std::sqrt(512.0f * 512 * 2 + (hi[2] - lo[2]) * (hi[2] - lo[2])) / 2;
            if (before.TestBox(cell.boxMin, cell.boxMax, cell.sphere, cell.sphere[3]) &&
                before.TestBoxAndSphere(lo, hi, centre, r))
                terrain.push_back(i);
        }
        std::vector<int32_t> listed;
        for (const auto& e : visible.mainCells)
            listed.push_back(e.cell);
        // Lake cells without 0x2 are in both lists and were already taken from mainCells; adding
        // them again would repeat them in listed and break the comparison.
        for (const auto& e : visible.belowWaterCells)
            if (scene.CellByIndex(e.cell).WaterFlags & 0x2)
                listed.push_back(e.cell); // under water whole: below-water list only
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, terrain) << v.name;
        EXPECT_EQ(visible.waterCells.size(), visible.belowWaterCells.size()) << v.name;
        EXPECT_TRUE(std::is_sorted(visible.shadowCells.begin(), visible.shadowCells.end())) << v.name;
        EXPECT_EQ(scene.water_visible, !visible.waterCells.empty()) << v.name;

        // The depth range follows the visible cells.
        EXPECT_GE(scene.camera.nearPlane, 64.0f) << v.name;
        EXPECT_LE(scene.camera.farPlane, scene.view.farPlane) << v.name;
    }
}

TEST(Gather, AFrameAllocatesNothingOnceItsListsHaveGrown)
{
    GeneratedScene generated(3000);
    GFXMapScene& scene = *generated.scene;
    GFXLightObject light(1, nullptr, 0);
    light.position[0] = 3000;
    light.position[1] = 3500;
    light.range = 400;
    light.strength = 10;
    // The light joins late, so the bounds are built up again: reset, every twin, the light, then
    // the update.
    scene.ResetCellBounds();
    for (auto& t : generated.twins)
        t->PlaceInSector(&scene, t->world[0][3], t->world[1][3]);
    light.PlaceInSector(&scene, 3000, 3500);
    scene.UpdateCellBounds();
    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    // Warm-up frames let the lists reach their capacity. The camera is placed anew each time
    // because the gather changes its planes, and the measured frame has to need the same lengths.
    for (int frame = 0; frame < 3; ++frame) {
        PlaceCamera(scene.camera, 3000, 4000, 90, 36, 1000);
        scene.CollectVisible(0.5f, settings, visible, batches);
    }
    ASSERT_GT(batches.aboveWater.ModelCount(), 0u);
    // Just the camera and the gather run between the two reads, so allocations made by the
    // assertions are not counted.
    const uint64_t before = allocations.load();
    PlaceCamera(scene.camera, 3000, 4000, 90, 36, 1000);
    scene.CollectVisible(0.75f, settings, visible, batches);
    EXPECT_EQ(allocations.load() - before, 0u);
}

TEST(Gather, ACellTicksOnceAFrameHoweverManyGathersVisitIt)
{
    GeneratedScene generated(0);
    GFXMapScene& scene = *generated.scene;
    scene.ResetCellBounds();
    GMesh& mesh = generated.meshes[1];
    // Declared after generated, so it is destroyed before the scene whose cell links to it.
    GFXModeledObject twin(1, nullptr, 100000);
    twin.SetMesh(&mesh);
    // A base of 60 is above the water at 40, so the main view and the reflection can both take the
    // twin.
    scene_test::Stand(twin.world, 2800, 3000, 60); // in a lake cell in front of the camera
    auto movement = std::make_shared<CountingMovement>();
    twin.movement = movement;
    twin.PlaceInSector(&scene, 2800, 3000);
    scene.UpdateCellBounds();
    PlaceCamera(scene.camera, 2800, 3300, 90, 36, 800);
    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    scene.CollectVisible(0.25f, settings, visible, batches);
    ASSERT_EQ(Twins(batches.aboveWater).count(&twin), 1u);
    EXPECT_EQ(Twins(batches.reflection).count(&twin), 1u) << "the reflection sees it too";
    EXPECT_EQ(movement->calls, 1);
    scene.CollectVisible(0.5f, settings, visible, batches);
    EXPECT_EQ(movement->calls, 2) << "one more frame, one more interpolation";
    twin.movement.reset();
}

TEST(Gather, NothingVisibleGivesTheWidestDepthRangeAndEmptyLists)
{
    GeneratedScene generated(100);
    GFXMapScene& scene = *generated.scene;
    // Looking up and away from the map.
    scene.camera.eye[0] = -5000;
    scene.camera.eye[1] = -5000;
    scene.camera.eye[2] = 100;
    // Level, of unit length (0.36 + 0.64 = 1), and pointing to lower x and y, while the map begins
    // at 0 and lies behind the eye.
    const float away[3] = {-0.6f, -0.8f, 0.0f};
    std::copy(away, away + 3, scene.camera.forward);
    scene.camera.Update(1024, 768);
    GFXFrameSettings settings;
    settings.zoomedOutFarPlane = 2000;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    scene.CollectVisible(0.0f, settings, visible, batches);
    EXPECT_TRUE(visible.mainCells.empty());
    EXPECT_EQ(batches.aboveWater.ModelCount(), 0u);
    // No visible cell means no distances to fit, so the near plane takes its floor of 64 and the
    // far plane min(3000, 2000).
    EXPECT_EQ(scene.camera.nearPlane, 64.0f);
    EXPECT_EQ(scene.camera.farPlane, 2000.0f) << "the smaller of the view's 3000 and the setting";
    EXPECT_FALSE(scene.water_visible);
}

TEST(Gather, WaterFogLightsParticlesAndTexts)
{
    GeneratedScene generated(0);
    GFXMapScene& scene = *generated.scene;
    // Has to be on before the gather for the fog lists checked below to fill.
    scene.fog_of_war_shown = true;
    scene.ResetCellBounds();
    // A light beside the twin; an emitter under the lake and one above it; texts.
    GFXLightObject light(1, nullptr, 0);
    light.position[0] = 2820;
    light.position[1] = 3000;
    light.position[2] = 60;
    light.range = 300;
    light.strength = 10;
    light.PlaceInSector(&scene, 2820, 3000);
    GFXModeledObject twin(2, nullptr, 100000);
    twin.SetMesh(&generated.meshes[0]);
    scene_test::Stand(twin.world, 2800, 3000, 10); // 10 .. 50 spans the water surface at 40
    twin.PlaceInSector(&scene, 2800, 3000);
    GFXParticleEffectOf<Block> drowned(3, nullptr, 100000), surfacing(4, nullptr, 100000);
    scene_test::Stand(drowned.world, 2700, 3000, -20);  // -20 + 30 = 10 < 40: under water
    scene_test::Stand(surfacing.world, 2700, 3000, 20); // 20 + 30 = 50 > 40
    drowned.PlaceInSector(&scene, 2700, 3000);
    surfacing.PlaceInSector(&scene, 2700, 3000);
    GFXTextObject label(5, nullptr, 100000), sunk(6, nullptr, 100000);
    label.position[0] = sunk.position[0] = 2750;
    label.position[1] = sunk.position[1] = 3000;
    label.position[2] = 60;
    sunk.position[2] = 20;
    label.PlaceInSector(&scene, 2750, 3000);
    sunk.PlaceInSector(&scene, 2750, 3000);
    scene.UpdateCellBounds();
    PlaceCamera(scene.camera, 2800, 3300, 90, 36, 800);

    GFXFrameSettings settings;
    GFXVisibleSet visible;
    GFXORMFrameBatches batches;
    scene.CollectVisible(0.0f, settings, visible, batches);
    EXPECT_EQ(Twins(batches.aboveWater).count(&twin), 1u);
    EXPECT_EQ(Twins(batches.belowWater).count(&twin), 1u);
    EXPECT_EQ(batches.staticFogOfWar.size(), 1u);
    ASSERT_EQ(twin.lightCount, 1);
    // The light is 20 beside the twin and 60 - 10 = 50 above its position; the middle of its box
    // does not count. That gives 10 / 2900, about 0.0034.
    EXPECT_FLOAT_EQ(twin.lights[0].weight, 10.0f / (20 * 20 + 50 * 50)) << "strength over the squared distance";
    // The whole list is compared, so the drowned effect has to be absent, and likewise the sunk
    // text below.
    EXPECT_EQ(batches.aboveWater.particles, (std::vector<GFXParticleEffectBase*>{&surfacing}));
    EXPECT_EQ(batches.aboveWater.texts, (std::vector<GFXTextObject*>{&label}));
    const int32_t cell = scene.CellAt(2800, 3000)->index;
    EXPECT_TRUE(std::count(visible.waterCells.begin(), visible.waterCells.end(), cell));
    EXPECT_TRUE(std::count(visible.fogCells.begin(), visible.fogCells.end(), cell));
    bool lit = false;
    // Stays false if the cell is missing from the list; the range of 300 identifies the light
    // placed above.
    for (const auto& e : visible.belowWaterCells)
        if (e.cell == cell)
            lit = e.lightCount == 1 && e.lights[0].range == 300;
    EXPECT_TRUE(lit) << "the terrain entry carries the light";

    // Without point lights nothing is lit; without reflections nothing is reflected.
    settings.pointLights = false;
    settings.localReflections = false;
    // The same twin and lists are used again, so the light count of the frame before has to be
    // reset to 0, not just left unwritten.
    scene.CollectVisible(0.0f, settings, visible, batches);
    EXPECT_EQ(twin.lightCount, 0);
    EXPECT_EQ(batches.reflection.ModelCount(), 0u);
    EXPECT_TRUE(visible.reflectionCells.empty());
    EXPECT_TRUE(scene.water_visible) << "the water is still seen";
}

} // namespace
