// The scene buffers between two threads, as the scenario drives them: a step
// thread fills scene[flag] (twins created, replaced by a class change, moved,
// released with their owners, children re-linked to their parent's twin of
// the same buffer) while the main thread draws the other scene (interpolates
// every twin, reads the selection); at each boundary the main thread joins,
// flushes scene[flag], swaps (copies the map state in, takes the selection),
// flips the flag and flushes the scene the next step fills. Run under
// ThreadSanitizer and AddressSanitizer too: a twin deleted while still
// reachable, or a child left on a flushed parent, is a use after free there.
// Leaving out either flush breaks what the protocol promises, and the test
// sees it.
#include "scene/effect_twins.h"
#include "scene/map_scene.h"
#include "scene/tests/scene_fixture.h"
#include "scene/twin_movement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const built_ins = ::testing::AddGlobalTestEnvironment(new scene_test::BuiltIns);

constexpr int kObjects = 40;

// A drawn object with a modelled child, as the game's objects are: twins per
// buffer, refreshed by the step of that buffer.
struct Object {
    uint32_t id = 0;
    float x = 0.0f, y = 0.0f, last_x = 0.0f, last_y = 0.0f;
    GFXTwin<GFXModeledObject> twins;
    GFXTwin<GFXModeledObject> child;
    GFXEffectTwin<GFXTextObject> label;
};

struct Protocol {
    bool flush_after_join = true;
    bool flush_before_step = true;
};

class Battle {
public:
    explicit Battle(Protocol protocol) : protocol_(protocol)
    {
        scene_test::ShapeMesh(plain_, 4);
        scene_test::ShapeMesh(skinned_, 4, true);
        GFXSceneShape shape;
        shape.cells_across = 4;
        shape.cells_down = 4;
        for (int b = 0; b < 2; ++b) {
            shape.buffer = b;
            scenes_[b] = std::make_unique<GFXMapScene>(shape);
        }
        for (int i = 0; i < kObjects; ++i)
            objects_.push_back(NewObject());
    }
    ~Battle()
    {
        for (auto& o : objects_)
            Release(*o);
        objects_.clear();
        for (auto& scene : scenes_)
            scene->FlushPendingDeletes();
        scenes_[0].reset();
        scenes_[1].reset();
    }

    // Runs the steps; the faults seen, one line each.
    std::vector<std::string> Run(int steps)
    {
        for (int n = 0; n < steps; ++n) {
            GFXMapScene& filled = *scenes_[flag_];
            if (!filled.pending_deletes.empty())
                Fault(n, "the step starts on a scene with deletions still pending");
            std::thread step([this, n] { Step(n); });
            for (int frame = 0; frame < 4; ++frame)
                Draw(static_cast<float>(frame) / 4.0f);
            step.join();
            if (protocol_.flush_after_join)
                filled.FlushPendingDeletes();
            Swap();
            if (protocol_.flush_before_step)
                scenes_[flag_]->FlushPendingDeletes();
            Check(n);
        }
        return faults_;
    }

    uint32_t MeshUses() const { return plain_.uses + skinned_.uses; }

private:
    std::unique_ptr<Object> NewObject()
    {
        auto o = std::make_unique<Object>();
        o->id = ++next_id_;
        o->x = o->last_x = static_cast<float>((o->id * 97) % 2000);
        o->y = o->last_y = static_cast<float>((o->id * 61) % 2000);
        return o;
    }

    static void Release(Object& o)
    {
        o.label.Release();
        o.child.Release();
        o.twins.Release();
    }

    // The step thread: only scene[flag] and the twins of that buffer.
    void Step(int n)
    {
        const int b = flag_;
        GFXMapScene& scene = *scenes_[b];
        scene.BeginFill();
        for (size_t i = 0; i < objects_.size(); ++i) {
            if ((n * 7 + static_cast<int>(i)) % 53 == 0) { // the owner ends; another takes its place
                Release(*objects_[i]);
                objects_[i] = NewObject();
            }
            Object& o = *objects_[i];
            o.last_x = o.x;
            o.last_y = o.y;
            o.x += static_cast<float>(((n + static_cast<int>(i)) % 5) * 40 - 80); // crosses cells, leaves the map
            o.y += static_cast<float>(((n * 3 + static_cast<int>(i)) % 7) * 30 - 90);
            GMesh* mesh = ((n / 5 + static_cast<int>(i)) % 3 == 0) ? &skinned_ : &plain_; // a class change now and then
            GFXModeledObject* twin = o.twins.GetOrCreate(b, o.id, nullptr, mesh, 1000);
            twin->SetMesh(mesh);
            scene_test::Stand(twin->world, o.x, o.y, 0);
            const float from[3] = {o.last_x, o.last_y, 0}, to[3] = {o.x, o.y, 0};
            twin->SetStraitMovement(from, to);
            twin->PlaceInSector(&scene, o.x, o.y);

            GFXModeledObject* child = o.child.GetOrCreate(b, o.id, nullptr, &plain_, 1000);
            child->subId = o.id + 100000;
            const float offset[3] = {0, 0, 8}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
            child->SetChildMovement(twin, 0, offset, forward, up); // always the parent's twin of this buffer
            scene_test::Stand(child->world, o.x, o.y, 8);
            child->PlaceInSector(&scene, o.x, o.y);

            if (i % 4 == 0) {
                GFXTextObject* label = o.label.GetOrCreate(b, o.id, nullptr, 500);
                label->SetText("unit " + std::to_string(o.id));
                label->SetChildMovement(twin, 0, offset, forward, up);
                label->PlaceInSector(&scene, o.x, o.y);
            }
        }
        scene.EndFill();
    }

    // The main thread between boundaries: only the current scene.
    void Draw(float fraction)
    {
        GFXMapScene& scene = *scenes_[1 - flag_];
        scene.TickCells(fraction);
        uint32_t sum = 0;
        for (const auto& [id, twin] : scene.selected_objects)
            sum += twin->id + static_cast<uint32_t>(twin->flags);
        drawn_ += sum;
    }

    void Swap()
    {
        const int old = flag_;
        GSelectionDrawInfo selection;
        for (size_t i = 0; i < objects_.size(); i += 3)
            if (GFXModeledObject* twin = objects_[i]->twins[old])
                selection.Twins.emplace_back(objects_[i]->id, twin);
        scenes_[old]->TakeSelection(selection);
        state_.step_counter = ++steps_;
        scenes_[old]->CopyFromMap(state_, *scenes_[1 - old]);
        flag_ = 1 - old;
    }

    // What the drawn scene must hold after a boundary: one twin per object
    // and child, each linked once, nothing of an ended owner.
    void Check(int n)
    {
        const GFXMapScene& scene = *scenes_[1 - flag_];
        size_t models = 0;
        for (int32_t c = 0; c < scene.CellCount(); ++c)
            for (GFXListKind kind : {GFXListKind::StaticModels, GFXListKind::AnimatedModels})
                for (GFXMapObjectBase* t = const_cast<GFXMapScene&>(scene).CellByIndex(c).List(kind).head; t;
                     t = t->next)
                    ++models;
        if (models != 2 * objects_.size())
            Fault(n, "the drawn scene holds " + std::to_string(models) + " model twins for " +
                         std::to_string(objects_.size()) + " objects with a child each");
    }

    void Fault(int n, const std::string& what)
    {
        if (faults_.size() < 5)
            faults_.push_back("step " + std::to_string(n) + ": " + what);
    }

    Protocol protocol_;
    GMesh plain_, skinned_;
    std::unique_ptr<GFXMapScene> scenes_[2];
    std::vector<std::unique_ptr<Object>> objects_;
    GFXMapState state_;
    uint32_t next_id_ = 0;
    uint32_t steps_ = 0;
    int flag_ = 0;
    uint64_t drawn_ = 0;
    std::vector<std::string> faults_;
};

TEST(SceneThreads, TheBufferFlagIsTheWholeProtocol)
{
    const uint32_t sphere_uses = render_resources().geosphere_static->uses;
    const uint32_t ani_uses = render_resources().geosphere_ani->uses;
    {
        Battle battle(Protocol{});
        EXPECT_EQ(battle.Run(300), std::vector<std::string>{});
        EXPECT_GT(battle.MeshUses(), 0u);
    }
    EXPECT_EQ(render_resources().geosphere_static->uses, sphere_uses) << "every use is given back";
    EXPECT_EQ(render_resources().geosphere_ani->uses, ani_uses);
}

TEST(SceneThreads, LeavingOutAFlushIsSeen)
{
    for (const Protocol broken : {Protocol{false, true}, Protocol{true, false}}) {
        Battle battle(broken);
        EXPECT_FALSE(battle.Run(60).empty()) << "flush after the join " << broken.flush_after_join
                                             << ", before the step " << broken.flush_before_step;
    }
}

} // namespace
