// The names every map object and template share, read and written from
// scripts through static-model handles; the template constructors; the global
// tables and functions of the map objects.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_map_object.h"
#include "bindings/game_sources.h"
#include "game/object_services.h"
#include "game/template_registry.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

// A running scenario on a 1024-unit map with static objects 1 (at 100, 100)
// and 2 (at 100, 200) of the template "Tree", and the script state with the
// map-object and static-model bindings.
class World : public libtest::ScriptState {
public:
    World() : map(host, 0, "Map1", 32, 32)
    {
        testsupport::use_temporary_appdata();
        running = &scenario;
        templates = &registry;
        LuaSetGameSources([] { return running; }, [] { return templates; });
        LuaSetObjectServices();
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        tree = std::make_shared<GUnitObjectTemplate>("Tree");
        tree->SourceFile = "Resource\\Unit\\Tree.fus";
        registry.Add(tree);
        for (uint32_t id : {1u, 2u})
            Make(id, 100, 100.0f * id);
        for (int i = 0; i < map.SectorCount; ++i) // as the map's tick does
            map.sectors[i].UpdateBounds();
        L.DeclareGlobal("a", LuaValue());
        L.DeclareGlobal("b", LuaValue());
        L.DeclareGlobal("t", LuaValue());
        EXPECT_EQ(RunScript("a = GetObject(1) b = GetObject(2) t = GetTemplate()").result, 0);
    }
    ~World()
    {
        while (!objects.empty())
            Remove(0);
        object_services() = GObjectServices();
        LuaSetGameSources(nullptr, nullptr);
    }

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
        objects[index]->UnlinkFromSector(objects[index]->Sector);
        objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
    }

    static int GetObject(LuaState* L)
    {
        GMapObjectBase* o = running->map_objects.Find(static_cast<uint32_t>(L->ToNumber(1)));
        return o ? o->PushScriptValue(L) : L->PushNil();
    }
    static int GetTemplate(LuaState* L) { return templates->FindByName("Tree")->PushScriptValue(L); }

    GAIMapHost host;
    GAIMap map;
    GScenario scenario;
    GTemplateRegistry registry;
    std::shared_ptr<GUnitObjectTemplate> tree;
    std::vector<std::unique_ptr<GUnitObject>> objects;

private:
    struct registrar {
        explicit registrar(LuaState& L)
        {
            L.RegisterFunction("GetObject", GetObject);
            L.RegisterFunction("GetTemplate", GetTemplate);
        }
    } functions{L};
};

void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        World world;
        ExpectCase(world, c);
    }
}

TEST(MapObjectBindings, Constructors)
{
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

TEST(MapObjectBindings, ObjectNames)
{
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
    ASSERT_EQ(world.RunScript("t.CustomProperties = {Contents = \"Water\", Count = 2}").result, 0);
    world.Make(3, 300, 300);
    world.L.DeclareGlobal("c", LuaValue());
    ASSERT_EQ(world.RunScript("c = GetObject(3)").result, 0);
    ExpectCase(world, {"copied from the template", "out(c.Contents, c.Count)", {"Water 2"}});
    ExpectCase(world, {"nil keeps the key declared", "c.Count = nil out(c.Count) c.Count = 5 out(c.Count)",
                       {"nil", "5"}});
    ExpectCase(world, {"undeclared key", "c.Weight = 1", {}, "SMObject has no member named \"Weight\""});
    ExpectCase(world, {"objects made before the declaration have none", "out(a.Contents)", {"nil"}});
}

TEST(MapObjectBindings, AGoneObjectIsAnError)
{
    World world;
    world.Remove(0);
    ExpectCase(world, {"read", "out(a.PosX)", {}, "Attempt to access SMObject that no longer exists"});
    ExpectCase(world, {"write", "a.Hover = 1", {}, "Attempt to access SMObject that no longer exists"});
    // The method is read through the handle first, so the read fails.
    ExpectCase(world, {"method", "a:Remove()", {}, "Attempt to access SMObject that no longer exists"});
    ExpectCase(world, {"valid", "out(ValidMapObject(a), ValidMapObject(b), ValidMapObject(3))", {"false true false"}});
}

TEST(MapObjectBindings, Searches)
{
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
    ExpectCases({
        {"render profiles", "out(RenderProfile.Normal, RenderProfile.Vegetation, RenderProfile.NormalMapped)",
         {"0 1 2"}},
        {"classes are handles", "out(ObjectClass.StaticModel, ObjectClass.Creature)",
         {"Handle:00000001 Handle:00020000"}},
        {"LAbyID", "LAbyID(a, 2, 1, 0, 0) out(a.Associate == b)", {"false"}},
    });
    World world;
    ASSERT_EQ(world.RunScript("LAbyID(a, 2, 1, 0, 0)").result, 0);
    EXPECT_EQ(world.objects[0]->AssociateID, 258u);
}

} // namespace
