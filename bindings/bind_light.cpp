/*
 * Serves script reads and writes on light templates and on placed lights through four handlers
 * that LuaSetUp_Light installs. A handler first resolves the handle to its object, then compares
 * the member name with the few names handled here, and passes other names to the property tables
 * of the map-object family. Template and light hold their own copies of the values, so LightValues
 * points into either one and a single pair of functions reads and writes both. Inherited names
 * depend on LuaSetUp_MapObjectBase having filled the family tables.
 */
#include "bindings/bind_light.h"

#include "script/bind_kinds.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_point_view.h"
#include "game/light_object.h"
#include "script/handle_names.h"
#include "script/point_args.h"

#include <cstring>

namespace {

constexpr char kTemplateType[] = "LightObjectTemplate";
constexpr char kKind[] = "Light";

// What the template constructor and the handle resolution need: no tables.
struct LightFamily {
    using Base = LuaNoBaseFamily;
    using Template = GLightObjectTemplate;
    using Object = GLightObject;
    static constexpr const char* TemplateTypeName = kTemplateType;
    static constexpr const char* ObjectTypeName = lua_type::LightObject;
    static constexpr const char* Kind = kKind;
    // The lookup covers map objects in general, so AsLight narrows the result. An ID without an
    // object gives null.
    static Object* FindObject(uint32_t id)
    {
        GMapObjectBase* o = LuaFindMapObject(id);
        return o ? o->AsLight() : nullptr;
    }
    // Serials are shared by the template classes; the dynamic_cast turns a template of another
    // class, or a missing one, into null.
    static Template* FindTemplate(uint32_t serial)
    {
        return dynamic_cast<GLightObjectTemplate*>(GMapObjectBaseTemplate::FindBySerial(serial));
    }
    static Template* TemplateOf(Object* light) { return static_cast<Template*>(light->Template); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* light) { return &light->CustomProperties; }
};

// Looks the light up again on each call, so a view of a light that is gone gets null and not a
// stale pointer.
float* ResolveColor(uint32_t id)
{
    GLightObject* light = LightFamily::FindObject(id);
    return light ? light->Color : nullptr;
}

// The handle key is a template serial here and an object ID in FindLight. The handlers dereference
// both results unchecked, so they count on LuaBind_Resolve not returning null.
GLightObjectTemplate* FindTemplate(LuaState* L)
{
    return LuaBind_Resolve(L, LightFamily::FindTemplate(LuaMemberHandleKey(L)), kKind);
}

GLightObject* FindLight(LuaState* L)
{
    return LuaBind_Resolve(L, LightFamily::FindObject(LuaMemberHandleKey(L)), kKind);
}

// The values both scopes share, wherever they live.
struct LightValues {
    // Borrowed from the template or light, like the two below; use them only within the handler
    // call that built them.
    float* color;
    float* intensity;
    float* cap;
};

// Pushes the value of a shared name; false for any other name.
bool PushShared(LuaState* L, const LightValues& v, const char* key)
{
    if (!std::strcmp(key, "Color"))
        LuaPushPoint3D(L, v.color);
    else if (!std::strcmp(key, "Intensity"))
        L->PushNumber(*v.intensity);
    else if (!std::strcmp(key, "Cap"))
        L->PushNumber(*v.cap);
    else
        return false;
    return true;
}

bool AssignShared(LuaState* L, const LightValues& v, const char* key)
{
    // A value that is no number, nil for instance, sets Intensity or Cap to 0; it neither keeps
    // the old value nor raises an error.
    const LuaValue& value = LuaAssignedValue(L);
    if (!std::strcmp(key, "Color"))
        LuaAssignedPoint3D(L, v.color);
    else if (!std::strcmp(key, "Intensity"))
        *v.intensity = value.IsNumber() ? value.n : 0.0f;
    else if (!std::strcmp(key, "Cap"))
        *v.cap = value.IsNumber() ? value.n : 0.0f;
    else
        return false;
    return true;
}

// Works for both classes because they use the same three member names. The order in the braces
// must follow the fields of LightValues.
template <class R>
LightValues ValuesOf(R* r)
{
    return {r->Color, &r->Intensity, &r->Cap};
}

int TemplateGet(LuaState* L)
{
    GLightObjectTemplate* t = FindTemplate(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (PushShared(L, ValuesOf(t), key.name))
        return 1;
    // The null last argument offers no custom properties, where ObjectSet passes those of the
    // light.
    return LuaBind_GetOrRaise<GMapObjectBaseTemplate>(L, LuaFamilyTables<MapObjectFamily>().templates, t,
                                                      kTemplateType, nullptr);
}

int TemplateSet(LuaState* L)
{
    GLightObjectTemplate* t = FindTemplate(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (AssignShared(L, ValuesOf(t), key.name))
        return 0;
    return LuaBind_SetOrRaise<GMapObjectBaseTemplate>(L, LuaFamilyTables<MapObjectFamily>().templates, t,
                                                      kTemplateType, nullptr);
}

int ObjectGet(LuaState* L)
{
    GLightObject* light = FindLight(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    // Must come before PushShared, which also knows Color and would push it without tying it to
    // the light's ID.
    if (!std::strcmp(key.name, "Color")) {
        // A view through the light's ID: it never outlives the light.
        static const uint64_t code = LuaRegisterPointField({&ResolveColor, kKind});
        const int tag = LuaPointViewTag(L, 3);
        // The ID fills the low 32 bits and the field code the high 32: ID 5 with code 2 gives
        // 0x0000000200000005. Without a view type the script reads nil.
        tag < 0 ? L->PushNil() : L->PushHandle(static_cast<uint64_t>(light->ID) | (code << 32), tag);
        return 1;
    }
    if (PushShared(L, ValuesOf(light), key.name))
        return 1;
    if (!std::strcmp(key.name, "Enabled")) {
        L->PushBoolean((light->Flags & GMapObjectBase::Enabled) != 0);
        return 1;
    }
    // The order decides which value wins when a name exists twice: the light's own members, then
    // its template's, then custom properties.
    auto& tables = LuaFamilyTables<MapObjectFamily>();
    if (tables.objects.Get(L, light, key.name, key.hash, lua_type::LightObject) == 1)
        return 1;
    if (light->Template && tables.templates.Get(L, light->Template, key.name, key.hash, lua_type::LightObject) == 1)
        return 1;
    if (light->CustomProperties.GetCustomProperty(L) == 1)
        return 1;
    L->NoMemberError(lua_type::LightObject, key.name);
}

int ObjectSet(LuaState* L)
{
    GLightObject* light = FindLight(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (AssignShared(L, ValuesOf(light), key.name))
        return 0;
    if (!std::strcmp(key.name, "Enabled")) {
        const LuaValue& v = LuaAssignedValue(L);
        // Script truth: only nil and false switch the light off, so assigning 0 switches it on.
        const bool on = !(v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0));
        light->Flags = on ? (light->Flags | GMapObjectBase::Enabled) : (light->Flags & ~GMapObjectBase::Enabled);
        return 0;
    }
    // The template is not offered the write, although ObjectGet reads from it; a script changes
    // template values through the template's own handle.
    return LuaBind_SetOrRaise<GMapObjectBase>(L, LuaFamilyTables<MapObjectFamily>().objects, light,
                                              lua_type::LightObject, &light->CustomProperties);
}

} // namespace

void LuaSetUp_Light(LuaState* L)
{
    LuaHandleType& object = L->RegisterHandleType(lua_type::LightObject);
    object.get = ObjectGet;
    object.set = ObjectSet;
    LuaHandleType& tmpl = L->RegisterHandleType(kTemplateType);
    tmpl.get = TemplateGet;
    tmpl.set = TemplateSet;
    L->RegisterFunction("NewLightObjectTemplate", LuaNewObjectTemplate<LightFamily>);
}
