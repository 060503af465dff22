#include "game/actioner.h"

#include "game/map_object_base.h"
#include "game/object_template.h"
#include "render/raster.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/path.h"

GActionerTemplate::GActionerTemplate(const std::string& name, int32_t* owner_counter)
    : OwnerCounter(owner_counter), Name(name), NameHash(HashName(name))
{
    if (OwnerCounter)
        Index = (*OwnerCounter)++;
}

void GActionerTemplate::SetIcon(LuaState* L, const LuaValue& value)
{
    IconTexture = nullptr;
    IconFunction.Reset();
    if (value.IsString())
        IconTexture = raster.TextureManager.FindOrCreate(stx::path(std::string(value.s->bytes, value.s->length)).str());
    else if (value.tag == LUA_TFUNCTION || value.tag == LUA_TCFUNCTION)
        IconFunction = L->g->MakeObjectRef(value);
}

namespace {

// Calls function with the object for one result; a failing function is dropped for good.
LuaValue CallForObject(LuaState* L, CLuaObjectRef& function, const char* name, GMapObjectBase* object)
{
    if (function.IsEmpty() || !L)
        return {};
    LuaStackGuard guard(L);
    L->PushObjectRef(function);
    object->PushScriptValue(L);
    if (L->CallFunction(name, 1, 1) != 0) {
        function.Reset();
        return {};
    }
    const LuaValue* result = L->Slot(-1);
    return result ? *result : LuaValue();
}

} // namespace

GTexture* GActionerTemplate::GetIcon(LuaState* L, GMapObjectBase* object)
{
    if (IconTexture)
        return IconTexture;
    const LuaValue result = CallForObject(L, IconFunction, "GetIconFunc", object);
    if (!LuaIsHandleTypeNamed(L, result.tag, lua_type::Texture))
        return nullptr;
    return reinterpret_cast<GTexture*>(static_cast<uintptr_t>(result.bits));
}

bool GActionerTemplate::CheckIsOn(LuaState* L, GMapObjectBase* object)
{
    return LuaIsTrue(CallForObject(L, OnCheck, "CheckIsOn", object));
}

const GActionerTemplate* GActionerTemplate::FindByName(const std::string& name) const
{
    if (Name == name)
        return this;
    for (const auto& sub : SubActioners)
        if (const GActionerTemplate* found = sub->FindByName(name))
            return found;
    return nullptr;
}

GActionerTemplate* GActionerTemplate::FindByName(const std::string& name)
{
    return const_cast<GActionerTemplate*>(static_cast<const GActionerTemplate*>(this)->FindByName(name));
}

CLuaObjectRef GActionerTemplate::FindFunction(const std::string& name) const
{
    const GActionerTemplate* found = FindByName(name);
    return found ? found->Function : CLuaObjectRef();
}

GTexture* GActionerTemplate::GetIconByName(LuaState* L, const std::string& name, GMapObjectBase* object)
{
    GActionerTemplate* found = FindByName(name);
    return found ? found->GetIcon(L, object) : nullptr;
}

int32_t GActionerTemplate::GetIndexByName(const std::string& name) const
{
    const GActionerTemplate* found = FindByName(name);
    return found ? found->Index : -1;
}

void GActionerTemplate::CollectDefaultMasks(uint32_t& shown, uint32_t& greyed, uint32_t& reded) const
{
    const uint32_t bit = 1u << (static_cast<uint32_t>(Index) % 32);
    if (DefaultShown)
        shown |= bit;
    if (DefaultGreyed)
        greyed |= bit;
    if (DefaultReded)
        reded |= bit;
    for (const auto& sub : SubActioners)
        sub->CollectDefaultMasks(shown, greyed, reded);
}

std::shared_ptr<GActionerTemplate> GActionerTemplate::AddSubActioner(const std::string& name)
{
    SubActioners.push_back(std::make_shared<GActionerTemplate>(name, OwnerCounter));
    return SubActioners.back();
}
