// The property binding core with a test binding family: a base family and a
// derived "Marker" family with template-level and object-level members,
// read-only members, a method, a replaced binding, custom properties and their
// save text.
#include "script/tests/lib_fixture.h"

#include "script/bind_family.h"
#include "bindings/bind_point_view.h"
#include "bindings/game_sources.h"
#include "scenario/scenario.h"
#include "script/bind_value_text.h"
#include "script/handle_names.h"

#include <algorithm>
#include <memory>
#include "scenario/tests/fake_objects.h"
#include "testsupport/sim/test_sim_host.h"
#include <sstream>
#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// What the bindings see as the running scenario while a test world lives.
GScenario* world_scenario = nullptr;


class TestTemplate : public GUnitObjectTemplate {
public:
    TestTemplate() : GUnitObjectTemplate("Test") {}
    float Cost = 1;
    std::string Label = "base";
};

// The array lengths matter: the two floats of Aim appear in the script as a Point2D and the three
// of Tint as a Point3D.
class TestObject : public fake::Object<GMapObjectBase, fake::Kind::unit> {
public:
    float Speed = 2;
    int32_t Pings = 0;
    float Aim[2] = {1, 2};
    float Tint[3] = {0.5f, 0.25f, 1};
};

// The derived family's own classes.
class MarkerTemplate : public TestTemplate {
public:
    float Radius = 3;
};

// No members are added, but the separate class lets dynamic_cast tell marker objects from other
// objects in the map.
class MarkerObject : public TestObject {};

template <class O>
O* FindTestObject(uint32_t id)
{
    // Without a running scenario, with an unknown ID or with an object of another class the result
    // is null. That covers both marker(99) and marker(3), which is why they raise the same
    // message.
    return dynamic_cast<O*>(LuaRunningScenario() ? LuaRunningScenario()->MapObjects().Find(id) : nullptr);
}

// The names are arrays with static storage because a string literal cannot be a template argument,
// and TestFamily takes its names that way.
constexpr char kBaseTemplate[] = "BaseObjectTemplate";
constexpr char kBaseObject[] = "BaseObject";
constexpr char kBaseKind[] = "Base";
constexpr char kMarkerTemplate[] = "MarkerObjectTemplate";
constexpr char kMarkerKind[] = "Marker";

// One template describes both families, so they differ just in their base, their classes and their
// names. Objects are found by ID in the running scenario and templates by serial.
template <class B, class T, class O, const char* TemplateName, const char* ObjectName, const char* KindName>
struct TestFamily {
    using Base = B;
    using Template = T;
    using Object = O;
    static constexpr const char* TemplateTypeName = TemplateName;
    static constexpr const char* ObjectTypeName = ObjectName;
    static constexpr const char* Kind = KindName;
    static Object* FindObject(uint32_t id) { return FindTestObject<O>(id); }
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<T*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    // The cast gives null if the object has no template or one of another class.
    static Template* TemplateOf(Object* object) { return dynamic_cast<T*>(object->Template); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* object) { return &object->CustomProperties; }
};

using BaseFamily = TestFamily<LuaNoBaseFamily, TestTemplate, TestObject, kBaseTemplate, kBaseObject, kBaseKind>;
using MarkerFamily =
    TestFamily<BaseFamily, MarkerTemplate, MarkerObject, kMarkerTemplate, lua_type::MarkerObject, kMarkerKind>;
// This reports a family that lacks a required member at compile time, in one place, rather than
// deep inside the set-up templates.
static_assert(LuaObjectFamily<BaseFamily> && LuaObjectFamily<MarkerFamily>);

void PushBaseName(LuaState* L, TestObject*) { L->PushCString("base name"); }
void PushMarkerName(LuaState* L, MarkerObject*) { L->PushCString("marker name"); }

// Twice the speed, written through its own setter.
void PushDoubleSpeed(LuaState* L, TestObject* o) { L->PushNumber(o->Speed * 2); }
// On an assignment the script stack holds the object, the member name and the new value, so the
// value is at index 3. Assigning 10 sets Speed to 5.
void AssignDoubleSpeed(LuaState* L, TestObject* o) { o->Speed = L->ToNumber(3) / 2; }

int Ping(LuaState* L)
{
    // A method receives the raw handle and must find the object itself, unlike the accessors
    // above, which are given it. If the object is gone the call does nothing.
    if (TestObject* o = FindTestObject<TestObject>(static_cast<uint32_t>(L->ToHandle(1))))
        ++o->Pings;
    return 0;
}

// The two families' set-up: the derived one copies the base tables, then adds
// and replaces members of its own.
void SetUpBase(luabind_detail::family_tables<BaseFamily>& t)
{
    LUA_BIND(t.templates, Cost, CLuaBind_Field<TestTemplate, &TestTemplate::Cost>);
    LUA_BIND(t.templates, Label, CLuaBind_Field<TestTemplate, &TestTemplate::Label>);
    LUA_BIND(t.objects, ID, CLuaBind_Field<TestObject, &GMapObjectBase::ID, LuaReadOnly>);
    LUA_BIND(t.objects, Speed, CLuaBind_Field<TestObject, &TestObject::Speed>);
    LUA_BIND(t.objects, Pings, CLuaBind_Field<TestObject, &TestObject::Pings, LuaReadOnly>);
    LUA_BIND(t.objects, Ping, CLuaBind_Method<TestObject, Ping>);
    // Name has no setter, which makes it read only.
    LUA_BIND(t.objects, Name, CLuaBind_Accessor<TestObject, PushBaseName>);
    LUA_BIND(t.objects, DoubleSpeed, CLuaBind_Accessor<TestObject, PushDoubleSpeed, AssignDoubleSpeed>);
    using AimView = LuaBindPoint<BaseFamily, &TestObject::Aim>;
    using TintView = LuaBindPoint<BaseFamily, &TestObject::Tint>;
    // The views are made for the base family. That is why a view whose marker is gone reports
    // "Base" and not "Marker" in its error, even though it was read through a marker handle.
    LUA_BIND(t.objects, Aim, AimView);
    LUA_BIND(t.objects, Tint, TintView);
}

// The three floats of a Point3D argument, summed, as native readers see them.
int sum3(LuaState* L)
{
    float v[3];
    // One call accepts both a view on an object's floats and a plain table, so the function does
    // not need to know which it was given.
    LuaGetPoint3D(L, 1, v);
    L->PushNumber(v[0] + v[1] + v[2]);
    return 1;
}

void SetUpMarker(luabind_detail::family_tables<MarkerFamily>& t)
{
    LUA_BIND(t.templates, Radius, CLuaBind_Field<MarkerTemplate, &MarkerTemplate::Radius>);
    LUA_BIND(t.objects, Name, CLuaBind_Accessor<MarkerObject, PushMarkerName>);
}

// Script functions are plain functions, so the tags of the current state and its template are kept
// here. BindWorld fills them in, and they describe one world at a time.
int g_marker_tag, g_marker_template_tag, g_base_tag, g_base_template_tag, g_player_tag;
MarkerTemplate* g_template;

int PushObject(LuaState* L, int tag)
{
    // Nothing checks that the object exists. The tests need this to build handles for objects that
    // were never there, such as 99 and 131844.
    L->Push(LuaValue::Handle(static_cast<uint32_t>(L->ToNumber(1)), tag));
    return 1;
}
int marker(LuaState* L) { return PushObject(L, g_marker_tag); }
int baseobject(LuaState* L) { return PushObject(L, g_base_tag); }

int PushTemplate(LuaState* L, int tag)
{
    // The same template is pushed under either tag, so the tag alone decides which family's table
    // answers.
    L->Push(LuaValue::Handle(g_template->Serial(), tag));
    return 1;
}
int markertemplate(LuaState* L) { return PushTemplate(L, g_marker_template_tag); }
int basetemplate(LuaState* L) { return PushTemplate(L, g_base_template_tag); }

int player(LuaState* L)
{
    L->Push(LuaValue::Handle(0, g_player_tag));
    return 1;
}

// declare(t): t becomes the template's CustomProperties and objects 1 and 2 copy it.
int declare(LuaState* L)
{
    // The template keeps the declared table itself, while the objects receive copies. Later writes
    // to an object can therefore be compared with the template's values when saving.
    g_template->CustomProperties = L->GetObjectRef(1);
    // The lookup result is used without a null check, so declare has to be called while objects 1
    // and 2 are still in the scenario.
    for (uint32_t id : {1u, 2u})
        FindTestObject<TestObject>(id)->CustomProperties.CopyCustomProperties(g_template->CustomProperties);
    return 0;
}

// A handle of a template that has ended since (as one kept across a scenario change).
int endedtemplate(LuaState* L)
{
    auto ended = std::make_unique<MarkerTemplate>();
    // The handle takes just the serial, not the pointer. The template is destroyed when the
    // function returns, and looking up its serial afterwards finds nothing.
    L->Push(LuaValue::Handle(ended->Serial(), g_marker_template_tag));
    return 1;
}

int destroy(LuaState* L)
{
    // The objects are members of BindWorld, so this takes them out of the scenario's lookup
    // without ending their lifetime. A test can still read their custom properties afterwards.
    LuaRunningScenario()->MapObjects().Erase(static_cast<uint32_t>(L->ToNumber(1)));
    return 0;
}

// Objects 1 and 2 of the test template and a plain object 3 of another class.
class BindWorld : public ScriptState {
public:
    BindWorld()
    {
        g_template = &tmpl;
        for (MarkerObject* o : {&first, &second}) {
            o->Template = &tmpl;
            scenario.MapObjects().Insert(o);
        }
        first.ID = 1;
        second.ID = 2;
        scenario.MapObjects().Insert(&first);
        scenario.MapObjects().Insert(&second);
        // Object 3 is a different class, so FindTestObject reaches it by ID and then fails the
        // cast.
        other.ID = 3;
        scenario.MapObjects().Insert(&other);
        world_scenario = &scenario;
        LuaSetGameSources([] { return world_scenario; }, nullptr);
        // The base family must be set up first in the same state, because the derived one copies
        // its tables and throws if they are missing.
        const LuaFamilyTags base_tags = LuaSetUpFamily<BaseFamily>(&L, SetUpBase);
        const LuaFamilyTags marker_tags = LuaSetUpFamily<MarkerFamily>(&L, SetUpMarker);
        g_base_template_tag = base_tags.template_tag;
        g_base_tag = base_tags.object_tag;
        g_marker_template_tag = marker_tags.template_tag;
        g_marker_tag = marker_tags.object_tag;
        // Player gets a bare handle type without a family, which is enough to write it as text.
        // The index counts handle types only, so the first handle tag is added to obtain a value
        // tag.
        g_player_tag = L.RegisterHandleType(lua_type::Player).index + LUA_TFIRSTHANDLETYPE;
        L.RegisterFunction("marker", marker);
        L.RegisterFunction("baseobject", baseobject);
        L.RegisterFunction("markertemplate", markertemplate);
        L.RegisterFunction("basetemplate", basetemplate);
        L.RegisterFunction("player", player);
        L.RegisterFunction("declare", declare);
        L.RegisterFunction("destroy", destroy);
        L.RegisterFunction("sum3", sum3);
        LuaSetUp_PointViews(&L);
        L.RegisterFunction("endedtemplate", endedtemplate);
    }
    ~BindWorld()
    {
        // The references are released while the state is still open, since the base class that
        // owns it is destroyed after this body and the members.
        first.CustomProperties.Reset();
        second.CustomProperties.Reset();
        tmpl.CustomProperties.Reset();
        LuaSetGameSources(nullptr, nullptr);
    }

    // Returns what would be saved for the object, one entry per line. The template's declarations
    // are passed along because a value equal to the declared one produces no line.
    std::vector<std::string> SavedLines(const MarkerObject& o)
    {
        std::ostringstream out;
        o.CustomProperties.WriteCustomProperties(out, tmpl.CustomProperties);
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The scenario is constructed from the host, so the host is declared first and outlives it.
    GTestSimHost host;

    GScenario scenario{host};
    MarkerTemplate tmpl;
    MarkerObject first;
    MarkerObject second;
    fake::Corpse other;
};

void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Each case gets its own objects, template and script state, so a destroyed object or a
        // changed field does not carry over.
        BindWorld world;
        ExpectCase(world, c);
    }
}

TEST(PropertyBinding, TemplateMembers)
{
    // The basetemplate handle refers to the very template that has a Radius. Reading it still
    // fails, because members are looked up by the handle's type and not by the class of the object
    // behind it.
    ExpectCases({
        {"read and write", "local t = markertemplate() out(t.Cost, t.Label) t.Cost = 5 t.Label = 'new' out(t.Cost, t.Label)",
         {"1 base", "5 new"}},
        {"unknown member read", "out(markertemplate().Nope)", {},
         "MarkerObjectTemplate has no member named \"Nope\""},
        {"unknown member write", "markertemplate().Nope = 1", {},
         "MarkerObjectTemplate has no member named \"Nope\""},
        {"field type", "markertemplate().Cost = 'x'", {},
         "Paramter incorrect for \"Cost\"type wanted Number got String"},
        {"derived member", "out(markertemplate().Radius)", {"3"}},
        {"base family lacks the derived member", "out(basetemplate().Radius)", {},
         "BaseObjectTemplate has no member named \"Radius\""},
    });
}

TEST(PropertyBinding, ObjectMembers)
{
    // Reading an undefined name gives nil, but writing one raises. Template members can be read
    // through the object, yet a write through it is refused with the message for an unknown name.
    // DoubleSpeed reads 4 from the default speed of 2. Read-only errors name the object type,
    // while errors about a missing object name the kind.
    ExpectCases({
        {"read and write", "local o = marker(1) out(o.ID, o.Speed) o.Speed = 4 out(o.Speed, marker(2).Speed)",
         {"1 2", "4 2"}},
        {"read-only field", "marker(1).ID = 3", {}, "MarkerObject member \"ID\" is read only"},
        {"method", "local o = marker(1) o:Ping() o:Ping() out(o.Pings, get_type_name(o.Ping))", {"2 Function"}},
        {"methods cannot be assigned", "marker(1).Ping = 1", {}, "MarkerObject member \"Ping\" is read only"},
        {"accessor with a setter", "local o = marker(1) out(o.DoubleSpeed) o.DoubleSpeed = 10 out(o.Speed)",
         {"4", "5"}},
        {"read-only accessor", "marker(1).Name = 'x'", {}, "MarkerObject member \"Name\" is read only"},
        {"template members read through the object", "out(marker(1).Cost, marker(1).Radius)", {"1 3"}},
        {"template members are not written through the object", "marker(1).Cost = 2", {},
         "MarkerObject has no member named \"Cost\""},
        {"undefined member reads nil", "out(marker(1).Whatever)", {"nil"}},
        {"undefined member write", "marker(1).Whatever = 1", {}, "MarkerObject has no member named \"Whatever\""},
        {"a number key is the empty name", "out(marker(1)[1]) marker(1)[1] = 2", {"nil"},
         "MarkerObject has no member named \"\""},
        {"gone object", "out(marker(99).Speed)", {}, "Attempt to access Marker that no longer exists"},
        {"object of another class", "marker(3).Speed = 1", {}, "Attempt to access Marker that no longer exists"},
        {"derived binding replaces the base one for its family only",
         "out(marker(1).Name, baseobject(1).Name)", {"marker name base name"}},
    });
}

TEST(PropertyBinding, PointViewsFindTheirOwnerOnEveryAccess)
{
    // A view holds no copy of the floats: after destroy, a view taken earlier raises on its next
    // use. Red, Green and Blue are other names for x, y and z. A text stored in a component
    // becomes 0, and assigning a number to the whole point clears it, so Aim.y reads 0. The sum of
    // Tint is 0.5 + 0.25 + 1 = 1.75.
    ExpectCases({
        {"reads", "local a = marker(1).Aim out(a.x, a.y, get_type_name(a), get_type_name(marker(1).Tint))",
         {"1 2 Point2D Point3D"}},
        {"writes through the view", "local t = marker(1).Tint t.Red = 3 t.z = 'x' out(marker(1).Tint.x, marker(1).Tint.Blue)",
         {"3 0"}},
        {"each object its own", "local a = marker(2).Aim a.x = 9 out(marker(1).Aim.x, marker(2).Aim.x)", {"1 9"}},
        {"native readers", "out(sum3(marker(1).Tint), sum3({1, 2, 3}))", {"1.75 6"}},
        {"assign a view or a table", "local o = marker(1) o.Aim = {7, 8} out(o.Aim.x, o.Aim.y) "
                                     "o.Tint = marker(2).Tint out(o.Tint.Green) o.Aim = 5 out(o.Aim.y)",
         {"7 8", "0.25", "0"}},
        {"unknown member", "out(marker(1).Aim.z)", {}, "Point2d has no member named \"z\""},
        {"gone owner read", "local a = marker(1).Aim destroy(1) out(a.x)", {},
         "Attempt to access Base that no longer exists"},
        {"gone owner write", "local a = marker(1).Aim destroy(1) a.y = 1", {},
         "Attempt to access Base that no longer exists"},
        {"gone owner through a reader", "local t = marker(2).Tint destroy(2) sum3(t)", {},
         "Attempt to access Base that no longer exists"},
    });
}

TEST(PropertyBinding, CustomProperties)
{
    // A declared property without a value and an undeclared name both read nil. They differ on
    // writing, where only the declared one is accepted. For the deep copy, setting 9 in the first
    // object leaves the 2 in the second. The table marked __DoNotCopy is the same one in both, so
    // the 4 is seen through either.
    ExpectCases({
        {"list entries declare properties without value",
         "declare({'Alpha', 'Beta'}) local o = marker(1) out(o.Alpha, o.Beta) o.Alpha = 3 out(o.Alpha, marker(2).Alpha)",
         {"nil nil", "3 nil"}},
        {"undeclared names cannot be assigned", "declare({'Alpha'}) marker(1).Gamma = 1", {},
         "MarkerObject has no member named \"Gamma\""},
        {"assigning nil keeps the property declared",
         "declare({Gamma = 5}) local o = marker(1) out(o.Gamma) o.Gamma = nil out(o.Gamma) o.Gamma = 7 out(o.Gamma)",
         {"5", "nil", "7"}},
        {"bound members come first", "declare({Speed = 9}) out(marker(1).Speed)", {"2"}},
        {"__DoNotCopy tables are shared, others copied deeply",
         "declare({Shared = {__DoNotCopy = true, v = 1}, Deep = {1, {2}}}) local a = marker(1) local b = marker(2) "
         "out(a.Shared == b.Shared, a.Deep == b.Deep) a.Deep[2][1] = 9 out(b.Deep[2][1]) a.Shared.v = 4 "
         "out(b.Shared.v)",
         {"true false", "2", "4"}},
        {"a destroyed object reads nil",
         "declare({'Target'}) local o = marker(1) o.Target = marker(2) out(get_type_name(o.Target)) destroy(2) "
         "out(o.Target)",
         {"MarkerObject", "nil"}},
        {"no declaration: no custom properties", "marker(1).Alpha = 1", {},
         "MarkerObject has no member named \"Alpha\""},
    });
}

TEST(PropertyBinding, DestroyedObjectBecomesTheMarker)
{
    BindWorld world;
    // The template declares Target = 1, so the nil left by the destroyed object differs from the
    // declaration and has to be saved. If the name had been declared without a value there would
    // be nothing to write.
    ASSERT_EQ(world.RunScript("declare({Target = 1}) local o = marker(1) o.Target = marker(2) destroy(2) out(o.Target)")
                  .output,
              std::vector<std::string>{"nil"});
    // From then on the property holds the empty marker, saved as nil since the template gives a value.
    EXPECT_EQ(world.SavedLines(world.first), std::vector<std::string>{"O.Target=nil"});
}

TEST(PropertyBinding, SaveText)
{
    BindWorld world;
    // Same is assigned its declared value 2 and Beta is never assigned, so neither gives a line.
    // Gamma is saved as nil because the template would otherwise give 5 back. The entry 5 has a
    // number for a key and yields just the remark line. The changed table and the function do not
    // appear in the text.
    const libtest::Run run = world.RunScript(
        "declare({'Alpha', 'Beta', 5, Gamma = 5, Same = 2, Tab = {1}, Str = 'x', Fn = 0, Obj = 0, Ptr = 0, Pl = 0, "
        "B = false})\n"
        "local o = marker(1)\n"
        "o.Alpha = 2.5 o.Gamma = nil o.Same = 2 o.Str = 'hi' o.Fn = function() end o.Obj = marker(131844)\n"
        "o.Ptr = pointer_make(1, 2, 3, 4) o.Pl = player() o.B = true o.Tab = {2}\n");
    ASSERT_EQ(run.error, "");
    std::vector<std::string> lines = world.SavedLines(world.first);
    // Both lists are sorted because the test does not depend on the order in which the properties
    // are written.
    std::sort(lines.begin(), lines.end());
    // The object handle is written as four bytes, lowest first: 131844 is 2 * 65536 + 3 * 256 + 4,
    // which gives 4,3,2,0. The player handle carries 0 and is written as nilPlayer.
    std::vector<std::string> expected = {
        "--CustomProp Not String Key",
        "O.Alpha=2.5",
        "O.B=true",
        "O.Gamma=nil",
        "O.Obj=make_mo(\"ObjectClass.Marker\",4,3,2,0)",
        "O.Pl=nilPlayer",
        "O.Ptr=pointer_make(1,2,3,4)",
        "O.Str=\"hi\"",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // The second object still holds the declared values, and its deep copy of Tab is a different
    // table, yet neither adds a line.
    EXPECT_TRUE(world.SavedLines(world.second).size() == 1) << "only the number key of the untouched object";
}

std::string ValueText(LuaState* L, const LuaValue& v)
{
    std::ostringstream out;
    LuaWriteValueText(out, L, v);
    return out.str();
}

TEST(PropertyBinding, ValueTextOfTables)
{
    ScriptState state;
    LuaState* L = &state.L;
    // The function and the nil leave no trace in the text, not even an empty place, so the empty
    // table follows directly after the nested one.
    ASSERT_EQ(L->RunString("DeclareGlobal('nested', {1, 'a', {true, 0.25}, function() end, nil, {}})", "t"), 0);
    // GetGlobal puts the table on top of the stack, and Slot(-1) reads it there. The earlier
    // results below it do not matter.
    L->GetGlobal("nested");
    EXPECT_EQ(ValueText(L, *L->Slot(-1)), "{1,\"a\",{true,0.25},{}}");

    ASSERT_EQ(L->RunString("local t = {1} t[2] = t DeclareGlobal('cyclic', t)", "t"), 0);
    L->GetGlobal("cyclic");
    EXPECT_EQ(ValueText(L, *L->Slot(-1)), "{1,nil}") << "a table inside itself ends the text";

    // The loop nests 100000 tables inside the first, which makes 100001 opening and as many
    // closing braces. A writer that called itself for each level would need a call stack just as
    // deep.
    ASSERT_EQ(L->RunString("local t = {} local cur = t for i = 1, 100000 do local n = {} cur[1] = n cur = n end "
                           "DeclareGlobal('deep', t)",
                           "t"),
              0);
    L->GetGlobal("deep");
    const std::string deep = ValueText(L, *L->Slot(-1));
    EXPECT_EQ(deep, std::string(100001, '{') + std::string(100001, '}'));
}

// A binding that records that it was reached.
struct Probe : CLuaBind_Value<int> {
    // Reading stores the id in the receiver and assigning stores its negative, so the number tells
    // which probe was reached and by which way. The script state is ignored, and the manager test
    // below can therefore pass null for it.
    void Push(LuaState* L, int* receiver, const char*, const char*) const override { *receiver = id; }
    void Assign(LuaState*, int* receiver, const char*, const char*) const override { *receiver = -id; }
    int id = 0;
};

TEST(PropertyBinding, HandlesNameTemplatesBySerial)
{
    // Two separately made handles with the same serial and tag are equal as table keys, so the
    // second write replaces the first and the loop counts one entry. Radius and Cost are looked up
    // anew at each access, which is how an ended template is noticed.
    ExpectCases({
        {"a live template", "out(markertemplate().Radius)", {"3"}},
        {"a template that has ended reads as gone", "out(endedtemplate().Cost)", {},
         "Attempt to access Marker that no longer exists"},
        {"and cannot be written", "endedtemplate().Cost = 1", {}, "Attempt to access Marker that no longer exists"},
        {"handles of one template are one table key",
         "local t = {} t[markertemplate()] = 1 t[markertemplate()] = 2 local n = 0 for v in t do n = n + 1 end out(n)",
         {"1"}},
    });
}

// A family whose base family was never set up.
struct UnusedBaseFamily : BaseFamily {};
// The new Base hides the inherited one, so this family depends on a base that no other code in the
// test sets up.
struct OrphanFamily : MarkerFamily {
    using Base = UnusedBaseFamily;
};

TEST(PropertyBinding, AFamilyIsSetUpAfterItsBase)
{
    ScriptState state;
    // The failed set-up must leave the state usable, since the same call has to succeed two lines
    // later, once the base is there.
    EXPECT_THROW(LuaSetUpFamily<OrphanFamily>(&state.L, [](auto&) {}), std::logic_error);
    EXPECT_NO_THROW(LuaSetUpFamily<UnusedBaseFamily>(&state.L, [](auto&) {}));
    EXPECT_NO_THROW(LuaSetUpFamily<OrphanFamily>(&state.L, [](auto&) {}));
}

TEST(PropertyBinding, ManagerRegisterCopyAndGrowth)
{
    // The managers keep pointers to the bindings and do not own them. The probes get the ids 1 to
    // 3, so a receiver that still holds 0 shows that none was reached.
    static Probe probes[3];
    for (int i = 0; i < 3; ++i)
        probes[i].id = i + 1;
    LuaInterfacePropertyManager<int> base;
    base.Register("A", &probes[0]);
    base.Register("B", &probes[0]);
    LuaInterfacePropertyManager<int> derived;
    // A is registered before the copy and B after it. The first shows that copying does not
    // overwrite, the second that registering does.
    derived.Register("A", &probes[1]);
    derived.CopyFrom(base);
    derived.Register("B", &probes[2]);
    EXPECT_EQ(derived.Find("A", LuaHashString("A")), &probes[1]) << "a name already present keeps its binding";
    EXPECT_EQ(derived.Find("B", LuaHashString("B")), &probes[2]) << "Register replaces";
    EXPECT_EQ(base.Find("B", LuaHashString("B")), &probes[0]) << "the base table is untouched";

    static std::vector<std::string> names;
    // The names are complete before the first one is registered. Growing the vector later could
    // move the strings and leave the manager with character pointers that are no longer valid.
    for (int i = 0; i < 300; ++i)
        names.push_back("Member" + std::to_string(i));
    // The length of the name picks the probe: Member0 has 7 characters and takes index 1, Member10
    // has 8 and takes index 2, Member100 has 9 and takes index 0. Together with A and B this makes
    // 302 entries, enough to make the table grow while its contents must stay findable.
    for (const std::string& n : names)
        derived.Register(n.c_str(), &probes[n.size() % 3]);
    EXPECT_EQ(derived.Count(), 302u);
    int receiver = 0;
    for (const std::string& n : names) {
        // The receiver is cleared for each name so that a result left by the one before cannot
        // pass for a hit.
        receiver = 0;
        ASSERT_EQ(derived.Get(nullptr, &receiver, n.c_str(), LuaHashString(n.c_str()), "T"), 1) << n;
        EXPECT_EQ(receiver, probes[n.size() % 3].id);
        ASSERT_TRUE(derived.Set(nullptr, &receiver, n.c_str(), LuaHashString(n.c_str()), "T"));
        EXPECT_EQ(receiver, -probes[n.size() % 3].id);
    }
    // A miss is reported through the return value, -1 for a read and false for a write. The
    // manager raises no script error itself, which would not be possible here with a null state.
    EXPECT_EQ(derived.Get(nullptr, &receiver, "Missing", LuaHashString("Missing"), "T"), -1);
    EXPECT_FALSE(derived.Set(nullptr, &receiver, "", LuaHashString(""), "T"));
}

} // namespace
