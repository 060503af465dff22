// A generated battle for the step benchmarks: a flat map, two enemy players
// with battalions of nine creatures, melee (blades) and ranged (bows) in turn,
// lined up west and east and sent at each other with attack on sight. The
// creatures see 320 units and swing once a second (a strike mark at the start
// of each swing), so steps after contact hold target scans, charges, strikes,
// hits, deaths and corpses.
#pragma once

#include "game/battalion.h"
#include "game/formation.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr int battle_cells = 256;
constexpr int battalion_members = 9;
constexpr int max_march_steps = 600;
constexpr int swing_key = 1;

inline void silent(const char*) {}

// A one-second swing whose strike mark lies at its start.
struct swing_animation : GAnimation {
    swing_animation()
    {
        duration = 1.0f;
        events.reset(1);
        events[0] = {1, 0.0f};
    }
};

struct generated_battle {
    // Scenes come from the host's default factory unless `scenes` is given.
    explicit generated_battle(int creatures, GFXSceneFactory* scenes = nullptr)
    {
        testsupport::use_temporary_appdata();
        L.Open();
        L.g->message_hook = &silent;
        registry.Load(host); // no main state yet: the built-in templates only
        host.main_state = &L;
        host.settings.EnableUnitAI = true;
        host.settings.InlineStep = true;
        host.settings.MaxTaskedPerStep = 6;
        host.settings.LuaExecutionTimeLimit = 180000;
        host.settings.map.PathMapUpdatePerStepLimit = 4;
        host.registry = &registry;
        if (scenes)
            host.scenes = scenes;
        scenario = std::make_unique<GScenario>(host, 1, 13);
        scenario->NewMap("Battle", battle_cells, battle_cells);
        scenario->Players()[1]->SetStance(2, 0);
        scenario->Players()[2]->SetStance(1, 0);
        scenario->FinishLoading(true);
        melee = make_template("Bench-Footmen", false);
        ranged = make_template("Bench-Archers", true);
        deploy(creatures / battalion_members);
    }
    ~generated_battle()
    {
        army.clear(); // battalions leave their players while the scenario stands
        scenario.reset();
        melee->Animations.clear();
        ranged->Animations.clear();
    }

    std::shared_ptr<GBattalionTemplate> make_template(const std::string& name, bool bows)
    {
        auto t = std::make_shared<GBattalionTemplate>(name);
        t->SetCollisionRadius(6.0f);
        t->HitPointCap = bows ? 40 : 60;
        t->WalkSpeed = 40.0f;
        t->RunSpeed = 64.0f;
        t->FatigueCap = 4000.0f;
        t->Stance = STANCE_AGGRESSIVE;
        t->View = 320.0f;
        t->DefenceRating = 3;
        t->Animations[swing_key] = &swing;
        WeaponData& w = t->Weapon[0];
        w.Type = bows ? ATTACK_PROJECTILE : ATTACK_BLADE;
        w.Range = bows ? 320.0f : 14.0f;
        w.Slashing = bows ? 0 : 12;
        w.Piercing = bows ? 10 : 0;
        w.HitRating = bows ? 4 : 6;
        if (bows)
            w.Projectile = registry.GenericProjectile.get();
        // Creatures take up a fight only with an attack animation named.
        t->OnAttack = L.MakeObjectRef(LuaValue::Number(swing_key));
        t->OnAttackReady = L.MakeObjectRef(LuaValue::Number(swing_key));
        std::vector<float> points;
        for (int i = 0; i < battalion_members; ++i) {
            points.push_back(static_cast<float>(i / 3 - 1) * 20.0f);
            points.push_back(static_cast<float>(i % 3 - 1) * 20.0f);
        }
        for (int n = 1; n <= battalion_members; ++n)
            t->AddFormation(n, points);
        registry.Add(t);
        return t;
    }

    // Rows of battalions 80 units apart across the map, 800 units each side
    // of the middle, ranged battalions in the rear ranks.
    void deploy(int battalions)
    {
        GAIMap& map = *scenario->Maps()[0];
        const float middle = map.WorldWidth * 0.5f;
        const int per_side = battalions / 2;
        const int rows = std::max(1, static_cast<int>(map.WorldHeight / 80.0f) - 2);
        for (int side = 0; side < 2; ++side) {
            const float facing = side == 0 ? 1.0f : -1.0f;
            for (int i = 0; i < per_side; ++i) {
                const int rank = i / rows, row = i % rows;
                const bool archers = rank % 2 == 1;
                const float x = middle - facing * (800.0f + rank * 80.0f);
                const float y = 80.0f + row * 80.0f;
                auto b = map.NewBattalion(&L, (archers ? ranged : melee).get(), x, y, 0, side + 1, facing, 0.0f);
                if (!b)
                    continue;
                b->MoveTo({middle + facing * 200.0f, y, 0}, true, true, scenario->NewFormationID());
                army.push_back(b);
            }
        }
    }

    size_t creatures() const
    {
        size_t n = 0;
        for (const auto& b : army)
            for (const auto& [id, c] : b->Members)
                n += c->IsAlive() ? 1 : 0;
        return n;
    }

    // Runs `step` until some creature of each side stands within 260 units of
    // the middle, at most max_march_steps times; returns the steps taken.
    template <class Step>
    int march_into_contact(Step step)
    {
        GAIMap& map = *scenario->Maps()[0];
        const float middle = map.WorldWidth * 0.5f;
        for (int n = 0; n < max_march_steps; ++n) {
            bool near[2] = {false, false};
            for (const auto& b : army)
                for (const auto& [id, c] : b->Members)
                    near[b->Player - 1] = near[b->Player - 1] || std::abs(c->X - middle) < 260.0f;
            if (near[0] && near[1])
                return n;
            step();
        }
        return max_march_steps;
    }
    int march_into_contact()
    {
        return march_into_contact([this] { scenario->Step(); });
    }

    swing_animation swing;
    LuaState L;
    GTestSimHost host;
    GTemplateRegistry registry;
    std::unique_ptr<GScenario> scenario;
    std::shared_ptr<GBattalionTemplate> melee, ranged;
    std::vector<std::shared_ptr<GBattalion>> army;
};

} // namespace bench
