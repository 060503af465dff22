// The frame every binding family is built on.
//
// A family is a traits struct. It names its base family (LuaNoBaseFamily for
// a root) and its own classes; the frame owns the family's property tables,
// typed by those classes, so a member of another class cannot be bound into
// them (bind_value.h checks that a member belongs to the receiver or a base).
//
// A family of objects with templates (LuaObjectFamily):
//
//   struct MarkerFamily {
//       using Base = MapObjectFamily;              // Template and Object derive from the base's
//       using Template = GMarkerTemplate;
//       using Object = GMarker;
//       static constexpr const char* TemplateTypeName = "MarkerObjectTemplate";
//       static constexpr const char* ObjectTypeName = "MarkerObject";
//       static constexpr const char* Kind = "Marker";  // "Attempt to access Marker that ..."
//       static Object* FindObject(uint32_t id);           // null: gone or of another class
//       static Template* FindTemplate(uint32_t serial);   // null: gone or of another class
//       static Template* TemplateOf(Object* object);      // null: none
//       static const CLuaObjectRef* CustomPropertiesOf(Object* object);  // null: none
//   };
//
// A family whose objects are not of its base's classes (battalions: their
// templates are creature templates, the battalion itself is no map object)
// names no Base but a TemplateBase, whose template table it copies; its
// object table starts empty.
//
// A family of one table (LuaSingleFamily): Base, Receiver, TypeName, Kind,
// Receiver* Find(uint32_t serial) and CustomPropertiesOf(Receiver*); it may
// name the equality of its handles (static int Equal(LuaState*)).
//
// Handles carry an object's ID or a serial (handle_serials.h), never an
// address; every access resolves them again, and one that finds nothing is
// the error "Attempt to access <Kind> that no longer exists".
//
// Methods are driven by the frame too (CLuaBind_Method, bind_value.h):
//
//   int Script_SetView(LuaState* L, GMarker& self, LuaArgs& a);  // a at argument 1
//   template <> struct LuaSelf<GMarker> : LuaFamilySelf<MarkerFamily> {};
//
// LuaSelf<T> resolves the receiver before the method runs and raises the
// family's self-parameter error for one that is missing, of another type or
// gone; a family whose methods take more handle types than its own builds its
// LuaSelf on LuaResolveSelf. The game's types are read as arguments through
// LuaArgReader<T> (args.h), specialised by the library that knows them.
//
// Set-up, once per family on the main state, base families first:
//
//   LuaFamilyTags tags = LuaSetUpFamily<MarkerFamily>(L, [](LuaFamilyTables<MarkerFamily>& t) {
//       LUA_BIND(t.templates, Radius, CLuaBind_Field<GMarkerTemplate, &GMarkerTemplate::Radius>);
//       LUA_BIND(t.objects, Name, CLuaBind_Accessor<GMarker, PushMarkerName>);
//   });
//
// copies the base family's tables (each binding reached through an upcast),
// registers the family's members (replacing a base binding of the same name
// for this family only), then its handle types. Setting a family up before
// its base is a program error (std::logic_error). The tables are filled by the
// first set-up of the process and never changed afterwards; a later universe
// only registers the handle types again.
//
// Member lookup order, the same for every family:
//   template handle: template table, else "<type> has no member named" (or
//                    nil, in a family that reads unknown template names so).
//   object handle:   the object must resolve; read: object table, then the
//                    template table with the object's template, then the
//                    custom properties, else nil; write: object table, then
//                    the custom properties, else the no-member error.
//   single table:    the table, then the receiver's custom properties, else
//                    the no-member error on read and write.
#pragma once

#include "script/bind_property_manager.h"
#include "script/handle_names.h"
#include "script/object_ref.h"
#include "script/state.h"

#include <concepts>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

// The base of a family that derives from none.
struct LuaNoBaseFamily {};

template <class F>
concept LuaObjectFamily = requires(typename F::Object* object, uint32_t key) {
    typename F::Base;
    typename F::Template;
    typename F::Object;
    { F::TemplateTypeName } -> std::convertible_to<const char*>;
    { F::ObjectTypeName } -> std::convertible_to<const char*>;
    { F::Kind } -> std::convertible_to<const char*>;
    { F::FindObject(key) } -> std::same_as<typename F::Object*>;
    { F::FindTemplate(key) } -> std::same_as<typename F::Template*>;
    { F::TemplateOf(object) } -> std::convertible_to<typename F::Template*>;
    { F::CustomPropertiesOf(object) } -> std::same_as<const CLuaObjectRef*>;
};

template <class F>
concept LuaSingleFamily = requires(typename F::Receiver* receiver, uint32_t key) {
    typename F::Base;
    typename F::Receiver;
    { F::TypeName } -> std::convertible_to<const char*>;
    { F::Kind } -> std::convertible_to<const char*>;
    { F::Find(key) } -> std::same_as<typename F::Receiver*>;
    { F::CustomPropertiesOf(receiver) } -> std::same_as<const CLuaObjectRef*>;
};

template <class F>
concept LuaBindingFamily = LuaObjectFamily<F> || LuaSingleFamily<F>;

namespace luabind_detail {

template <class F>
struct family_tables;

template <LuaObjectFamily F>
struct family_tables<F> {
    LuaInterfacePropertyManager<typename F::Template> templates;
    LuaInterfacePropertyManager<typename F::Object> objects;
    bool set_up = false;
};

template <LuaSingleFamily F>
struct family_tables<F> {
    LuaInterfacePropertyManager<typename F::Receiver> properties;
    bool set_up = false;
};

// A family whose base is another family must be able to copy its tables.
template <class F>
constexpr bool base_fits()
{
    using B = typename F::Base;
    if constexpr (std::is_same_v<B, LuaNoBaseFamily>)
        return true;
    else if constexpr (LuaObjectFamily<F> && LuaObjectFamily<B>)
        return std::is_base_of_v<typename B::Template, typename F::Template> &&
               std::is_base_of_v<typename B::Object, typename F::Object>;
    else if constexpr (LuaSingleFamily<F> && LuaSingleFamily<B>)
        return std::is_base_of_v<typename B::Receiver, typename F::Receiver>;
    else
        return false;
}

// A family's TemplateBase, when it names one, must have its template class as a base.
template <class F>
constexpr bool template_base_fits()
{
    if constexpr (requires { typename F::TemplateBase; })
        return std::is_same_v<typename F::Base, LuaNoBaseFamily> && LuaObjectFamily<typename F::TemplateBase> &&
               std::is_base_of_v<typename F::TemplateBase::Template, typename F::Template>;
    else
        return true;
}

} // namespace luabind_detail

// The tables of family F: static objects of the program, filled by its set-up.
template <LuaBindingFamily F>
luabind_detail::family_tables<F>& LuaFamilyTables()
{
    static luabind_detail::family_tables<F> tables;
    return tables;
}

// The key of a member access (stack slot 1): a String's characters and stored
// hash; any other key is the empty name, which no family binds.
struct LuaMemberKey {
    const char* name;
    uint32_t hash;
};

inline LuaMemberKey LuaGetMemberKey(LuaState* L)
{
    const LuaValue* key = L->Slot(2);
    if (key && key->IsString())
        return {key->s->bytes, key->s->hash};
    return {"", LuaHashString("")};
}

// The receiver (stack slot 0) of a member access, or of a method call that
// checks its receiver itself; nil when absent.
inline const LuaValue& LuaMemberHandle(LuaState* L)
{
    static const LuaValue nil;
    const LuaValue* handle = L->Slot(1);
    return handle ? *handle : nil;
}

// The ID or serial the receiver's handle carries, and its whole 64-bit payload.
inline uint32_t LuaMemberHandleKey(LuaState* L) { return LuaMemberHandle(L).u; }
inline uint64_t LuaMemberHandleBits(LuaState* L) { return LuaMemberHandle(L).bits; }

// The key of a member access as it is (nil when absent): handle types that
// are indexed by numbers read it so.
inline const LuaValue& LuaMemberKeyValue(LuaState* L)
{
    static const LuaValue nil;
    const LuaValue* key = L->Slot(2);
    return key ? *key : nil;
}

// The key as the error texts print it: a String's characters, a Number's
// "%.5g" text, else the empty text.
std::string LuaMemberKeyText(LuaState* L);

// The receiver of a method (slot 1): a handle whose tag passes accepts(L, tag)
// and whose payload find resolves (find(bits) returns null for a gone
// receiver), else LuaState::SelfTypeError naming type_name. Families build
// their LuaSelf<T> on it.
template <class R, class Accepts, class Find>
R* LuaResolveSelf(LuaState* L, const char* type_name, Accepts accepts, Find find)
{
    const LuaValue* self = L->Slot(1);
    R* receiver = self && accepts(L, self->tag) ? find(self->bits) : nullptr;
    if (!receiver)
        L->SelfTypeError(type_name);
    return receiver;
}

// Only the receiver's handle type, for a method that answers even for a gone
// receiver: else the self-parameter error naming type_name.
inline void LuaCheckSelfTypeNamed(LuaState* L, const char* type_name)
{
    const LuaValue* self = L->Slot(1);
    if (!self || !LuaIsHandleTypeNamed(L, self->tag, type_name))
        L->SelfTypeError(type_name);
}

// The same for handles of one type, named type_name, carrying a 32-bit key.
template <class R, class Find>
R* LuaCheckSelfOfType(LuaState* L, const char* type_name, Find find)
{
    return LuaResolveSelf<R>(
        L, type_name, [type_name](LuaState* S, int tag) { return LuaIsHandleTypeNamed(S, tag, type_name); },
        [&find](uint64_t bits) { return find(static_cast<uint32_t>(bits)); });
}

// "Attempt to access <kind> that no longer exists".
[[noreturn]] void LuaBind_RaiseGone(LuaState* L, const char* kind);

// The last step of a member write: a declared custom property, else the no-member error.
// Inline: the custom-property table is served by the library that binds map
// objects (CLuaObjectRef::SetCustomProperty), which the language does not link.
inline void LuaBind_SetCustomOrRaise(LuaState* L, const CLuaObjectRef* custom, const char* type_name,
                                     const LuaMemberKey& key)
{
    if (!custom || !custom->SetCustomProperty(L))
        L->NoMemberError(type_name, key.name);
}

// The object or receiver a handle names, or the gone error.
template <class T>
T* LuaBind_Resolve(LuaState* L, T* found, const char* kind)
{
    if (!found)
        LuaBind_RaiseGone(L, kind);
    return found;
}

// A read through one table, then the custom properties (null: none), else the no-member error.
template <class T>
int LuaBind_GetOrRaise(LuaState* L, const LuaInterfacePropertyManager<T>& table, T* receiver,
                       const char* type_name, const CLuaObjectRef* custom)
{
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (table.Get(L, receiver, key.name, key.hash, type_name) == 1)
        return 1;
    if (custom && custom->GetCustomProperty(L) == 1)
        return 1;
    L->NoMemberError(type_name, key.name);
}

// A write through one table, then the custom properties (null: none), else the no-member error.
template <class T>
int LuaBind_SetOrRaise(LuaState* L, const LuaInterfacePropertyManager<T>& table, T* receiver,
                       const char* type_name, const CLuaObjectRef* custom)
{
    const LuaMemberKey key = LuaGetMemberKey(L);
    if (!table.Set(L, receiver, key.name, key.hash, type_name))
        LuaBind_SetCustomOrRaise(L, custom, type_name, key);
    return 0;
}

// The type name of template errors: TemplateErrorName where a family names one.
template <LuaObjectFamily F>
constexpr const char* LuaBind_TemplateErrorName()
{
    if constexpr (requires { F::TemplateErrorName; })
        return F::TemplateErrorName;
    else
        return F::TemplateTypeName;
}

// A family may read unknown template names as nil (static constexpr bool UnknownTemplateReadsNil = true).
template <LuaObjectFamily F>
int LuaBind_TemplateGet(LuaState* L)
{
    auto* receiver = LuaBind_Resolve(L, F::FindTemplate(LuaMemberHandleKey(L)), F::Kind);
    if constexpr (requires { F::UnknownTemplateReadsNil; }) {
        const LuaMemberKey key = LuaGetMemberKey(L);
        if (LuaFamilyTables<F>().templates.Get(L, receiver, key.name, key.hash, LuaBind_TemplateErrorName<F>()) == 1)
            return 1;
        L->PushNil();
        return 1;
    } else {
        return LuaBind_GetOrRaise(L, LuaFamilyTables<F>().templates, receiver, F::TemplateTypeName, nullptr);
    }
}

template <LuaObjectFamily F>
int LuaBind_TemplateSet(LuaState* L)
{
    auto* receiver = LuaBind_Resolve(L, F::FindTemplate(LuaMemberHandleKey(L)), F::Kind);
    return LuaBind_SetOrRaise(L, LuaFamilyTables<F>().templates, receiver, LuaBind_TemplateErrorName<F>(), nullptr);
}

// Object reads never raise for an unknown name: they read nil.
template <LuaObjectFamily F>
int LuaBind_ObjectGet(LuaState* L)
{
    auto* object = LuaBind_Resolve(L, F::FindObject(LuaMemberHandleKey(L)), F::Kind);
    const LuaMemberKey key = LuaGetMemberKey(L);
    auto& tables = LuaFamilyTables<F>();
    if (tables.objects.Get(L, object, key.name, key.hash, F::ObjectTypeName) == 1)
        return 1;
    if (typename F::Template* t = F::TemplateOf(object)) {
        if (tables.templates.Get(L, t, key.name, key.hash, F::ObjectTypeName) == 1)
            return 1;
    }
    if (const CLuaObjectRef* custom = F::CustomPropertiesOf(object)) {
        if (custom->GetCustomProperty(L) == 1)
            return 1;
    }
    L->PushNil();
    return 1;
}

// The type name of object writes' errors: ObjectErrorName where a family names one.
template <LuaObjectFamily F>
constexpr const char* LuaBind_ObjectErrorName()
{
    if constexpr (requires { F::ObjectErrorName; })
        return F::ObjectErrorName;
    else
        return F::ObjectTypeName;
}

template <LuaObjectFamily F>
int LuaBind_ObjectSet(LuaState* L)
{
    auto* object = LuaBind_Resolve(L, F::FindObject(LuaMemberHandleKey(L)), F::Kind);
    return LuaBind_SetOrRaise(L, LuaFamilyTables<F>().objects, object, LuaBind_ObjectErrorName<F>(),
                              F::CustomPropertiesOf(object));
}

// A single-table family may read unknown names as nil (static constexpr bool UnknownReadsNil = true).
// One whose receivers never have custom properties (static constexpr bool NoCustomProperties = true)
// does without them, so that its library need not link the library that serves them.
// The receiver of a single-table family's member access. A family whose handles carry an
// address (static constexpr bool AddressPayload = true) is given the whole 64-bit payload; one
// that names its own gone message (static constexpr const char* GoneMessage) raises that text
// instead of "Attempt to access <Kind> that no longer exists".
template <LuaSingleFamily F>
auto* LuaBind_ResolveSingle(LuaState* L)
{
    typename F::Receiver* receiver = nullptr;
    if constexpr (requires { F::AddressPayload; })
        receiver = F::Find(LuaMemberHandleBits(L));
    else
        receiver = F::Find(LuaMemberHandleKey(L));
    if constexpr (requires { F::GoneMessage; }) {
        if (!receiver)
            L->RaiseError(F::GoneMessage);
        return receiver;
    } else {
        return LuaBind_Resolve(L, receiver, F::Kind);
    }
}

// The no-member error of a single-table family. One that names number keys by their text
// (static constexpr bool NumberKeysAsText = true) prints a number key's "%.5g" text rather
// than the empty name.
template <LuaSingleFamily F>
[[noreturn]] void LuaBind_SingleNoMember(LuaState* L, const LuaMemberKey& key)
{
    if constexpr (requires { F::NumberKeysAsText; })
        L->NoMemberError(F::TypeName, LuaMemberKeyText(L).c_str());
    else
        L->NoMemberError(F::TypeName, key.name);
}

// A family whose methods check their receivers themselves may serve their names before the
// receiver is resolved (static bool MethodNamed(const char* key)), so that a method called on
// a gone receiver raises the method's own error. Method bindings do not read the receiver.
template <LuaSingleFamily F>
int LuaBind_SingleGet(LuaState* L)
{
    if constexpr (requires(const char* k) { F::MethodNamed(k); }) {
        const LuaMemberKey key = LuaGetMemberKey(L);
        if (F::MethodNamed(key.name) &&
            LuaFamilyTables<F>().properties.Get(L, nullptr, key.name, key.hash, F::TypeName) == 1)
            return 1;
    }
    auto* receiver = LuaBind_ResolveSingle<F>(L);
    if constexpr (requires { F::NoCustomProperties; }) {
        const LuaMemberKey key = LuaGetMemberKey(L);
        if (LuaFamilyTables<F>().properties.Get(L, receiver, key.name, key.hash, F::TypeName) == 1)
            return 1;
        LuaBind_SingleNoMember<F>(L, key);
    } else if constexpr (requires { F::UnknownReadsNil; }) {
        const LuaMemberKey key = LuaGetMemberKey(L);
        if (LuaFamilyTables<F>().properties.Get(L, receiver, key.name, key.hash, F::TypeName) == 1)
            return 1;
        L->PushNil();
        return 1;
    } else {
        return LuaBind_GetOrRaise(L, LuaFamilyTables<F>().properties, receiver, F::TypeName,
                                  F::CustomPropertiesOf(receiver));
    }
}

template <LuaSingleFamily F>
int LuaBind_SingleSet(LuaState* L)
{
    auto* receiver = LuaBind_ResolveSingle<F>(L);
    if constexpr (requires { F::NoCustomProperties; }) {
        const LuaMemberKey key = LuaGetMemberKey(L);
        if (!LuaFamilyTables<F>().properties.Set(L, receiver, key.name, key.hash, F::TypeName))
            LuaBind_SingleNoMember<F>(L, key);
        return 0;
    }
    return LuaBind_SetOrRaise(L, LuaFamilyTables<F>().properties, receiver, F::TypeName,
                              F::CustomPropertiesOf(receiver));
}

// The receiver of the methods of family F that accept only F's own object
// handles (X + "Object", or the single table's type), resolved as member access
// resolves them; the self-parameter error names that type. A family whose
// methods accept more (its derived families' handles) names its own LuaSelf.
//   template <> struct LuaSelf<GUnitBuilding> : LuaFamilySelf<BuildingFamily> {};
template <LuaBindingFamily F>
struct LuaFamilySelf {
    static auto* Get(LuaState* L)
    {
        if constexpr (LuaObjectFamily<F>)
            return LuaResolveSelf<typename F::Object>(
                L, F::ObjectTypeName, [](LuaState* S, int tag) { return LuaIsHandleTypeNamed(S, tag, F::ObjectTypeName); },
                [](uint64_t bits) { return F::FindObject(static_cast<uint32_t>(bits)); });
        else
            return LuaResolveSelf<typename F::Receiver>(
                L, F::TypeName, [](LuaState* S, int tag) { return LuaIsHandleTypeNamed(S, tag, F::TypeName); },
                [](uint64_t bits) { return F::Find(bits); });
    }
};

// The tags (index + 8) of a family's handle types; a single-table family has
// only object_tag.
struct LuaFamilyTags {
    int template_tag = -1;
    int object_tag = -1;
};

template <LuaBindingFamily F, class RegisterMembers>
LuaFamilyTags LuaSetUpFamily(LuaState* L, RegisterMembers register_members)
{
    static_assert(luabind_detail::base_fits<F>(), "a family's classes must derive from its base family's");
    static_assert(luabind_detail::template_base_fits<F>(),
                  "a family's template class must derive from its template base family's");
    using B = typename F::Base;
    auto& tables = LuaFamilyTables<F>();
    if (!tables.set_up) {
        if constexpr (!std::is_same_v<B, LuaNoBaseFamily>) {
            const auto& base = LuaFamilyTables<B>();
            if (!base.set_up)
                throw std::logic_error("a binding family is set up before its base family");
            if constexpr (LuaObjectFamily<F>) {
                tables.templates.CopyFrom(base.templates);
                tables.objects.CopyFrom(base.objects);
            } else {
                tables.properties.CopyFrom(base.properties);
            }
        }
        if constexpr (requires { typename F::TemplateBase; }) {
            const auto& base = LuaFamilyTables<typename F::TemplateBase>();
            if (!base.set_up)
                throw std::logic_error("a binding family is set up before its base family");
            tables.templates.CopyFrom(base.templates);
        }
        register_members(tables);
        tables.set_up = true;
    }
    LuaFamilyTags tags;
    if constexpr (LuaObjectFamily<F>) {
        LuaHandleType& t = L->RegisterHandleType(F::TemplateTypeName);
        t.get = LuaBind_TemplateGet<F>;
        t.set = LuaBind_TemplateSet<F>;
        tags.template_tag = t.index + LUA_TFIRSTHANDLETYPE;
        LuaHandleType& o = L->RegisterHandleType(F::ObjectTypeName);
        o.get = LuaBind_ObjectGet<F>;
        o.set = LuaBind_ObjectSet<F>;
        tags.object_tag = o.index + LUA_TFIRSTHANDLETYPE;
    } else {
        LuaHandleType& t = L->RegisterHandleType(F::TypeName);
        t.get = LuaBind_SingleGet<F>;
        t.set = LuaBind_SingleSet<F>;
        if constexpr (requires { F::Equal; })
            t.equal = F::Equal;
        tags.object_tag = t.index + LUA_TFIRSTHANDLETYPE;
    }
    return tags;
}
