// The names every map object and template share, read and written from
// scripts through static-model handles; the template constructors; the global
// tables and functions of the map objects.
#include "script/tests/lib_fixture.h"

#include "app/records/engine.h"
#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "bindings/bind_map_object.h"
#include "bindings/tests/running_scenario.h"
#include "bindings/game_sources.h"
#include "game/template_registry.h"
#include "pathfinding/gpathmap.h"
#include "pathfinding/path_mesh_cache.h"
#include "pathfinding/tests/walk_mesh_file.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// A running scenario on a 1024-unit map with static objects 1 (at 100, 100)
// and 2 (at 100, 200) of the template "Tree", and the script state with the
// map-object and static-model bindings.
class World : public libtest::ScriptState, public bindtest::RunningScenario {
public:
    // The base classes are built first, so the script state, the scenario and the registry exist
    // when the map is made on that scenario. The two lookup functions are registered by a member,
    // before this body runs its script.
    World() : map(scenario, 0, "Map1", 32, 32)
    {
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        tree = std::make_shared<GUnitObjectTemplate>("Tree");
        // Not needed to make objects, but the error for a duplicate template quotes this file, and
        // the Constructors test expects it.
        tree->SourceFile = "Resource\\Unit\\Tree.fus";
        registry.Add(tree);
        // The y coordinate follows the ID, so the objects are 100 units apart along y. The
        // distance, angle and search cases rely on that.
        for (uint32_t id : {1u, 2u})
            Make(id, 100, 100.0f * id);
        for (int i = 0; i < map.SectorCount; ++i) // as the map's tick does
            map.sectors[i].UpdateBounds();
        // The script below assigns these names, so they are declared first; a test that needs
        // further globals declares them in the same way.
        L.DeclareGlobal("a", LuaValue());
        L.DeclareGlobal("b", LuaValue());
        L.DeclareGlobal("t", LuaValue());
        // The handles are taken after both objects exist. A failure is noted with EXPECT because
        // the fatal ASSERT form cannot be used in a constructor.
        EXPECT_EQ(RunScript("a = GetObject(1) b = GetObject(2) t = GetTemplate()").result, 0);
    }
    // Empties the list while the map is still there. An object that stayed linked would be deleted
    // by the map as well as by its own pointer here.
    ~World()
    {
        while (!objects.empty())
            Remove(0);
    }

    // Makes an object facing along x and links it to its sector, as the searches need. The list
    // owns it, so the returned pointer is good until Remove or the end of World. Later changes to
    // the template's custom properties do not reach it, which is why some tests call this after
    // changing the template.
    GUnitObject* Make(uint32_t id, float x, float y)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        objects.emplace_back(static_cast<GUnitObject*>(tree->NewObject(&map, id, x, y, 0, 0, forward, up, 0)));
        objects.back()->LinkToSector(objects.back()->Sector);
        return objects.back().get();
    }
    // Unlinks and deletes the object at that index (the map deletes what stays linked).
    void Remove(size_t index)
    {
        // Unlinking comes before the erase because erasing deletes the object. Later entries move
        // down by one, so after Remove(0) the object with ID 2 is at index 0.
        objects[index]->UnlinkFromSector(objects[index]->Sector);
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Looks the object up by its number in the running scenario and gives nil for an unknown ID.
    // It finds any object made on the map, also one that is not in the list of this class.
    static int GetObject(LuaState* L)
    {
        GMapObjectBase* o = current()->scenario.MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
        return o ? o->PushScriptValue(L) : L->PushNil();
    }
    // Relies on the constructor having registered "Tree"; the result of the lookup is used without
    // a check.
    static int GetTemplate(LuaState* L) { return current()->registry.FindByName("Tree")->PushScriptValue(L); }

    // Declared before the template and the objects, so it is destroyed after them.
    GAIMap map;
    std::shared_ptr<GUnitObjectTemplate> tree;
    std::vector<std::unique_ptr<GUnitObject>> objects;

private:
    // Being a member with an initializer, this registers both functions before the body of World's
    // constructor, whose script already calls them.
    struct registrar {
        explicit registrar(LuaState& L)
        {
            L.RegisterFunction("GetObject", GetObject);
            L.RegisterFunction("GetTemplate", GetTemplate);
        }
    } functions{L};
};

// Each case gets a new World, so changes to the template or the objects do not carry over.
void ExpectCases(const std::vector<Case>& cases) { bindtest::ExpectCasesEach<World>(cases); }

TEST(MapObjectBindings, Constructors)
{
    // A new name is stored with a capital at the start of each part, so "humans-knight" becomes
    // "Humans-Knight". The check for duplicates ignores case, and its message quotes the name as
    // the script wrote it.
    ExpectCases({
        {"new template", "local n = NewUnitObjectTemplate(\"humans-knight\") out(n.Name, n.IsStaticModel)",
         {"Humans-Knight true"}},
        {"alias", "out(NewSMObjectTemplate(\"Rock\").TemplateName)", {"Rock"}},
        {"duplicate names the first file", "NewUnitObjectTemplate(\"TREE\")", {},
         "Attempt to create object template \"TREE\" that already exists created first in "
         "\"Resource\\Unit\\Tree.fus\""},
        {"argument count", "NewUnitObjectTemplate()", {}, "Incorrect number of paramters wanted 1 got 0"},
        {"argument type", "NewUnitObjectTemplate(3)", {},
         "Paramter 1 incorrect type wanted String got Number"},
    });
}

TEST(MapObjectBindings, TemplateNames)
{
    // Numbers are read leniently and cut to whole ones: "many" gives 0 and 4.9 gives 4. Truth
    // follows the script language, where 0 counts as true. The handler member holds any value,
    // even 5, until nil clears it. Unknown names raise an error on a read too, unlike on objects.
    ExpectCases({
        {"names", "out(t.Name, t.TemplateName, t.SubType, t.MaxDrawDistance)", {"Tree Tree 1 1000000"}},
        {"lenient number", "t.SubType = \"many\" out(t.SubType) t.SubType = 4.9 out(t.SubType)", {"0", "4"}},
        {"script truth", "t.HasReflection = 0 out(t.HasReflection) t.HasReflection = false out(t.HasReflection)",
         {"true", "false"}},
        {"text of a number", "t.SearchCircleHackName = 1.5 out(t.SearchCircleHackName)", {"1.5"}},
        {"kind tests", "out(t.IsStaticModel, t.IsBareInteractive, t.AtLeastBareInteractive, t.IsLight)",
         {"true false false false"}},
        {"read only", "t.Name = \"Bush\"", {}, "SMObjectTemplate member \"Name\" is read only"},
        {"write only", "t.CustomProperties = {} out(t.CustomProperties)", {},
         "SMObjectTemplate member \"CustomProperties\" is write only"},
        {"held handler", "t.OnAssociateDestruction = 5 out(t.OnAssociateDestruction) "
                         "t.OnAssociateDestruction = nil out(t.OnAssociateDestruction)",
         {"5", "nil"}},
        {"unknown read", "out(t.Colour)", {}, "SMObjectTemplate has no member named \"Colour\""},
        {"unknown write", "t.Colour = 1", {}, "SMObjectTemplate has no member named \"Colour\""},
    });
}

TEST(MapObjectBindings, AWalkMeshIsSharedByItsFileName)
{
    testsupport::temp_dir work;
    work.write("Bridge.vyk", walk_mesh_file::ramp());
    // The script names the mesh without folder or extension, so the file is found through the
    // working directory. This is declared after the folder and therefore ends before it.
    testsupport::scoped_cwd in_work{work.path()};
    World world;
    auto other = std::make_shared<GUnitObjectTemplate>("Pier");
    world.registry.Add(other);
    world.L.DeclareGlobal("p", LuaValue());
    ASSERT_EQ(world.RunScript("p = t t.WalkMesh = \"Bridge\"").result, 0);
    ASSERT_NE(world.tree->WalkMesh, nullptr);
    EXPECT_EQ(world.tree->WalkMesh->vertices.size(), 4u);
    // Loads through the cache directly and with another spelling. Getting the very same pointer
    // shows that the file name is compared without regard to case.
    other->WalkMesh = gpath_mesh_cache::load("bridge");
    EXPECT_EQ(other->WalkMesh, world.tree->WalkMesh) << "one share per file, whatever the case";
    EXPECT_EQ(world.RunScript("out(t.WalkMesh)").error, "SMObjectTemplate member \"WalkMesh\" is write only");
    // A missing file is no script error. The template loses the mesh it had, where a missing sound
    // name in the Sfx list leaves the old entry.
    ASSERT_EQ(world.RunScript("t.WalkMesh = \"Nowhere\"").result, 0);
    EXPECT_EQ(world.tree->WalkMesh, nullptr);
}

TEST(MapObjectBindings, ObjectNames)
{
    // Location counts from 1, so entry 2 is the y coordinate. A name the object lacks is looked up
    // in the template on a read, which gives SubType 1, but not on a write. An unknown name reads
    // nil here. An Associate that is no object clears the link.
    ExpectCases({
        {"position", "out(a.PosX, a.PosY, a.WalkLevel, a.Location[2], a.Location.Level)", {"100 100 0 100 0"}},
        {"ID is a handle", "out(a.ID)", {"Handle:00000001"}},
        {"read through to the template", "out(a.SubType, a.Name)", {"1 Tree"}},
        {"template names are not writable here", "a.SubType = 3", {},
         "SMObject has no member named \"SubType\""},
        {"unknown read is nil", "out(a.Colour)", {"nil"}},
        {"unknown write", "a.Colour = 1", {}, "SMObject has no member named \"Colour\""},
        {"no save", "a.NoSave = 1 out(a.NoSave)", {"true"}},
        {"associate", "a.Associate = b out(a.Associate == b) a.Associate = 7 out(a.Associate)", {"true", "nil"}},
        {"player of a static object", "out(a.Player)", {"nil"}},
    });
}

TEST(MapObjectBindings, Methods)
{
    // The objects are 100 apart, yet a radius of 99.5 still counts as inside while 99 does not,
    // and a hit reads as 1 rather than true. Angles are in degrees from the x axis: b lies along y
    // from a, so 90 one way and 270 back. Three dice of one side can give nothing but 3. The ID 2
    // shows as the fifth of eight numbers in the transferable text.
    ExpectCases({
        {"inside circle", "out(a:InsideCircle(b, 99.5), a:InsideCircle(b, 99))", {"1 false"}},
        {"distance and angle", "out(a:DistanceTo(b), a:AngleTo(b), b:AngleTo(a))", {"100 90 270"}},
        {"angle zero", "b:TeleportToPosition(300, 100) out(a:AngleTo(b))", {"0"}},
        {"random of one draws nothing", "local s = a:Random32() out(a:Random(1))", {"0"}},
        {"dice of one side", "out(a:RollDice(3, 1), a:RollDice(0, 6))", {"3 0"}},
        {"random limit", "a:Random(0)", {}, "Random limit last than 1"},
        {"transferable ID", "out(b:GetTransferableIDStr())", {"{0,0,0,0,2,0,0,0}"}},
        {"orientation", "a:SetOrientation(1, 0, 0) local s, l, d = a:GetOrientation() out(s > 0.999, s < 1.001, l, d)",
         {"true true 0 0"}},
        {"association", "a:LinkAssociation(b) out(b.Associate == a)", {"true"}},
        {"dot instead of colon", "a.Remove()", {},
         "Self Parameter incorrect type wanted MapObjectBase got Nil did you forget to use ':' instead of '.'"},
        {"argument count", "a:DistanceTo()", {}, "Incorrect number of paramters wanted 1 got 0"},
        {"spin checks its numbers", "a:Spin(1, \"x\")", {},
         "Paramter 2 incorrect type wanted Number got String"},
    });
}

TEST(MapObjectBindings, CustomPropertiesDeclaredByTheTemplate)
{
    World world;
    // The declaration comes before Make, because an object takes its custom properties from the
    // template when it is created. The object a already exists and gets none, as the last case
    // shows.
    ASSERT_EQ(world.RunScript("t.CustomProperties = {Contents = \"Water\", Count = 2}").result, 0);
    world.Make(3, 300, 300);
    world.L.DeclareGlobal("c", LuaValue());
    ASSERT_EQ(world.RunScript("c = GetObject(3)").result, 0);
    ExpectCase(world, {"copied from the template", "out(c.Contents, c.Count)", {"Water 2"}});
    // Setting a declared key to nil empties the value but keeps the key, so the 5 can be written
    // afterwards. A key that was never declared is refused.
    ExpectCase(world, {"nil keeps the key declared", "c.Count = nil out(c.Count) c.Count = 5 out(c.Count)",
                       {"nil", "5"}});
    ExpectCase(world, {"undeclared key", "c.Weight = 1", {}, "SMObject has no member named \"Weight\""});
    ExpectCase(world, {"objects made before the declaration have none", "out(a.Contents)", {"nil"}});
}

TEST(MapObjectBindings, AGoneObjectIsAnError)
{
    World world;
    // Index 0 is the object behind a, while b stays alive for the comparison in the last case.
    world.Remove(0);
    ExpectCase(world, {"read", "out(a.PosX)", {}, "Attempt to access SMObject that no longer exists"});
    ExpectCase(world, {"write", "a.Hover = 1", {}, "Attempt to access SMObject that no longer exists"});
    // The method is read through the handle first, so the read fails.
    ExpectCase(world, {"method", "a:Remove()", {}, "Attempt to access SMObject that no longer exists"});
    // ValidMapObject is the way for a script to ask without an error: a gone object and a value
    // that is no handle both give false.
    ExpectCase(world, {"valid", "out(ValidMapObject(a), ValidMapObject(b), ValidMapObject(3))", {"false true false"}});
}

TEST(MapObjectBindings, Searches)
{
    // The searching object finds itself: from b, b comes first at distance 0 and a second at 100,
    // both within 150. With a radius of 50, a finds itself alone. The filter may be a class or a
    // table of template names in any case; with no filter the list is empty.
    ExpectCases({
        {"sorted pops the nearest first",
         "local pop, list = b:SearchCircle_Sorted(150, -1, ObjectClass.StaticModel) out(list._last) "
         "out(pop(list) == b, pop(list) == a, list._last)",
         {"2", "true true 0"}},
        {"for loop over the sorted search", "local n = 0 for o in a:SearchCircle_Sorted(150, -1, {\"tree\"}) do n = n + 1 end out(n)",
         {"2"}},
        {"no filter finds nothing", "local pop, list = a:SearchCircle_Sorted(150, -1) out(list._last)", {"0"}},
        {"unsorted", "local pop, list = a:SearchCircle(50, -1, ObjectClass.StaticModel) out(list._last, list[1] == a)",
         {"1 true"}},
        {"bad radius", "a:SearchCircle_Sorted(0, -1)", {},
         "SearchCircle_Sorted got bad Radius (1st parameter) wants number greater then zero"},
        {"bad player", "a:SearchCircle_Sorted(10, 30)", {},
         "SearchCircle_Sorted got bad Player (2nd parameter) wants 0-30 or -1 for any player"},
    });
}

TEST(MapObjectBindings, GlobalTables)
{
    // Class handles print as eight hexadecimal digits. The four numbers after a are ID bytes,
    // lowest first, so 2, 1, 0, 0 means 258 and not the object b with ID 2.
    ExpectCases({
        {"render profiles", "out(RenderProfile.Normal, RenderProfile.Vegetation, RenderProfile.NormalMapped)",
         {"0 1 2"}},
        {"classes are handles", "out(ObjectClass.StaticModel, ObjectClass.Creature)",
         {"Handle:00000001 Handle:00020000"}},
        {"LAbyID", "LAbyID(a, 2, 1, 0, 0) out(a.Associate == b)", {"false"}},
    });
    // The case above shows that the link does not lead to b. This looks at the stored number
    // itself: 258 is kept although no object has that ID.
    World world;
    ASSERT_EQ(world.RunScript("LAbyID(a, 2, 1, 0, 0)").result, 0);
    EXPECT_EQ(world.objects[0]->AssociateID, 258u);
}


// Sounds of the template "Tree": key 1 is "Hit", key 0 is absent.
class Sounds : public ::testing::Test {
protected:
    // Sounds are stored under text keys, so the number 1 of a script finds "1". The second object
    // gets a hover height of 5 so that a queued sound shows whether the height was taken along.
    Sounds()
    {
        world.tree->Sounds["1"] = &hit;
        world.objects[1]->Hover = 5;
    }
    World world;
    GSoundEffect hit{audio_system(), "Hit", true, 4};
};

TEST_F(Sounds, PlaySfxQueuesAtTheObjectsPositionAndHeight)
{
    // The key 1.7 is cut to 1 and plays, key 2 has no sound and queues nothing, and b plays at its
    // hover height. That makes two entries, in the order of the calls.
    ExpectCase(world, {"queued", "a:PlaySfx(1.7) a:PlaySfx(2) b:PlaySfx(1)", {}});
    ASSERT_EQ(world.scenario.QueuedSounds().size(), 2u);
    const GQueuedSound& first = world.scenario.QueuedSounds()[0];
    const GQueuedSound& second = world.scenario.QueuedSounds()[1];
    EXPECT_EQ(first.effect, &hit);
    EXPECT_EQ(std::vector<float>({first.x, first.y, first.z}), std::vector<float>({100, 100, 0}));
    EXPECT_EQ(std::vector<float>({second.x, second.y, second.z}), std::vector<float>({100, 200, 5}));
    EXPECT_TRUE(world.scenario.VoiceQueue().empty());
}

TEST_F(Sounds, PlayOtherSfxTakesTheOthersSoundAndPlaysItHere)
{
    auto rock = std::make_shared<GUnitObjectTemplate>("Rock");
    world.registry.Add(rock);
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // This object is owned here and never linked to a sector. GetObject still finds it, so
    // creating it is enough to enter its ID.
    std::unique_ptr<GMapObjectBase> stone(rock->NewObject(&world.map, 9, 600, 700, 0, 2, forward, up, 0));
    world.L.DeclareGlobal("s", LuaValue());
    // Of the three calls the first alone queues a sound. "Rock" has none of its own, so it is
    // silent both when it plays itself and when a asks for its sound. The entry carries the place
    // of the caller s, not that of a.
    ExpectCase(world, {"queued", "s = GetObject(9) s:PlayOtherSfx(a, 1) s:PlaySfx(1) a:PlayOtherSfx(s, 1)", {}});
    ASSERT_EQ(world.scenario.QueuedSounds().size(), 1u);
    const GQueuedSound& q = world.scenario.QueuedSounds()[0];
    EXPECT_EQ(q.effect, &hit);
    EXPECT_EQ(std::vector<float>({q.x, q.y, q.z}), std::vector<float>({600, 700, 2}));
}

TEST_F(Sounds, PlayVoiceSfxTakesAUseAndJoinsTheVoiceQueue)
{
    // Taken before the script runs, because the check compares the change: the one queued voice
    // adds one use, and the call with the absent key 3 adds none.
    const uint32_t uses = hit.use_count;
    ExpectCase(world, {"voice", "b:PlayVoiceSfx(1) a:PlayVoiceSfx(3)", {}});
    ASSERT_EQ(world.scenario.VoiceQueue().size(), 1u);
    const GQueuedSound& v = world.scenario.VoiceQueue()[0];
    EXPECT_EQ(v.effect, &hit);
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({100, 200, 5}));
    EXPECT_EQ(hit.use_count, uses + 1u);
    EXPECT_TRUE(world.scenario.QueuedSounds().empty());
}

TEST_F(Sounds, ArgumentErrors)
{
    // Method arguments are checked strictly: the text "1" is refused and not converted to a
    // number.
    ExpectCase(world, {"key type", "a:PlaySfx(\"1\")", {}, "Paramter 1 incorrect type wanted Number got String"});
    ExpectCase(world, {"count", "a:PlayVoiceSfx()", {}, "Incorrect number of paramters wanted 1 got 0"});
    ExpectCase(world, {"other object", "a:PlayOtherSfx(1, 1)", {},
                       "Paramter 1 incorrect type wanted MapObjectBase got Number"});
}

TEST_F(Sounds, SfxListReadsByTruncatedKey)
{
    // Number keys are cut, so 1.9 reads entry 1. The text "1" is not taken as a number; it reads
    // key 0, which is absent at this point and gives nil. Objects read the list of their template.
    ExpectCase(world, {"keys", "out(t.Sfx[1] ~= nil, t.Sfx[1.9] ~= nil, t.Sfx[2], t.Sfx[\"1\"], a.Sfx[1] ~= nil)",
                       {"true true nil nil true"}});
    // With key 0 present, the same kind of read now finds a sound, which separates falling back to
    // key 0 from simply finding nothing.
    world.tree->Sounds["0"] = &hit;
    ExpectCase(world, {"any other key reads key 0", "out(t.Sfx[\"x\"] ~= nil, t.Sfx[true] ~= nil)", {"true true"}});
}

TEST_F(Sounds, SfxListWritesTakeTheEffectOfTheName)
{
    testsupport::temp_dir folder;
    // The effect is looked up by file name below the working directory, with the extension added.
    // These few bytes are enough for the name to be found.
    folder.write("Sound/Bell.wav", "RIFF");
    folder.write("7.wav", "RIFF");
    testsupport::scoped_cwd cwd(folder.path());
    // The key 4.5 is cut to 4, and the number 7 is turned into the name "7". "Missing" has no
    // file, so entry 1 keeps its sound, and a table is no name, so key 5 is not created.
    ExpectCase(world, {"writes", "t.Sfx[3] = \"Sound/Bell\" t.Sfx[4.5] = 7 t.Sfx[1] = \"Missing\" t.Sfx[5] = {}", {}});
    const auto& sounds = world.tree->Sounds;
    ASSERT_EQ(sounds.count("3"), 1u);
    EXPECT_EQ(sounds.at("3")->name, "Sound/Bell");
    ASSERT_EQ(sounds.count("4"), 1u);
    EXPECT_EQ(sounds.at("4")->name, "7");
    EXPECT_EQ(sounds.at("1"), &hit); // no effect of that name: the entry stays
    EXPECT_EQ(sounds.count("5"), 0u);
    // The registry's effects end here: the objects must not release them later.
    world.tree->Sounds.erase("3");
    world.tree->Sounds.erase("4");
    audio_system().registry.Clear();
}

TEST(MapObjectBindings, HoverModifier)
{
    World world;
    // The second call for a replaces the first, since the map keeps one modifier for an object ID.
    // The call for b lasts 0.1 seconds, which is less than one step at four steps a second, and
    // adds nothing.
    ExpectCase(world, {"set and replaced", "a:HoverModifier(1, 0, 20) a:HoverModifier(2, 4, 10) b:HoverModifier(0.1, 0, 1)",
                       {}});
    ASSERT_EQ(world.map.HeightModifiers.size(), 1u);
    const GHeightModifier& m = world.map.HeightModifiers.at(1);
    // The change is stored as a difference: from 4 to 10 is 6. Two seconds make a duration of 8
    // steps.
    EXPECT_EQ(std::vector<float>({m.Start, m.Change}), std::vector<float>({4, 6}));
    EXPECT_EQ(m.StepsDone, 0);
    EXPECT_EQ(m.Duration, 8);
    ExpectCase(world, {"numbers", "a:HoverModifier(1, nil, 2)", {}, "Paramter 2 incorrect type wanted Number got Nil"});
}

TEST(MapObjectBindings, ScriptNamesDuringAMapCopyWithoutThem)
{
    World world;
    world.L.DeclareGlobal("Objects", LuaValue());
    // A named object is entered in this global table under its name, so the table has to exist
    // before a script sets ScriptName.
    ASSERT_EQ(world.RunScript("Objects = {}").result, 0);
    // While this is on, writing a name is ignored without an error. The flag belongs to the whole
    // program, so it is turned off again for the second case and for the tests that follow.
    engine().no_script_names = true;
    ExpectCase(world, {"ignored", "a.ScriptName = \"Gate\" out(a.ScriptName, Objects.Gate)", {"nil nil"}});
    engine().no_script_names = false;
    ExpectCase(world, {"named", "a.ScriptName = \"Gate\" out(a.ScriptName, Objects.Gate == a)", {"Gate true"}});
}

TEST(MapObjectBindings, ObjectsReachThePathMapThroughTheInstalledHooks)
{
    World world;
    auto mesh = std::make_shared<gpath_mesh_real>();
    // A flat square of two triangles, 32 units wide and 10 high above its origin. Its bounds are
    // filled in by hand because it is not read from a file.
    mesh->vertices = {{-16, -16, 10}, {16, -16, 10}, {16, 16, 10}, {-16, 16, 10}};
    mesh->indices = {0, 1, 3, 1, 2, 3};
    mesh->bounds_min = {-16, -16, 10};
    mesh->bounds_max = {16, 16, 10};
    world.tree->WalkMesh = mesh;
    world.tree->CollisionRadius = 4;
    // At (600, 600) the square covers 584 to 616 on both axes. The template has its mesh and
    // radius by now, so the new object is made with them.
    GUnitObject* bridge = world.Make(7, 600, 600);
    // Emptied so that whatever is pending afterwards was put there by OnCreation.
    world.map.PathMap->pending.clear();
    bridge->OnCreation(nullptr, false);
    ASSERT_TRUE(bridge->WalkMeshInstance);
    ASSERT_FALSE(world.map.PathMap->pending.empty()); // the footprint square and the walk mesh
    // The entries were just added to the tree, so its bounds are renewed from the root before
    // anything is looked up in it.
    world.map.PathMap->quadtree.update_bounds(world.map.PathMap->quadtree.root());

    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    GUnitObjectTemplate walker("Walker");
    // The point (603, 605) lies within the square and the object is on level 1, so it takes the
    // height 10 and remembers the ID 7 of what it stands on. Its template is a local that was
    // never registered, declared first so that it outlives the object.
    std::unique_ptr<GMapObjectBase> above(walker.NewObject(&world.map, 8, 603, 605, 1, 0, forward, up, 0));
    EXPECT_FLOAT_EQ(above->Elevation, 10.0f);
    EXPECT_EQ(above->StandingOnID, 7u);
    // The object's own walk mesh is not under it.
    bridge->SetLocation(bridge->X, bridge->Y, 1);
    // Zero means that nothing is underneath, although the bridge stands in the middle of its own
    // mesh on the same level that carried the walker.
    EXPECT_EQ(bridge->StandingOnID, 0u);
}

} // namespace
