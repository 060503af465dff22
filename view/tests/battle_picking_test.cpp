// Picks in the sample battle at pixels of a 1024 x 768 viewport, with the
// default camera aimed at a creature and at the bridge: the creature under its
// pixel, the bridge's deck on level 1, the ground beside it and under the
// screen's centre on level 0, and a rectangle over the screen that selects
// one player's creatures.
#include "script/tests/lib_fixture.h"
#include "app/records/app_state.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "pathfinding/gpathmap.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "script/engine/engine_lib.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "view/picking.h"
#include "view/view_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>

namespace {

constexpr int32_t width = 1024, height = 768;

struct Battle : ::testing::Test {
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        std::filesystem::copy(std::filesystem::path(BRX_DATA_DIR), work.path(),
                              std::filesystem::copy_options::recursive);
        cwd = std::make_unique<testsupport::scoped_cwd>(work.path());
        LuaSetUp_Engine(&L);
        L.g->message_hook = &libtest::CaptureError;
        the_template_registry = &registry;
        host.main_state = &L;
        host.registry = &registry;
        host.scenes = &view_scene_factory();
        host.settings.EnableTriggerScript = true;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.settings.map.PathMapUpdatePerStepLimit = 1; // as the engine's settings have it
        host.user_folder = work.file("user");
        registry.Load(host);
        LoadScenario(host, "Scenarios/Battle.vyrscn", "", 1, 13);
        ASSERT_NE(host.running, nullptr);
    }
    void TearDown() override
    {
        delete host.running;
        host.running = the_scenario = nullptr;
        the_template_registry = nullptr;
    }
    void Steps(int n)
    {
        GScenario& s = *host.running;
        for (int step = 0; step < n; ++step) { // the frame loop's order
            s.FinishStep();
            s.RunPlayerInputs();
            s.SwapBuffers();
            s.FlushPendingDeletes();
            s.StartStep();
        }
    }
    // The drawn scene with its default view aimed at (x, y), its camera built
    // for the viewport.
    GFXViewScene& Aim(float x, float y)
    {
        auto& scene = *static_cast<GFXViewScene*>(host.running->CurrentScene());
        scene.view.target[0] = x;
        scene.view.target[1] = y;
        scene.view.target[2] = 0.0f;
        scene.view.moved = true;
        GFXListener listener;
        scene.view.UpdateCamera(scene, scene.camera, width, height, listener);
        return scene;
    }
    // The pixel of a world point.
    static void Pixel(const GFXCamera& camera, const float p[3], int32_t& px, int32_t& py)
    {
        float clip[4];
        for (int i = 0; i < 4; ++i)
            clip[i] = camera.viewProjection[i][0] * p[0] + camera.viewProjection[i][1] * p[1] +
                      camera.viewProjection[i][2] * p[2] + camera.viewProjection[i][3];
        px = static_cast<int32_t>(std::lround((clip[0] / clip[3] + 1.0f) * 0.5f * width));
        py = static_cast<int32_t>(std::lround((1.0f - clip[1] / clip[3]) * 0.5f * height));
    }

    testsupport::temp_dir work;
    std::unique_ptr<testsupport::scoped_cwd> cwd;
    LuaState L;
    GTemplateRegistry registry;
    struct Host : bindtest::BindingHost {
        void SetRunningScenario(GScenario* scenario) override { running = the_scenario = scenario; }
        GScenario* running = nullptr;
    } host;
};

// The selectable creature of the lowest id in the scene.
GFXModeledObject* FirstCreature(GFXMapScene& scene)
{
    GFXModeledObject* first = nullptr;
    for (int32_t i = 0; i < scene.CellCount(); ++i)
        for (GFXListKind kind : gfx_model_lists)
            for (GFXMapObjectBase* t = scene.CellByIndex(i).List(kind).head; t; t = t->next) {
                const uint32_t wanted = GFXMapObjectBase::Creature | GFXMapObjectBase::Selectable;
                if ((t->flags & wanted) == wanted && !(t->flags & GFXMapObjectBase::Hidden) &&
                    (!first || t->id < first->id))
                    first = static_cast<GFXModeledObject*>(t);
            }
    return first;
}

TEST_F(Battle, CreaturesTheBridgeDeckAndTheGround)
{
    Steps(12);
    GFXMapScene& drawn = *host.running->CurrentScene();
    GFXModeledObject* creature = FirstCreature(drawn);
    ASSERT_NE(creature, nullptr) << "the armies are deployed";
    const float at[3] = {creature->world[0][3], creature->world[1][3], creature->world[2][3]};

    {
        SCOPED_TRACE("a creature");
        GFXViewScene& scene = Aim(at[0], at[1]);
        const GFXPickViewport viewport(scene, width, height);
        int32_t px, py;
        Pixel(scene.camera, at, px, py);
        EXPECT_NEAR(px, width / 2, 2) << "the view is centred on it";
        GFXObjectRef picked;
        ASSERT_TRUE(viewport.Selectable(px, py, picked));
        ASSERT_NE(picked.object, nullptr);
        EXPECT_TRUE(picked.object->flags & GFXMapObjectBase::Creature);
        const auto* model = static_cast<const GFXModeledObject*>(picked.object);
        EXPECT_LT(std::hypot(model->world[0][3] - at[0], model->world[1][3] - at[1]), 32.0f)
            << "the creature or one of its battalion beside it";
        EXPECT_EQ(scene.FindObjectByText(picked.ToText(scene)), picked.object);
        EXPECT_EQ(picked.player, model->player);

        // The whole screen: the player's creatures of one priority group.
        std::vector<GFXObjectRef> chosen;
        viewport.Select(0, 0, width, height, model->player, nullptr, chosen);
        ASSERT_FALSE(chosen.empty());
        for (const GFXObjectRef& c : chosen) {
            EXPECT_EQ(c.player, model->player);
            EXPECT_TRUE(c.object->flags & GFXMapObjectBase::Creature);
        }

        // The screen's centre: the ground the view is aimed at.
        float ground[3];
        viewport.Ground(width / 2, height / 2, false, ground);
        EXPECT_EQ(ground[2], 0.0f);
        EXPECT_NEAR(ground[0], scene.view.target[0], 4.0f);
        EXPECT_NEAR(ground[1], scene.view.target[1], 4.0f);
    }

    // The bridge: the one walk mesh of the map.
    float lo[3], hi[3], deck = NAN;
    int meshes = 0;
    {
        ASSERT_TRUE(drawn.path_map);
        std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
        drawn.path_map->quadtree.for_each_instance([&](const gpath_mesh_instance& m) {
            lo[0] = m.world_min.x, lo[1] = m.world_min.y, lo[2] = m.world_min.z;
            hi[0] = m.world_max.x, hi[1] = m.world_max.y, hi[2] = m.world_max.z;
            // Off the middle by a little: the mesh's triangles meet on its middle lines.
            deck = m.surface_height((lo[0] + hi[0]) * 0.5f + 3.0f, (lo[1] + hi[1]) * 0.5f + 5.0f);
            ++meshes;
        });
    }
    ASSERT_EQ(meshes, 1);
    ASSERT_FALSE(std::isnan(deck));
    const float middle[3] = {(lo[0] + hi[0]) * 0.5f + 3.0f, (lo[1] + hi[1]) * 0.5f + 5.0f, deck};
    GFXViewScene& scene = Aim(middle[0], middle[1]);
    const GFXPickViewport viewport(scene, width, height);
    // The river runs under the deck's middle part, 184 units below it, round
    // a pier in the middle; a ray to the river bed just south of the bridge
    // passes under the deck.
    struct Case {
        const char* name;
        float x, y;
        bool deck; // aimed at the deck, found on level 1
        bool lake; // over the river: the surface pick stops nearer the camera
    };
    const Case cases[] = {
        {"the deck", middle[0], middle[1], true, false},
        {"the river bed, under the deck", lo[0] + 144.0f, lo[1] - 40.0f, false, true},
        {"the bank beyond the bridge's east end", hi[0] + 64.0f, middle[1], false, false},
        {"the bank beyond the bridge's west end", lo[0] - 64.0f, middle[1], false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float p[3] = {c.x, c.y, c.deck ? deck : scene.GetTerrainHeight(c.x, c.y)};
        int32_t px, py;
        Pixel(scene.camera, p, px, py);
        ASSERT_TRUE(px >= 0 && px < width && py >= 0 && py < height) << px << ", " << py;
        for (bool surface : {false, true}) {
            SCOPED_TRACE(surface);
            float ground[3];
            viewport.Ground(px, py, surface, ground);
            EXPECT_EQ(ground[2], c.deck ? 1.0f : 0.0f);
            if (surface && c.lake) {
                // The river's surface, under the deck too: still level 0.
                EXPECT_GT(ground[0] + ground[1], c.x + c.y + 100.0f);
            } else {
                EXPECT_NEAR(ground[0], c.x, 6.0f);
                EXPECT_NEAR(ground[1], c.y, 6.0f);
            }
        }
        float ground[3];
        GFXObjectRef target;
        viewport.TaskTarget(px, py, ground, target);
        EXPECT_EQ(ground[2], c.deck ? 1.0f : 0.0f) << "the task pick's ground";
        const GFXPickResult r = scene.Pick(static_cast<float>(px) * 2.0f / width - 1.0f,
                                           1.0f - static_cast<float>(py) * 2.0f / height);
        EXPECT_EQ(r.level, c.deck ? 1 : 0);
    }
}

} // namespace
