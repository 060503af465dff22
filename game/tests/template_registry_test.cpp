// Template names, defaults and class masks; the registry's lookups, its scan
// of the object scripts and its built-in templates.
#include "script/tests/lib_fixture.h"

#include "game/light_object.h"
#include "game/marker_object.h"
#include "testsupport/sim/test_sim_host.h"
#include "game/particle_object.h"
#include "game/template_registry.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "render/mesh.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The registry files its templates under this hash, so a change to the function moves every key.
// The fixed values include names of built-in templates.
TEST(HashName, KnownNames)
{
    const std::vector<std::pair<std::string, uint32_t>> cases = {
        {"", 0u},
        {"A", 96u},
        {"Rallyflag", 3087714482u},
        {"Projectile-Generic", 2652830061u},
        {"Light-Point Light", 975186397u},
        {"Text-Text", 1263371091u},
    };
    for (const auto& [name, hash] : cases)
        EXPECT_EQ(HashName(name), hash) << name;
}

// A name is stored in one normal form, with a capital at the start of each word after a hyphen or
// a space and small letters elsewhere. Lookups accept any case because of this.
TEST(Templates, NamesAreNormalisedAndFoundInAnyCase)
{
    GTemplateRegistry registry;
    registry.Add(std::make_shared<GUnitObjectTemplate>("humans-knight"));
    ASSERT_NE(registry.FindByName("Humans-Knight"), nullptr);
    EXPECT_EQ(registry.FindByName("Humans-Knight")->Name, "Humans-Knight");
    for (const char* name : {"HUMANS-KNIGHT", "humans-knight", "Humans-Knight"})
        EXPECT_EQ(registry.FindByName(name), registry.FindByName("Humans-Knight")) << name;
    // The whole name must match; the part after the hyphen is not enough.
    EXPECT_EQ(registry.FindByName("Knight"), nullptr);
    EXPECT_EQ(NormalTemplateName("light-point LIGHT"), "Light-Point Light");
}

TEST(Templates, ClassMasksAndKindTests)
{
    GUnitObjectTemplate unit("u");
    GUnitBITemplate bi("b");
    GUnitBuildingTemplate building("h");
    GUnitCreatureTemplate creature("c");
    GProjectileObjectTemplate projectile("p");
    GLightObjectTemplate light("l");
    GParticleObjectTemplate particle("e");
    GMarkerObjectTemplate marker("m");
    GTextObjectTemplate text("t");
    struct row {
        const GMapObjectBaseTemplate* t;
        // Each mask is the kind's own bit and does not include those of its base kinds: a building
        // has 0x10000 without 0x1 or 0x100, although IsUnit and IsBI are both true for it. Code
        // that wants all units must therefore ask IsUnit or test several bits. Text has no bit at
        // all.
        uint32_t mask;
        bool unit, bi, creature;
    };
    const row rows[] = {
        {&unit, 0x1, true, false, false},        {&bi, 0x100, true, true, false},
        {&building, 0x10000, true, true, false}, {&creature, 0x20000, true, true, true},
        {&projectile, 0x4, false, false, false}, {&light, 0x8, false, false, false},
        {&particle, 0x2, false, false, false},   {&marker, 0x10, false, false, false},
        {&text, 0, false, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t->Name);
        EXPECT_EQ(r.t->GetClassMask(), r.mask);
        EXPECT_EQ(r.t->IsUnit(), r.unit);
        EXPECT_EQ(r.t->IsBI(), r.bi);
        EXPECT_EQ(r.t->IsCreature(), r.creature);
        // The cast and the flag must agree, so callers may test either one before they use the
        // unit pointer.
        EXPECT_EQ(r.t->AsUnit() != nullptr, r.unit);
    }
    EXPECT_TRUE(building.IsBuilding());
    EXPECT_TRUE(projectile.IsProjectile() && light.IsLight() && particle.IsParticle() && marker.IsMarker());
}

// These two templates can be registered and looked up, but NewObject gives null for them, so a
// caller that works with arbitrary templates must check the result.
TEST(Templates, KindsMadeElsewhereMakeNoObject)
{
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    GProjectileObjectTemplate projectile("p");
    GTextObjectTemplate text("t");
    // The list's type is written out because the two addresses have different pointer types, from
    // which no common element type can be deduced.
    for (GMapObjectBaseTemplate* t : std::initializer_list<GMapObjectBaseTemplate*>{&projectile, &text})
        EXPECT_EQ(t->NewObject(nullptr, 1, 0, 0, 0, 0, forward, up, 0), nullptr) << t->Name;
    libtest::ScriptState state;
    const int top = state.L.GetTop();
    text.PushScriptValue(&state.L);
    // A text template is nil to scripts, but it still takes up a stack slot, which the next line
    // gives back.
    EXPECT_TRUE(state.L.IsNil(-1));
    state.L.SetTop(top);
}

// Pins the values a template has before any script sets a field. Scripts that leave a field out
// depend on them, so changing a default alters those templates too.
TEST(Templates, Defaults)
{
    GUnitObjectTemplate unit("u");
    EXPECT_EQ(unit.SubType, 1);
    EXPECT_EQ(unit.MaxDrawDistance, 1000000.0f);
    EXPECT_EQ(unit.HasReflection, 1);
    EXPECT_EQ(unit.HideInFogofWar, 1);
    EXPECT_EQ(unit.DoNotShowInEditor, 0);
    EXPECT_EQ(unit.DefaultMesh, -1);
    EXPECT_EQ(unit.PortraitOverlay, -1);
    EXPECT_EQ(unit.HasGravity, 1);
    EXPECT_EQ(unit.CollisionRadius, 1.0f);
    EXPECT_EQ(unit.CollisionWidth, 1.0f);
    EXPECT_EQ(unit.CollisionLength, -1.0f);
    EXPECT_EQ(unit.CollisionShape, GUnitObjectTemplate::circle_shape);
    EXPECT_EQ(unit.CollisionHeight, -1.0f);
    EXPECT_TRUE(unit.HasCollision && unit.CastsShadow && unit.Selectable && unit.Targetable);
    EXPECT_EQ(unit.HighlightedWhenSelected, 1);

    GProjectileObjectTemplate projectile("p");
    EXPECT_EQ(projectile.DoNotShowInEditor, 1);
    EXPECT_EQ(projectile.Speed, 350.0f);
    EXPECT_EQ(projectile.Gravity, 70.0f);
    EXPECT_EQ(projectile.MaxErrorFactor, 0.01f);
    EXPECT_EQ(projectile.MaxAdjustAngle, 10.0f);
    // Every kind is hittable only among enemies.
    GUnitObjectTemplate any("Anything");
    // The sample template has the default subtype, and no filter was given its name, so the
    // results come from the filters' starting state alone.
    EXPECT_FALSE(projectile.HittableAllied.MatchesTemplate(&any));
    EXPECT_FALSE(projectile.HittableNeutral.MatchesTemplate(&any));
    EXPECT_TRUE(projectile.HittableEnemy.MatchesTemplate(&any));
}

TEST(Templates, LodLinksChainTheMeshesThatExist)
{
    GUnitObjectTemplate unit("Tower");
    GMesh fine, coarse, coarsest, unused;
    // Key 3 is present with a null mesh, and keys 5 and 7 are absent, so the links below meet both
    // ways in which a mesh can be missing.
    unit.Meshes = {{0, &fine}, {1, &coarse}, {2, &coarsest}, {3, nullptr}};
    // Each link gives the finer key, the coarser key and the switch distance. Of the five, only 0
    // to 1 and 1 to 2 have a mesh at both ends.
    unit.LodLinks = {{0, 1, 300.0f}, {1, 2, 900.0f}, {2, 3, 50.0f}, {2, 7, 60.0f}, {5, 0, 70.0f}};
    // Works from Meshes and LodLinks as they stand at the call, so both must be filled first.
    unit.LinkLodChains();
    EXPECT_EQ(fine.lower_detail, &coarse);
    EXPECT_EQ(coarse.higher_detail, &fine);
    EXPECT_EQ(coarse.lower_detail, &coarsest);
    EXPECT_EQ(coarsest.higher_detail, &coarse);
    // The distance is stored on the coarser mesh of a pair: the link from 0 to 1 at 300 sets it on
    // coarse and leaves fine at 0.
    EXPECT_FLOAT_EQ(coarse.switch_distance, 300.0f);
    EXPECT_FLOAT_EQ(coarsest.switch_distance, 900.0f);
    // Missing keys and null meshes link nothing.
    EXPECT_EQ(coarsest.lower_detail, nullptr);
    // The link from key 5 to key 0 has no finer mesh, so fine gets neither a neighbour nor that
    // link's distance of 70.
    EXPECT_EQ(fine.higher_detail, nullptr);
    EXPECT_FLOAT_EQ(fine.switch_distance, 0.0f);
}

TEST(Templates, CollisionShapeFollowsTheLastSetter)
{
    GUnitObjectTemplate t("t");
    t.SetCollisionWidth(3);
    t.SetCollisionLength(4);
    EXPECT_EQ(t.CollisionShape, GUnitObjectTemplate::box_shape);
    // The radius follows from the sides: the root of 3 * 3 + 4 * 4 is 5. The sides are not halved.
    EXPECT_EQ(t.CollisionRadius, 5.0f);
    t.SetCollisionRadius(2);
    EXPECT_EQ(t.CollisionShape, GUnitObjectTemplate::circle_shape);
    // Setting a radius overwrites both sides as well, so the earlier 3 and 4 are gone and the
    // order of the setters matters.
    EXPECT_EQ(t.CollisionWidth, 2.0f);
    EXPECT_EQ(t.CollisionLength, 2.0f);
    t.DefaultScale[1] = 3;
    // GetRadius includes the default scale: a radius of 2 times a scale of 3 gives 6.
    EXPECT_EQ(t.GetRadius(), 6.0f);
}

TEST(ObjectFilter, IncludeAndExcludeBySubTypeOrName)
{
    GUnitObjectTemplate knight("Knight"), tree("Tree");
    knight.SubType = 4;
    GObjectFilter f;
    // A new filter is in including mode with nothing listed, so it matches nothing.
    EXPECT_FALSE(f.MatchesTemplate(&knight));
    f.SubTypes.insert(4);
    EXPECT_TRUE(f.MatchesTemplate(&knight));
    // The tree still has the default subtype 1, which is not listed.
    EXPECT_FALSE(f.MatchesTemplate(&tree));
    f.Names.insert("Tree");
    // Either list is enough: the tree matches by name although its subtype is not listed, and the
    // knight still matches by subtype.
    EXPECT_TRUE(f.MatchesTemplate(&tree));
    // Excluding turns the answer round over the same two lists, so the listed knight and tree fail
    // and the unlisted rock passes.
    f.Mode = GObjectFilter::exclude;
    EXPECT_FALSE(f.MatchesTemplate(&knight));
    EXPECT_FALSE(f.MatchesTemplate(&tree));
    GUnitObjectTemplate rock("Rock");
    EXPECT_TRUE(f.MatchesTemplate(&rock));
}

// A folder of object scripts; every script appends its suggested name to Seen.
class Scan : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        const char* script = "if Seen == nil then Seen = \"\" end Seen = Seen .. SuggestedName .. \";\"";
        // The files are written in a different order from the one expected later, so the result
        // cannot come from creation order. The last three must not run: one lies in a hidden
        // folder, one has its extension in capitals and one is not a script.
        for (const char* file : {"Resource/Unit/Tree.fus", "Resource/Unit/Humans/Knight.fus",
                                 "Resource/Unit/Humans/Archer.fus", "Resource/Unit/Zed.fus",
                                 "Resource/Unit/.svn/Hidden.fus", "Resource/Unit/Shout.FUS",
                                 "Resource/Unit/notes.txt"})
            folder.write(file, script);
        // Seen starts without a string, which the script tests for before it appends. Seen() gives
        // an empty string if no script ran.
        state.L.DeclareGlobal("Seen", LuaValue());
        // Load runs the scripts in the host's main state, so this must be set before any test
        // calls it.
        host.main_state = &state.L;
    }

    std::string Seen()
    {
        const LuaValue& v = state.L.GlobalValue("Seen");
        return v.tag == LUA_TSTRING ? std::string(v.s->bytes, v.s->length) : "";
    }

    testsupport::temp_dir folder;
    libtest::ScriptState state;
    // Declared after state, so the host is destroyed before the script state that main_state
    // points to.
    GTestSimHost host;
    GTemplateRegistry registry;
};

TEST_F(Scan, RunsScriptsInListingOrderWithSubFoldersAtOnce)
{
    // Load is given no path and finds Resource/Unit from the current directory, so the directory
    // must be changed first.
    testsupport::scoped_cwd cwd(folder.path());
    registry.Load(host);
    EXPECT_EQ(libtest::Errors(), std::vector<std::string>{});
    // Sorted: Humans (a folder) before Tree and Zed; .svn and .FUS skipped.
    EXPECT_EQ(Seen(), "Humans-Archer;Humans-Knight;Tree;Zed;");
}

TEST_F(Scan, ScriptErrorsDoNotStopTheScan)
{
    // One script fails to compile and the other fails while running. Both sort before Humans, so
    // all four good scripts come after the failures.
    folder.write("Resource/Unit/Broken.fus", "this is not a script (");
    folder.write("Resource/Unit/Failing.fus", "error(\"no\")");
    testsupport::scoped_cwd cwd(folder.path());
    registry.Load(host);
    EXPECT_EQ(Seen(), "Humans-Archer;Humans-Knight;Tree;Zed;");
    EXPECT_FALSE(libtest::Errors().empty());
}

TEST_F(Scan, BuiltInsAreInByNameOnlyAndWinOverScripts)
{
    auto own = std::make_shared<GProjectileObjectTemplate>("Projectile-Generic");
    // Added before Load under the name of a built-in, to show which of the two a lookup then
    // returns.
    registry.Add(own);
    testsupport::scoped_cwd cwd(folder.path());
    registry.Load(host);
    // The map holds just the template added by hand, so Load keeps its built-ins outside ByHash.
    // Code that walks the map will not meet them, while FindByName does and prefers them to an
    // entry of the same name.
    EXPECT_EQ(registry.ByHash.size(), 1u);
    EXPECT_EQ(registry.ByHash.at(HashName("Projectile-Generic")), own);
    EXPECT_EQ(registry.FindByName("projectile-generic"), registry.GenericProjectile.get());
    EXPECT_NE(registry.GenericProjectile, own);
    for (const char* name : {"Rallyflag", "Light-Point Light", "Text-Text"})
        EXPECT_NE(registry.FindByName(name), nullptr) << name;
    EXPECT_EQ(registry.FindByName("Rallyflag")->GetClassMask(), MAPCLASS_UNIT);
    const GLightObjectTemplate& light = *registry.PointLight;
    // This is one over the root of three, the component of a unit vector whose three parts are
    // equal.
    EXPECT_EQ(light.Color[0], 0.57735032f);
    EXPECT_EQ(light.Color[2], 0.57735032f);
    EXPECT_EQ(light.Intensity, 3.0f);
    EXPECT_EQ(light.Cap, 2.0f);
    EXPECT_EQ(registry.FindByName("Text-Text"), registry.Text.get());
}

TEST(Registry, SearchNamesAndScenarioReset)
{
    GTemplateRegistry registry;
    auto tower = std::make_shared<GUnitBITemplate>("Tower");
    registry.Add(tower);
    // The first argument names the template and the second is the text to search for. Letter case
    // does not matter in the search: big TOWER is found as Big Tower.
    registry.RecordSearchName("Tower", "big TOWER");
    registry.RecordSearchName("Unknown", "Other");
    EXPECT_EQ(registry.FindBySearchName("Big Tower"), tower.get());
    // A search name recorded for a template that was never added gives null, so callers must check
    // the result.
    EXPECT_EQ(registry.FindBySearchName("Other"), nullptr);
    auto rock = std::make_shared<GUnitObjectTemplate>("Rock");
    registry.Add(rock);
    rock->InstanceCount = 4;
    tower->PlayerCounts[3] = 2;
    // Clears the counts gathered during play but keeps the templates, so the pointers held here
    // remain valid.
    registry.ResetScenarioState();
    EXPECT_EQ(rock->InstanceCount, 0);
    EXPECT_EQ(tower->PlayerCounts[3], 0) << "interactive templates reset their per-player counts";
}

TEST(RegistryDeathTest, AHashClashEndsTheProgramAsAFailure)
{
    testsupport::use_temporary_appdata();
    GTemplateRegistry registry;
    registry.Add(std::make_shared<GUnitObjectTemplate>("Tree"));
    // Names that differ only in case normalise to the same text and so to the same hash. Adding
    // the second ends the process with code 1, so the macro runs the call in a child process.
    EXPECT_EXIT(registry.Add(std::make_shared<GUnitObjectTemplate>("TREE")), ::testing::ExitedWithCode(1), "");
}

TEST(Registry, AnUnreadableScriptIsReportedAndSkipped)
{
    testsupport::use_temporary_appdata();
    testsupport::temp_dir folder;
    folder.write("Resource/Unit/Ok.fus", "Ran = 1");
    // Listed as a file, but it cannot be read.
    ASSERT_EQ(::symlink("missing-target", folder.file("Resource/Unit/Gone.fus").c_str()), 0);
    libtest::ScriptState state;
    state.L.DeclareGlobal("Ran", LuaValue());
    GTestSimHost host;
    host.main_state = &state.L;
    GTemplateRegistry registry;
    {
        testsupport::scoped_cwd cwd(folder.path());
        registry.Load(host);
    }
    // Exactly one line is reported, and it shows the path with backslashes although the file was
    // made with forward slashes.
    EXPECT_EQ(host.text_lines, (std::vector<std::string>{"Couldn't Open Unit Script \"Resource\\Unit\\Gone.fus"}));
    // Gone sorts before Ok, so a number in Ran proves that the scan went on after the failure.
    EXPECT_EQ(state.L.GlobalValue("Ran").tag, LUA_TNUMBER);
}

} // namespace
