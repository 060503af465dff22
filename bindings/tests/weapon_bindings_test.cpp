// Weapons of a creature and weapon templates of its template, read and
// written from scripts; the weapon table form, SetDAM and handles that
// outlive their weapon.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_map_object.h"
#include "bindings/bind_weapon.h"
#include "bindings/tests/running_scenario.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;

namespace {

// The script functions of World are static and have no instance to ask, so they reach the current
// creature and its template through these two pointers. Neither owns anything.
GUnitCreature* archer = nullptr;
GUnitCreatureTemplate* archer_kind = nullptr;

// An archer (ID 7) of the template "Archer" with two weapons; the globals w
// and v are its weapons 1 and 2, wt its template's weapon 1. The projectile
// template "Arrow" is registered.
class World : public bindtest::RunningScenario, public libtest::ScriptState {
public:
    World()
    {
        LuaSetUp_Weapon(&L);
        auto kind = std::make_shared<GUnitCreatureTemplate>("Archer");
        // The two entries have to exist before the creature copies them and before the script asks
        // for weapons 1 and 2.
        kind->Weapon.resize(2);
        registry.Add(kind);
        registry.Add(std::make_shared<GProjectileObjectTemplate>("Arrow"));
        // Stays valid after the local shared pointer is gone, because the registry holds the
        // template too.
        archer_kind = kind.get();
        creature = std::make_unique<GUnitCreature>();
        creature->ID = 7;
        creature->Template = kind.get();
        // The creature gets its own entries, made from those of the template, so later writes
        // through w and wt do not affect each other.
        creature->Weapon.assign(kind->Weapon.begin(), kind->Weapon.end());
        scenario.MapObjects().Insert(creature.get());
        archer = creature.get();
        L.RegisterFunction("Weapon", PushWeapon);
        L.RegisterFunction("WeaponTemplate", PushTemplateWeapon);
        L.RegisterFunction("SetWeapon", SetWeapon);
        for (const char* name : {"w", "v", "wt"})
            L.DeclareGlobal(name, LuaValue());
        // Runs last, since Weapon and WeaponTemplate read archer and archer_kind as soon as they
        // are called.
        EXPECT_EQ(RunScript("w = Weapon(1) v = Weapon(2) wt = WeaponTemplate(1)").result, 0);
    }
    ~World()
    {
        // Takes the creature out of the registry while it still exists; the creature member is
        // destroyed after this body. A test may have erased ID 7 already, so this can be a second
        // erase of the same ID.
        if (archer)
            scenario.MapObjects().Erase(archer->ID);
        archer = nullptr;
    }

    // Weapon(n) and WeaponTemplate(n): handles on entry n (from 1).
    static int PushWeapon(LuaState* L) { return PushWeaponHandle(L, archer, L->ToInteger(1) - 1); }
    // Scripts count from 1 and the list from 0, so WeaponTemplate(1) refers to entry 0.
    static int PushTemplateWeapon(LuaState* L)
    {
        return PushWeaponTemplateHandle(L, archer_kind, L->ToInteger(1) - 1);
    }
    // SetWeapon(n, t): the list write of a creature's weapon n.
    static int SetWeapon(LuaState* L)
    {
        // The second argument has to be a table, as its slot is used as one without a check. at()
        // throws when n is outside the creature's list.
        archer->Weapon.at(L->ToInteger(1) - 1).SetFromTable(L, LuaTemplateRegistry(), *L->Slot(2)->t);
        return 0;
    }

    std::unique_ptr<GUnitCreature> creature;
};

void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

// A weapon's projectile is resolved when it is written. The lookup ignores case, so "arrow" reads
// back as the registered "Arrow", while "Archer" is registered but not as a projectile and fails
// like an unknown name. A number clears the projectile. Damage loses its fraction, 4.7 to 4, and
// text written to Range counts as 0.
TEST(WeaponBindings, Names)
{
    ExpectCases({
        {"defaults", "out(w.Type, w.HitRating, w.Range, w.LaunchBoneIndex, w.Projectile, w.Fire)",
         {"1 1 0 -1 nil 0"}},
        {"damage by name", "w.Fire = 3 w.Cold = 4.7 out(w.Fire, w.Cold, v.Fire)", {"3 4 0"}},
        {"lenient numbers", "w.Range = \"far\" out(w.Range)", {"0"}},
        {"a projectile by name", "w.Projectile = \"arrow\" out(w.Projectile)", {"Arrow"}},
        {"anything else clears it", "w.Projectile = \"Arrow\" w.Projectile = 12 out(w.Projectile)", {"nil"}},
        {"an unknown template", "w.Projectile = \"Bolt\"", {}, "Map Object Template not found \"Bolt\""},
        {"a template of another kind is not a projectile", "w.Projectile = \"Archer\"", {},
         "Map Object Template not found \"Archer\""},
        {"unknown read is nil", "out(w.Colour, wt.Colour)", {"nil nil"}},
        {"unknown write", "w.Colour = 1", {}, "Weapon has no member named \"Colour\""},
        {"unknown template write", "wt.Colour = 1", {}, "WeaponTemplate has no member named \"Colour\""},
        {"attack types", "out(AttackType.Generic, AttackType.Blade, AttackType.Blunt, AttackType.Projectile)",
         {"0 1 2 3"}},
    });
}

// A template weapon keeps its projectile as text without looking it up, so "Bolt" is accepted here
// although a creature's weapon refuses it. Numbers become text and a boolean clears the name.
TEST(WeaponBindings, TemplateWeapons)
{
    ExpectCases({
        {"defaults", "out(wt.HitRating, wt.Type, wt.LaunchBoneIndex, wt.Projectile, wt.OnStrike)",
         {"1 1 -1 nil nil"}},
        {"the projectile is text", "wt.Projectile = 12 out(wt.Projectile) wt.Projectile = true out(wt.Projectile)",
         {"12", "nil"}},
        {"any name is kept", "wt.Projectile = \"Bolt\" out(wt.Projectile)", {"Bolt"}},
        {"handlers", "wt.OnProjectileHit = 5 out(wt.OnProjectileHit) wt.OnProjectileHit = nil "
                     "out(wt.OnProjectileHit)",
         {"5", "nil"}},
        {"the copied names", "wt.Fire = 2 out(wt.Fire, wt.Range)", {"2 0"}},
    });
    World world;
    ASSERT_EQ(world.RunScript("wt.Projectile = 12.5 wt.HitRating = 4").result, 0);
    // The written text lands in Name, and the Projectile pointer stays null.
    EXPECT_EQ(archer_kind->Weapon[0].Name, "12.5");
    EXPECT_EQ(archer_kind->Weapon[0].Projectile, nullptr);
    EXPECT_EQ(archer_kind->Weapon[0].HitRating, 4);
}

// Both arguments lose their fraction: 4.9 selects index 4, which is Cold, and 6.5 stores 6. An
// index outside 0 to 6 is ignored without an error, whereas a wrong count or type of arguments
// raises one.
TEST(WeaponBindings, SetDAM)
{
    ExpectCases({
        {"index 3 is Fire", "w:SetDAM(3, 10) out(w.Fire, w.Cold)", {"10 0"}},
        {"index 4 is Cold, truncated", "w:SetDAM(4.9, 6.5) out(w.Cold)", {"6"}},
        {"index 0 is Slashing", "w:SetDAM(0, 2) out(w.Slashing)", {"2"}},
        {"outside 0 to 6 nothing", "w:SetDAM(7, 10) w:SetDAM(-1, 10) out(w.Slashing, w.MagicEnergy)", {"0 0"}},
        {"not on a weapon template", "wt:SetDAM(3, 10)", {},
         "Self Parameter incorrect type wanted Weapon got WeaponTemplate did you forget to use ':' instead of '.'"},
        {"argument count", "w:SetDAM(3)", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"argument type", "w:SetDAM(3, \"x\")", {}, "Paramter 2 incorrect type wanted Number got String"},
    });
}

// Elements 1 to 4 are type, hit rating, range and projectile, and the damages follow from element
// 5. Cold comes before Fire here, the reverse of the SetDAM indices, where 3 is Fire and 4 is
// Cold. The nil in the first case holds the projectile's place so that the damages do not shift.
// Damages left out read 0.
TEST(WeaponBindings, TheTableForm)
{
    ExpectCases({
        {"element 8 is Cold, 9 Fire",
         "SetWeapon(1, {2, 7, 30, nil, 1, 2, 3, 4, 5, 6, 7}) "
         "out(w.Type, w.HitRating, w.Range, w.Projectile, w.Slashing, w.Crushing, w.Piercing) "
         "out(w.Cold, w.Fire, w.Electrical, w.MagicEnergy)",
         {"2 7 30 nil 1 2 3", "4 5 6 7"}},
        {"a projectile name", "SetWeapon(2, {3, 1, 200, \"Arrow\"}) out(v.Type, v.Projectile, v.Slashing)",
         {"3 Arrow 0"}},
        {"an unknown name", "SetWeapon(2, {3, 1, 200, \"Bolt\"})", {}, "Map Object Template not found \"Bolt\""},
    });
}

TEST(WeaponBindings, HandlesNeverOutliveTheirWeapon)
{
    {
        World world;
        // This removes the registry entry while the creature itself stays in memory, so the errors
        // below come from the failed lookup.
        world.scenario.MapObjects().Erase(archer->ID); // the creature is gone
        const libtest::Run run = world.RunScript("out(w.Fire)");
        EXPECT_EQ(run.error, "Attempt to access Weapon that no longer exists");
        EXPECT_EQ(world.RunScript("w:SetDAM(3, 1)").error, "Attempt to access Weapon that no longer exists");
    }
    {
        World world;
        // Weapon 1 still exists, but growing the vector may move its entries, so the handle wt
        // taken earlier is refused. A handle fetched afterwards works, as entry 3 shows with its
        // default rating of 1.
        archer_kind->Weapon.emplace_back(); // the template's list grew
        EXPECT_EQ(world.RunScript("wt.HitRating = 2").error, "Attempt to access Weapon that no longer exists");
        EXPECT_EQ(world.RunScript("out(WeaponTemplate(3).HitRating)").output, std::vector<std::string>{"1"});
    }
}

} // namespace
