// The sample battle drives real scenes: the first frames after the load draw
// a scene no step has filled; after 400 steps in the frame loop's
// order, each scene of the map holds exactly the twins of that buffer that
// the objects own, each linked once, and unloading the scenario gives back
// every use its twins took of the templates' resources and the built-ins.
#include "script/tests/lib_fixture.h"
#include "app/records/app_state.h"
#include "bindings/tests/binding_host.h"
#include "game/dead_object.h"
#include "game/light_object.h"
#include "game/marker_object.h"
#include "game/particle_object.h"
#include "game/projectile_object.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "render/resources.h"
#include "scenario/load_scenario.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "script/engine/engine_lib.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

namespace {

// The uses of every resource the templates name, and of the built-ins.
std::map<const CResourceManaged*, uint32_t> Uses(const GTemplateRegistry& registry)
{
    // Counts are keyed by resource address, so a resource shared by several templates is recorded
    // once with its total. Two snapshots are equal only if the same addresses come up with the
    // same counts.
    std::map<const CResourceManaged*, uint32_t> uses;
    GRenderResources& r = render_resources();
    for (const CResourceManaged* m : {static_cast<const CResourceManaged*>(r.white_texture),
                                      static_cast<const CResourceManaged*>(r.geosphere_static),
                                      static_cast<const CResourceManaged*>(r.geosphere_ani),
                                      static_cast<const CResourceManaged*>(r.default_animation)})
        if (m)
            uses[m] = m->uses;
    // A null registry entry, or a template that AsUnit does not accept, is passed over. Null
    // meshes, textures and animations are skipped as well, since a named slot may hold no
    // resource.
    for (const auto& [name, t] : registry.ByName)
        if (const GUnitObjectTemplate* unit = t ? t->AsUnit() : nullptr) {
            for (const auto& [key, mesh] : unit->Meshes)
                if (mesh)
                    uses[mesh] = mesh->uses;
            for (const auto& [key, texture] : unit->Textures)
                if (texture)
                    uses[texture] = texture->uses;
            for (const auto& [key, animation] : unit->Animations)
                if (animation)
                    uses[animation] = animation->uses;
        }
    return uses;
}

// The top-level objects' twins of a buffer (children carry their own number).
std::multiset<const GFXMapObjectBase*> OwnedTwins(const GScenario& s, int buffer)
{
    // A multiset keeps duplicates: if two objects held the same twin it would count twice here,
    // and the comparison with the linked twins would fail.
    std::multiset<const GFXMapObjectBase*> owned;
    auto add = [&](const GFXMapObjectBase* t) {
        if (t)
            owned.insert(t);
    };
    // The object classes are asked in turn and an object that matches none of them adds nothing. A
    // class that starts to own twins needs a branch here, or its linked twins turn up as a
    // difference.
    for (const auto& [id, o] : s.MapObjects()) {
        if (const GUnitObject* u = o->AsUnit())
            add(u->Twins[buffer]);
        else if (const GProjectileObject* p = o->AsProjectile())
            add(p->Twins[buffer]);
        else if (const GDeadObject* d = o->AsDead())
            add(d->Twins[buffer]);
        else if (const GMarkerObject* m = o->AsMarker())
            add(m->Twins[buffer]);
        else if (const GParticleObject* e = o->AsParticle()) {
            // Particle objects, like the light objects below, own two twins per buffer. Either may
            // be null, which add ignores.
            add(e->ParticleTwins[buffer]);
            add(e->SphereTwins[buffer]);
        } else if (const GLightObject* l = o->AsLight()) {
            add(l->LightTwins[buffer]);
            add(l->SphereTwins[buffer]);
        }
    }
    return owned;
}

// The counterpart of OwnedTwins, read from the scene itself. It follows the next pointers of the
// lists in each cell and keeps the twins whose subId equals their id, which leaves the children
// out. A twin linked in two places is inserted twice, and the caller relies on that to detect
// double links.
std::multiset<const GFXMapObjectBase*> LinkedTwins(GFXMapScene& scene)
{
    std::multiset<const GFXMapObjectBase*> linked;
    for (int32_t i = 0; i < scene.CellCount(); ++i)
        for (const GFXTwinList& list : scene.CellByIndex(i).lists)
            for (const GFXMapObjectBase* t = list.head; t; t = t->next)
                if (t->subId == t->id)
                    linked.insert(t);
    return linked;
}

TEST(BattleTwins, BothScenesHoldOneTwinPerDrawnObjectAndUnloadGivesEveryUseBack)
{
    testsupport::use_temporary_appdata();
    testsupport::temp_dir work;
    // The battle works on a scratch copy of the data, and the working directory moves there, so
    // the relative scenario path below resolves inside the copy and files written by relative path
    // stay in it.
    std::filesystem::copy(std::filesystem::path(BRX_DATA_DIR), work.path(),
                          std::filesystem::copy_options::recursive);
    testsupport::scoped_cwd cwd{work.path()};
    LuaState L;
    LuaSetUp_Engine(&L);
    // Script errors raised during the battle are collected instead of ending it. They are printed
    // later if the armies are missing.
    L.g->message_hook = &libtest::CaptureError;
    GTemplateRegistry registry;
    // The global points at a local registry, so it has to be cleared before this function returns.
    the_template_registry = &registry;
    // The host stores the scenario both in its own member and in the global, so code that reaches
    // it either way sees the same one. The member is also how the test later finds the scenario to
    // delete.
    struct Host : bindtest::BindingHost {
        void SetRunningScenario(GScenario* scenario) override { running = the_scenario = scenario; }
        GScenario* running = nullptr;
    } host;
    host.main_state = &L;
    host.registry = &registry;
    host.settings.EnableTriggerScript = true;
    host.settings.EnableUnitAI = true;
    host.settings.InlineStep = true;
    host.user_folder = work.file("user");
    registry.Load(host);
    // The snapshot is taken after the templates are loaded and before the scenario is. It
    // therefore holds the uses that exist without any battle, which is the state the unload has to
    // restore.
    const auto before = Uses(registry);

    LoadScenario(host, "Scenarios/Battle.vyrscn", "", 1, 13);
    ASSERT_NE(host.running, nullptr);
    GScenario& s = *host.running;
    ASSERT_NE(s.CurrentScene(), nullptr);
    // No step has run yet, so the scene must hold no twins and its step number must still be 0.
    EXPECT_TRUE(LinkedTwins(*s.CurrentScene()).empty()) << "the first frames after a load draw an empty scene";
    EXPECT_EQ(s.CurrentScene()->step_number, 0u);
    size_t creatures_seen = 0;
    for (int step = 0; step < 400; ++step) { // the frame loop's order
        s.FinishStep();
        s.RunPlayerInputs();
        s.SwapBuffers();
        s.FlushPendingDeletes();
        s.StartStep();
        // Creatures are counted in one step only. Adding them up in every step would let a handful
        // of creatures pass the limit of 50.
        if (step == 100)
            for (const auto& [id, o] : s.MapObjects())
                creatures_seen += o->IsCreature() ? 1 : 0;
    }
    std::string errors;
    for (const auto& e : libtest::Errors())
        errors += e + "\n";
    EXPECT_GT(creatures_seen, 50u) << "the armies are on the map\n" << errors << registry.ByName.size();
    // OwnedTwins gathers from the whole scenario while the linked twins come from the first map
    // alone, so the equality below relies on the drawn objects of this battle being on that map.
    GAIMap& map = *s.Maps()[0];
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const auto linked = LinkedTwins(*map.scenes[b]);
        const auto owned = OwnedTwins(s, b);
        // Without this check two empty sets would compare equal and the test would pass with
        // nothing drawn.
        EXPECT_FALSE(linked.empty());
        // The set drops duplicates, so its size matches the multiset's only if no twin was met
        // twice in the walk.
        EXPECT_EQ(linked.size(), std::set<const GFXMapObjectBase*>(linked.begin(), linked.end()).size())
            << "each twin is linked once";
        EXPECT_TRUE(linked == owned) << linked.size() << " twins linked, " << owned.size() << " owned";
    }
    EXPECT_TRUE(map.scenes[s.FillBuffer()]->pending_deletes.empty());

    // The scenario goes while the registry is still alive: the second snapshot reads the counts of
    // the templates' resources, so those must outlive the twins that used them.
    delete host.running;
    host.running = the_scenario = nullptr;
    EXPECT_TRUE(Uses(registry) == before) << "every use the twins took is given back";
    the_template_registry = nullptr;
}

} // namespace
