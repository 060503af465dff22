// Particle effects, lights, markers and child objects as scripts see them:
// template defaults and stored forms, the object handles, the child methods
// of a modelled parent and the child handles.
#include "script/tests/lib_fixture.h"

#include "bindings/bind_child.h"
#include "bindings/bind_light.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_marker.h"
#include "bindings/bind_particle.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "game/light_object.h"
#include "render/mesh.h"
#include "game/template_registry.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "bindings/tests/binding_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using libtest::Case;
using libtest::ExpectCase;

namespace {

// Runs short Lua scripts against a small live scenario and compares their printed lines, their
// error text or the C++ fields behind the handles. Fx builds the world and the script state,
// ExpectCases gives each table entry a fresh Fx, and the longer tests keep one Fx so that they can
// remove objects or step the scenario between scripts. The bindings reach the scenario and the
// registry through source functions that capture nothing, so these two pointers carry the current
// fixture to them; Fx sets them before its first script and drops the sources when it ends.
GScenario* running_scenario = nullptr;
GTemplateRegistry* running_registry = nullptr;

// The parent of the child methods: a live static model.
GModeledObject* SelfModel(LuaState* L)
{
    // The handle is resolved afresh on each call. A wrong tag, an ID that finds nothing and an
    // object of another class all end as a null model, since dynamic_cast passes null through, and
    // so share the one self error below.
    const LuaValue* self = L->Slot(1);
    GMapObjectBase* o = self && self->tag == LuaFindHandleTag(L, lua_type::SMObject) ? LuaFindMapObject(self->u)
                                                                                     : nullptr;
    auto* model = dynamic_cast<GModeledObject*>(o);
    if (!model)
        L->SelfTypeError(lua_type::SMObject);
    return model;
}

// A running scenario whose map holds a static model (1), an emitter (2), a
// light (3) and a marker (4), with the globals sm, pe, light and marker.
class Fx : public libtest::ScriptState {
public:
    Fx() : map(scenario, 0, "Map1", 32, 32)
    {
        testsupport::use_temporary_appdata();
        running_scenario = &scenario;
        running_registry = &registry;
        host.registry = &registry;
        host.settings.EnableUnitAI = true;
        LuaSetGameSources([] { return running_scenario; }, [] { return running_registry; });
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        // Puts the child methods into the object table of the static model family, so that
        // sm:NewChildObject and its companions resolve on an ordinary model handle; SelfModel
        // turns that handle into the parent.
        LuaRegisterChildMethods<GUnitObject, SelfModel>(LuaFamilyTables<StaticModelFamily>().objects);
        LuaSetUp_ParticleEffect(&L);
        LuaSetUp_Light(&L);
        LuaSetUp_Marker(&L);
        LuaSetUp_ChildParticle(&L);
        LuaSetUp_ChildText(&L);
        LuaSetUp_ChildModeled(&L);
        // SetAnimation on a model child checks its first argument against this handle type, and
        // its error text names it.
        L.RegisterHandleType(lua_type::Animation);
        registry.Load(host); // no main state: the built-ins
        auto flag = std::make_shared<GUnitObjectTemplate>("Flag");
        flag->CollisionHeight = 3.0f;
        auto smoke = std::make_shared<GParticleObjectTemplate>("Smoke");
        auto lamp = std::make_shared<GLightObjectTemplate>("Lamp");
        auto spot = std::make_shared<GMarkerObjectTemplate>("Spot");
        for (std::shared_ptr<GMapObjectBaseTemplate> t :
             std::initializer_list<std::shared_ptr<GMapObjectBaseTemplate>>{flag, smoke, lamp, spot})
            registry.Add(t);
        // The IDs are fixed here because the tests use the same numbers in Get, Object and Remove:
        // 1 model, 2 emitter, 3 light, 4 marker.
        Place(*flag, 1);
        Place(*smoke, 2);
        Place(*lamp, 3);
        Place(*spot, 4);
        L.RegisterFunction("Get", Get);
        // The globals are declared as nil before a script assigns them; a test that needs further
        // ones, such as kept or turn_on, declares them itself.
        for (const char* name : {"sm", "pe", "light", "marker", "c", "d"})
            L.DeclareGlobal(name, LuaValue());
        // EXPECT is used because the fatal ASSERT forms return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(RunScript("sm = Get(1) pe = Get(2) light = Get(3) marker = Get(4)").result, 0);
    }
    // The sectors link to the objects by raw pointer, so each object leaves its sector while the
    // map is still alive and only then is deleted. An entry may be null when a test has released
    // its object to the simulation step. Clearing the sources last keeps later tests from reaching
    // this fixture's scenario.
    ~Fx()
    {
        for (auto& o : objects)
            if (o && o->Sector)
                o->UnlinkFromSector(o->Sector);
        objects.clear();
        LuaSetGameSources(nullptr, nullptr);
    }

    // Makes an object at (100, 100) facing along x with z up. The final 2 is the player, which the
    // marker cases read back as marker.Player.
    void Place(GMapObjectBaseTemplate& t, uint32_t id)
    {
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        objects.emplace_back(t.NewObject(&map, id, 100, 100, 1, 0, forward, up, 2));
        // The new object already knows its sector; linking also enters it in that sector's own
        // list.
        objects.back()->LinkToSector(objects.back()->Sector);
    }
    // Takes an object out of the world in the order unlink, OnDestruction, delete, so that the
    // sector list does not keep a dangling entry. Handles held by scripts stay behind on purpose,
    // as the tests then use them. An unknown ID changes nothing.
    void Remove(uint32_t id)
    {
        for (size_t i = 0; i < objects.size(); ++i)
            if (objects[i] && objects[i]->ID == id) {
                // The return after the erase matters, because erasing shifts the later entries and
                // would leave the loop index pointing past one of them.
                objects[i]->UnlinkFromSector(objects[i]->Sector);
                objects[i]->OnDestruction();
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }
    // Looks the object up by ID in the scenario rather than in the fixture's list, so it sees what
    // the bindings see. The result is null when the ID is gone or the object is not an O.
    template <class O>
    O* Object(uint32_t id)
    {
        return dynamic_cast<O*>(scenario.MapObjects().Find(id));
    }

    // Script function Get(id): the object's own handle, or nil for an ID that finds nothing.
    static int Get(LuaState* L)
    {
        GMapObjectBase* o = running_scenario->MapObjects().Find(static_cast<uint32_t>(L->ToNumber(1)));
        return o ? o->PushScriptValue(L) : L->PushNil();
    }

    // Declaration order counts: the scenario takes the host and the map takes the scenario, so
    // they are built in this order and destroyed in reverse.
    bindtest::BindingHost host;
    GTemplateRegistry registry;
    GScenario scenario{host};
    GAIMap map;
    // Owns the placed objects. An entry must be released before the scenario deletes the same
    // object, or it would be deleted twice.
    std::vector<std::unique_ptr<GMapObjectBase>> objects;
};

// A new fixture for each case keeps writes from leaking into the next one, and lets several cases
// create a template of the same name, such as Fire, without the duplicate error.
void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        Fx fx;
        ExpectCase(fx, c);
    }
}

// Covers the conversions between script values and stored ones. Cone angles are degrees in
// scripts, with 45 as the default. TimeToTurnOff goes up to a multiple of 0.25, so 1.1 reads back
// as 1.25 where the nearest multiple would be 1, and a string stores 0. IsOn is the reverse of
// what its name suggests: false while TurnOnOffMode is 1, true once TurnOff makes it -1.
TEST(ParticleEffectBindings, TemplatesAndObjects)
{
    // A colour read from a template is a view, so c.y = 0.5 changes t.Color1 itself. A table sets
    // the components, while a plain number such as 7 leaves x at 0. An emitter keeps its own
    // LifeSpan but does not fall back to its template, so pe.VisualSize reads nil and writing it
    // raises. Unknown names read as nil on the object but raise on the template.
    ExpectCases({
        {"template defaults",
         "local t = NewPFXObjectTemplate('Fire') out(t.ParticleCount, t.Frequency, t.Size_Initial, t.Speed, "
         "t.LifeSpan, t.VisualSize, t.Opacity_Initial, t.IsCubic, t.TimeToTurnOff, t.Texture)",
         {"128 4 16 16 4 4 1 false -0.25 nil"}},
        {"cone angles in degrees", "local t = NewParticleEffectObjectTemplate('Fire') out(t.ConeAngleMax > 44.999 "
                                   "and t.ConeAngleMax < 45.001) t.ConeAngleMax = 90 out(t.ConeAngleMax)",
         {"true", "90"}},
        {"colours through their points",
         "local t = NewPFXObjectTemplate('Fire') local c = t.Color1 out(c.x, c.y, c.z) c.y = 0.5 "
         "out(t.Color1.y) t.Color2 = {0, 1, 0} out(t.Color2.y) t.EmiterScale = 7 out(t.EmiterScale.x)",
         {"1 0 0", "0.5", "1", "0"}},
        {"switch-off in whole steps", "pe.TimeToTurnOff = 1.1 out(pe.TimeToTurnOff) pe.TimeToTurnOff = 'x' "
                                      "out(pe.TimeToTurnOff)",
         {"1.25", "0"}},
        {"inverted IsOn", "out(pe.IsOn, pe.TurnOnOffMode) pe:TurnOff() out(pe.IsOn, pe.TurnOnOffMode) pe:TurnOn() "
                          "out(pe.IsOn, pe.TurnOnOffMode)",
         {"false 1", "true -1", "false 1"}},
        {"no read-through to the template", "out(pe.VisualSize, pe.LifeSpan, pe.Nope)", {"nil 4 nil"}},
        {"count truncated", "pe.ParticleCount = 7.9 out(pe.ParticleCount)", {"7"}},
        {"phase written for both steps", "pe.Time = 0.5 out(pe.Time)", {"0.5"}},
        {"age window", "pe:SetAgeMax(0.25, 0.5) pe:SetAgeMin(0, 0.125)", {}},
        {"age window arguments", "pe:SetAgeMax(0.25)", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"age window types", "pe:SetAgeMin(0.25, 'x')", {}, "Paramter 2 incorrect type wanted Number got String"},
        {"self check", "pe.TurnOn(sm)", {},
         "Self Parameter incorrect type wanted ParticleEffectObject got SMObject did you forget to use ':' instead "
         "of '.'"},
        {"unknown template name", "local t = NewPFXObjectTemplate('Fire') local x = t.Nope", {},
         "ParticleEffectObjectTemplate has no member named \"Nope\""},
        {"template names not written through the object", "pe.VisualSize = 1", {},
         "ParticleEffectObject has no member named \"VisualSize\""},
        {"shared object names, no template names", "out(pe.PosX, pe.IsParticleEffect)", {"100 nil"}},
    });
}

// Checks the C++ fields behind the script names, then what is left of an emitter's method and
// point view once the emitter is gone.
TEST(ParticleEffectBindings, WritesReachTheEmitter)
{
    Fx fx;
    fx.L.DeclareGlobal("turn_on", LuaValue());
    fx.L.DeclareGlobal("kept", LuaValue());
    // turn_on keeps the method as a plain function, because after the removal pe.TurnOn would
    // already fail at the member lookup. kept holds a view of Color2, and the table gives Time a
    // separate value for each of its two steps.
    ASSERT_EQ(fx.RunScript("pe.EmiterScale.z = 3 pe:SetAgeMax(0.25, 0.5) pe.ConeAngleMin = 90 turn_on = pe.TurnOn "
                           "kept = pe.Color2 pe.Time = {0.75, 0.875}")
                  .result,
              0);
    const GParticleObject* e = fx.Object<GParticleObject>(2);
    EXPECT_EQ(e->Params.EmiterScale[2], 3.0f);
    EXPECT_EQ(e->Params.AgeMax[0], 0.25f);
    EXPECT_EQ(e->Params.AgeMax[1], 0.5f);
    // The script wrote 90 degrees and the field holds radians: 90 * pi / 180 = 1.5707964.
    EXPECT_FLOAT_EQ(e->Params.ConeAngleMin, 1.5707964f);
    EXPECT_EQ(e->Params.Time[0], 0.75f) << "a saved phase sets this step and the next";
    EXPECT_EQ(e->Params.Time[1], 0.875f);
    fx.Remove(2);
    const auto run = fx.RunScript("local x = pe.LifeSpan");
    EXPECT_EQ(run.error, "Attempt to access Particle that no longer exists");
    // The view looks up its emitter again at each access, so it raises the same error as the
    // handle.
    EXPECT_EQ(fx.RunScript("local y = kept.y").error, "Attempt to access Particle that no longer exists");
    // The self check also fails for a handle of the right type whose object is gone, which is why
    // the wanted and the received type read the same here.
    EXPECT_EQ(fx.RunScript("turn_on(pe)").error,
              "Self Parameter incorrect type wanted ParticleEffectObject got ParticleEffectObject did you forget to "
              "use ':' instead of '.'");
}

// Lights differ from emitters in two ways: a name the light lacks is read from its template, as
// with MaxDrawDistance, and a name unknown to both raises instead of giving nil. Writes do not
// reach the template in either family.
TEST(LightBindings, FourNamesAndTheMapObjectFamily)
{
    // Enabled follows Lua truth, so 0 switches the light on and only false and nil switch it off.
    // The default colour has equal parts of 1 / sqrt(3), about 0.57735, which makes it a vector of
    // length 1. Lamp is a duplicate because the fixture has already added a template of that name.
    ExpectCases({
        {"template defaults", "local t = NewLightObjectTemplate('Torch') out(t.Intensity, t.Cap, t.Color.x > 0.57735 "
                              "and t.Color.x < 0.577351, t.Name)",
         {"3 2 true Torch"}},
        {"light values", "out(light.Intensity, light.Enabled, light.PosY)", {"3 true 100"}},
        {"Enabled takes script truth", "light.Enabled = false out(light.Enabled) light.Enabled = 0 "
                                       "out(light.Enabled) light.Enabled = nil out(light.Enabled)",
         {"false", "true", "false"}},
        {"colour by point and by table", "light.Color.x = 0.25 out(light.Color.x) light.Color = {1, 0, 0} "
                                         "out(light.Color.x, light.Color.y)",
         {"0.25", "1 0"}},
        {"non-numbers write 0", "light.Cap = 'x' out(light.Cap)", {"0"}},
        {"template names read through", "out(light.MaxDrawDistance > 0)", {"true"}},
        {"unknown read on a light", "local x = light.Colour", {}, "LightObject has no member named \"Colour\""},
        {"unknown read on a template", "local x = NewLightObjectTemplate('Torch').Colour", {},
         "LightObjectTemplate has no member named \"Colour\""},
        {"unknown write", "light.Colour = 1", {}, "LightObject has no member named \"Colour\""},
        {"template names not written through the light", "light.MaxDrawDistance = 1", {},
         "LightObject has no member named \"MaxDrawDistance\""},
        {"duplicate template", "NewLightObjectTemplate('Lamp')", {},
         "Attempt to create object template \"Lamp\" that already exists created first in \"\""},
    });
}

TEST(LightBindings, GoneLightsAndTheirValues)
{
    Fx fx;
    fx.L.DeclareGlobal("kept", LuaValue());
    ASSERT_EQ(fx.RunScript("light.Color = {0, 2, 0} light.Intensity = 5 light.Enabled = false kept = light.Color")
                  .result,
              0);
    const GLightObject* l = fx.Object<GLightObject>(3);
    EXPECT_EQ(l->Color[1], 2.0f);
    EXPECT_EQ(l->Intensity, 5.0f);
    // Enabled is a bit in Flags shared by map objects, not a field of the light.
    EXPECT_FALSE(l->Flags & GMapObjectBase::Enabled);
    // The light stores level 0 although Place passes 1.
    EXPECT_EQ(l->MapLevel, 0u); // placed on level 1
    fx.Remove(3);
    EXPECT_EQ(fx.RunScript("local x = light.Color").error, "Attempt to access Light that no longer exists");
    // A colour view kept past the light never reaches it.
    EXPECT_EQ(fx.RunScript("kept.x = 1").error, "Attempt to access Light that no longer exists");
}

// Template members come in three kinds: readable and writable, write only such as CollisionWidth,
// and read only such as CollisionQuickRadius, which follows from the others.
TEST(MarkerBindings, TemplatesAndMarkers)
{
    // The quick radius reaches to the corner of the collision shape: a radius of 2 alone gives 2,
    // and adding a width of 3 gives sqrt(2 * 2 + 3 * 3) = sqrt(13). View and Player start from the
    // template and the placing call, then belong to the marker. A mesh name without a file stores
    // nil and raises nothing.
    ExpectCases({
        {"template defaults",
         "local t = NewMarkerObjectTemplate('Gate') local s = t.DefaultScale out(t.HasCollision, "
         "t.CollisionQuickRadius, t.CollisionHeight, t.View, t.Player, s.x, s.y, s.z, t.Mesh)",
         {"false 1 -1 0 -1 1 1 1 nil"}},
        {"collision setters", "local t = NewMarkerObjectTemplate('Gate') t.CollisionRadius = 2 "
                              "out(t.CollisionQuickRadius) t.CollisionWidth = 3 "
                              "out(t.CollisionQuickRadius == math.sqrt(13))",
         {"2", "true"}},
        {"setters are write only", "local x = NewMarkerObjectTemplate('Gate').CollisionWidth", {},
         "MarkerObjectTemplate member \"CollisionWidth\" is write only"},
        {"quick radius is read only", "NewMarkerObjectTemplate('Gate').CollisionQuickRadius = 1", {},
         "MarkerObjectTemplate member \"CollisionQuickRadius\" is read only"},
        {"marker values", "out(marker.View, marker.Player, marker.CollisionHeight) marker.View = 30 "
                          "marker.Player = 44 out(marker.View, marker.Player)",
         {"0 2 -1", "30 44"}},
        {"template names not written through the marker", "marker.CollisionHeight = 1", {},
         "MarkerObject has no member named \"CollisionHeight\""},
        {"missing mesh file stores none", "local t = NewMarkerObjectTemplate('Gate') t.Mesh = 'nowhere' out(t.Mesh)",
         {"nil"}},
    });
}

TEST(MarkerBindings, GoneMarker)
{
    Fx fx;
    // The global marker still holds its handle; the write has to fail at the lookup of the ID.
    fx.Remove(4);
    EXPECT_EQ(fx.RunScript("marker.View = 1").error, "Attempt to access Marker that no longer exists");
}

// The methods are called on sm and their argument numbers leave self out, so a bad name in
// GetChildObject is reported as parameter 1.
TEST(ChildBindings, MethodsOfTheParent)
{
// Script prefixes of the child cases: a maker, and three children of sm.
#define MAKE "local function make(name, template) return sm:NewChildObject(name, nil, {0, 0, 0}, 0, 0, 0, false, template) end "
    // Names need not be unique. Get and Destroy both take the oldest match, so of two children
    // called flag the model goes first, then the emitter, and a third Destroy returns false.
    // Children() returns an iterator and its list: the list runs oldest first with _last as its
    // count, but the loop takes from the end and yields c, b, a. A light template gives nil
    // without an error, an unknown template raises, and a parent holds at most 50 children.
    ExpectCases({
        {"oldest of a name first",
         MAKE "local a = make('flag', 'Flag') local b = make('flag', 'Smoke') "
                "out(sm:GetChildObject('flag').IsModeled, sm:DestroyChildObject('flag'), "
                "sm:GetChildObject('flag').IsParticleEffect, sm:DestroyChildObject('flag'), "
                "sm:DestroyChildObject('flag'), sm:GetChildObject('flag'))",
         {"true true true true false nil"}},
        {"nil names", MAKE "make(nil, 'Text-Text') make('x', 'Flag') out(sm:GetChildObject(nil).Text == '')",
         {"true"}},
        {"children oldest first", MAKE "make('a', 'Flag') make('b', 'Smoke') make('c', 'Flag') "
                                         "local pop, s = sm:Children() out(s._last, s[1].Name, s[3].Name) "
                                         "for child in sm:Children() do out(child.Name) end",
         {"3 a c", "c", "b", "a"}},
        {"a light makes no child", MAKE "out(make('l', 'Lamp'), sm:GetChildObject('l'))", {"nil nil"}},
        {"missing template", MAKE "make('x', 'Nothing')", {},
         "Map Object Template not found \"Nothing\""},
        {"the 51st child", MAKE "for i = 1, 50 do make('n', 'Text-Text') end make('n', 'Text-Text')", {},
         "Object can't have more then 50 child objects limit has already been reached"},
        {"argument count", "sm:NewChildObject('x')", {}, "Incorrect number of paramters wanted 8 or 9 got 1"},
        {"name type", "sm:GetChildObject(3)", {}, "Paramter 1 incorrect type wanted String or Nil got Number"},
        {"follow flag type", "sm:NewChildObject('x', nil, {0, 0, 0}, 0, 0, 0, 1, 'Flag')", {},
         "Paramter 7 incorrect type wanted Boolean got Number"},
        {"optional flag type", "sm:NewChildObject('x', nil, {0, 0, 0}, 0, 0, 0, true, 'Flag', 2)", {},
         "Paramter 9 incorrect type wanted Boolean or Nil got Number"},
        {"saved form", "local c = sm:NewChildObjectSaved('s', 4, 3, 2, 1, 'hand', 1, 2, 3, 90, 0, 0, true, 'Flag') "
                       "out(c.Name, sm:GetChildObject('s').Name)",
         {"s s"}},
    });
}

// The saved form restores a child with the object ID it had, given as four bytes, lowest first,
// followed by attachment, offset and angles in degrees.
TEST(ChildBindings, SavedChildKeepsItsIDAndOrientation)
{
    Fx fx;
    ASSERT_EQ(fx.RunScript("sm:NewChildObjectSaved('s', 4, 3, 2, 1, 'hand', 1, 2, 3, 90, 0, 0, true, 'Flag', "
                           "true)")
                  .result,
              0);
    const GChildMapObjectBase* child = fx.Object<GModeledObject>(1)->Children.First;
    ASSERT_NE(child, nullptr);
    // 4 + (3 << 8) + (2 << 16) + (1 << 24) = 0x01020304.
    EXPECT_EQ(child->ObjectID, 0x01020304u);
    EXPECT_EQ(child->AttachName, "hand");
    EXPECT_EQ(child->Offset[2], 3.0f);
    // A first angle of 90 degrees leaves the child facing along y; the tolerance allows for
    // rounding in the trigonometry.
    EXPECT_NEAR(child->Forward[1], 1.0f, 1e-6f);
    EXPECT_EQ(child->UseParentDrawDistance, 1u);
    // The cast holds because the Flag template makes model children.
    EXPECT_TRUE(static_cast<const GChildModeledObject*>(child)->FollowParentAnimation);

    // ID bytes from a damaged save: each number is taken to the integers first, then its low byte.
    ASSERT_EQ(fx.RunScript("sm:NewChildObjectSaved('t', 1e30, -1e30, 260, 1, 'hand', 0, 0, 0, 0, 0, 0, true, 'Flag')")
                  .result,
              0);
    // New children go to the end of the list, so the second one follows the first.
    const GChildMapObjectBase* second = child->Next;
    ASSERT_NE(second, nullptr);
    // 1e30 is held at the largest integer, whose low byte is FF; -1e30 becomes the smallest, with
    // low byte 00; 260 is 0x104 and leaves 04; 1 stays 01. Lowest first, that gives 0x010400FF.
    EXPECT_EQ(second->ObjectID, 0x010400FFu);
}

TEST(ChildBindings, ChildHandles)
{
// Makes a text child, a model child and an emitter child, in that order, which is also their order
// in the parent's list. c and d are globals of the fixture, while p is local to the script that
// includes the prefix.
#define THREE                                                                                              \
    "c = sm:NewChildObject('c', nil, {0, 0, 0}, 0, 0, 0, false, 'Text-Text') "                             \
    "d = sm:NewChildObject('d', nil, {0, 0, 0}, 0, 0, 0, false, 'Flag') "                                  \
    "local p = sm:NewChildObject('p', nil, {0, 0, 0}, 0, 0, 0, false, 'Smoke') "
    // On children an unknown name reads as nil but raises when written. Text turns numbers into
    // strings and nil into an empty text. The emitter child follows the same rules as a placed
    // emitter, including the reversed IsOn, the rounding of 1.1 to 1.25 and angles in degrees.
    ExpectCases({
        {"text from numbers and nil", THREE "c.Text = 12.5 out(c.Text) c.Text = nil out(c.Text == '')",
         {"12.5", "true"}},
        {"unknown reads are nil", THREE "out(c.Colour, d.Nope, p.Nope)", {"nil nil nil"}},
        {"unknown text write", THREE "c.Colour = 1", {}, "ChildTextObject has no member named \"Colour\""},
        {"unknown model write", THREE "d.Colour = 1", {}, "ChildModeledObject has no member named \"Colour\""},
        {"unknown emitter write", THREE "p.Colour = 1", {}, "ChildParticleObject has no member named \"Colour\""},
        {"destroyed child", THREE "sm:DestroyChildObject('c') local x = c.Text", {},
         "Attempt to access ChildTextObject that no longer exists"},
        {"model values", THREE "out(d.Name, d.Transparency, d.cmsh, d.CurMesh) d:SetScale(1, 2, 3) "
                                "out(d:GetScale()) d.Scale = {4, 5, 6} out(d.Scale.y)",
         {"d 1 nil nil", "1 2 3", "5"}},
        {"one-argument SetAnimation", THREE "d:SetAnimation(nil)", {},
         "Incorrect number of paramters wanted 3 got 1"},
        {"SetAnimation types", THREE "d:SetAnimation(1, 0, 0)", {},
         "Paramter 1 incorrect type wanted Animation got Number"},
        {"resource type", THREE "d.CurPlayerMask = 'x'", {}, "Paramter incorrect for \"CurPlayerMask\"type wanted "
                                                              "Texture or Nil got String"},
        {"write-only end", THREE "local x = d.AnimationEnd", {},
         "ChildModeledObject member \"AnimationEnd\" is write only"},
        {"emitter children", THREE "out(p.IsOn, p.TurnOnOffMode, p.Name) p:TurnOff() out(p.IsOn, p.TurnOnOffMode) "
                                    "p.TimeToTurnOff = 1.1 out(p.TimeToTurnOff) p.ConeAngleMax = 90 "
                                    "out(p.ConeAngleMax)",
         {"false 1 p", "true -1", "1.25", "90"}},
        {"emitter self check", THREE "p.TurnOn(d)", {},
         "Self Parameter incorrect type wanted ChildParticleObject got ChildModeledObject did you forget to use ':' "
         "instead of '.'"},
    });
}

TEST(ChildBindings, ChildrenGoWithTheirParent)
{
    Fx fx;
    // c is a global, so its handle outlives both this script and the parent removed next.
    ASSERT_EQ(fx.RunScript("c = sm:NewChildObject('c', nil, {0, 0, 0}, 0, 0, 0, false, 'Text-Text')").result, 0);
    fx.Remove(1);
    EXPECT_EQ(fx.RunScript("c.Text = 'x'").error, "Attempt to access ChildTextObject that no longer exists");
}

TEST(ChildBindings, PointViewsOfChildrenNeverOutliveThem)
{
    Fx fx;
    // The order of the assignments matters: c takes the view of d.Scale before d is overwritten
    // with the view of p.Color1. The writes then go through the views into the children.
    ASSERT_EQ(fx.RunScript(THREE "c = d.Scale d = p.Color1 c.y = 7 d.x = 0.5").result, 0);
    GChildMapObjectBase* first = fx.Object<GModeledObject>(1)->Children.First;
    // The first child is the text, so the model is the next one and the emitter the one after it.
    EXPECT_EQ(static_cast<GChildModeledObject*>(first->Next)->Scale[1], 7.0f);
    EXPECT_EQ(static_cast<GChildParticleObject*>(first->Next->Next)->Params.Color1[0], 0.5f);
    ASSERT_EQ(fx.RunScript("sm:DestroyChildObject('d') sm:DestroyChildObject('p')").result, 0);
    // Each view names the kind of its own dead child. The word used for a lost emitter child,
    // ChildParticleEffect, is not its handle type name, ChildParticleObject.
    EXPECT_EQ(fx.RunScript("c.y = 1").error, "Attempt to access ChildModeledObject that no longer exists");
    EXPECT_EQ(fx.RunScript("local x = d.x").error, "Attempt to access ChildParticleEffect that no longer exists");
}

// Two modifiers from one child leave a single entry in the map's table, found under the child's
// object ID.
TEST(ChildBindings, HeightModifiersUnderTheChildsID)
{
    Fx fx;
    ASSERT_EQ(fx.RunScript("d = sm:NewChildObject('d', nil, {0, 0, 0}, 0, 0, 0, false, 'Flag') "
                           "d:AddRaiseModifier(0.1) d:AddRaiseModifier(1)")
                  .result,
              0);
    const uint32_t id = fx.Object<GModeledObject>(1)->Children.First->ObjectID;
    ASSERT_EQ(fx.map.HeightModifiers.size(), 1u);
    ASSERT_EQ(fx.map.HeightModifiers.count(id), 1u);
}

TEST(SampleTemplates, EffectsOfTheDataFolderLoad)
{
    Fx fx;
    {
        // The data folder is read relative to the working directory, which returns to its former
        // value at the end of this block.
        testsupport::scoped_cwd cwd(BRX_DATA_DIR);
        // With a main state the registry runs the template scripts, where the fixture's own Load
        // had none; the pointer is cleared again once loading is done.
        fx.host.main_state = &fx.L;
        fx.registry.Load(fx.host);
        fx.host.main_state = nullptr;
    }
    auto* smoke = dynamic_cast<GParticleObjectTemplate*>(fx.registry.FindByName("Effects-Smoke"));
    auto* torch = dynamic_cast<GLightObjectTemplate*>(fx.registry.FindByName("Effects-Torch"));
    auto* waypoint = dynamic_cast<GMarkerObjectTemplate*>(fx.registry.FindByName("Effects-Waypoint"));
    ASSERT_NE(smoke, nullptr);
    ASSERT_NE(torch, nullptr);
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(smoke->Params.ParticleCount, 48);
    // The data gives 20 degrees; 0.017453292 is pi / 180, so about 0.349 radians are stored.
    EXPECT_FLOAT_EQ(smoke->Params.ConeAngleMax, 20.0f * 0.017453292f);
    EXPECT_EQ(torch->Intensity, 2.0f);
    EXPECT_FLOAT_EQ(torch->Color[1], 0.5f);
    EXPECT_EQ(waypoint->CollisionQuickRadius, 6.0f);
    EXPECT_EQ(waypoint->View, 120.0f);
    EXPECT_TRUE(waypoint->HasCollision);
}

// The simulation step drives what the scripts made: the emitter ramps on and,
// switched off by a script, is removed at the end of its ramp; the light and
// the marker stay; a particle child ramps with its parent's updates.
TEST(EffectsInTheStep, ScriptsSeeTheRampsAndTheRemoval)
{
    // Declared before the fixture so that it outlives the model, which keeps only a pointer to it.
    GMesh mesh; // the parent is drawn, so its children are updated
    Fx fx;
    fx.Object<GUnitObject>(1)->CurMesh = &mesh;
    fx.L.DeclareGlobal("p", LuaValue());
    ASSERT_EQ(fx.RunScript("p = sm:NewChildObject('p', nil, {0, 0, 0}, 0, 0, 0, false, 'Smoke')").result, 0);
    // After 17 steps both the placed emitter and the particle child have finished switching on and
    // their mode has gone from 1 to 0.
    for (int step = 0; step < 17; ++step)
        fx.scenario.Step();
    EXPECT_EQ(fx.RunScript("out(pe.TurnOnOffMode, pe.IsOn, p.TurnOnOffMode, light.Enabled, marker.View)").output,
              (std::vector<std::string>{"0 false 0 true 0"}));
    ASSERT_EQ(fx.RunScript("pe:TurnOff()").result, 0);
    // Ownership of the emitter passes to the scenario here. Without the release the fixture would
    // delete it a second time; the null entry left behind is skipped by the destructor.
    for (auto& o : fx.objects)
        if (o->ID == 2)
            (void)o.release(); // the step deletes the emitter it removes
    // The removal falls exactly on the 16th step after TurnOff: the emitter is still found after
    // 15 and gone after one more.
    for (int step = 0; step < 15; ++step)
        fx.scenario.Step();
    EXPECT_NE(fx.scenario.MapObjects().Find(2), nullptr);
    fx.scenario.Step();
    EXPECT_EQ(fx.scenario.MapObjects().Find(2), nullptr);
    EXPECT_EQ(fx.RunScript("local x = pe.LifeSpan").error, "Attempt to access Particle that no longer exists");
    EXPECT_NE(fx.scenario.MapObjects().Find(3), nullptr);
    EXPECT_NE(fx.scenario.MapObjects().Find(4), nullptr);
}

// Carries the fixture's map to the TheMap function below, whose lambda cannot capture it.
GAIMap* the_map = nullptr;

TEST(PointLights, TheMapsPointLightIsALightOnTheGround)
{
    Fx fx;
    the_map = &fx.map;
    LuaSetUp_Map(&fx.L);
    fx.L.RegisterFunction("TheMap", [](LuaState* L) { return LuaPushMap(L, the_map); });
    // The colour comes from the call, while Intensity 3 and Cap 2 equal the defaults of a new
    // light template and not the 10 and 60 passed in.
    const auto run = fx.RunScript("local l = TheMap():NewPointLight({300, 400, 1}, 10, 60, {1, 0, 0}) "
                                  "out(l.IsLight, l.Intensity, l.Color.x, l.Cap, l.WalkLevel, l.Enabled)");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, (std::vector<std::string>{"true 3 1 2 0 true"}));
    // The new light goes before the registry that holds its template.
    for (int i = 0; i < fx.map.SectorCount; ++i) {
        // The fixture does not own the light made by the script, so it is deleted by hand, leaving
        // out the fixture's own light with ID 3. The lights are collected first because unlinking
        // changes the list that the loop walks.
        std::vector<GMapObjectBase*> made;
        for (GMapObjectBase* o = fx.map.sectors[i].lights.head; o; o = o->SectorNext)
            if (o->ID != 3)
                made.push_back(o);
        for (GMapObjectBase* o : made) {
            o->UnlinkFromSector(o->Sector);
            delete o;
        }
    }
    the_map = nullptr;
}

} // namespace
