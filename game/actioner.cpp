#include "game/actioner.h"

#include "game/object_template.h"
#include "game/unit_bi.h"
#include "script/state.h"

#include <algorithm>

namespace {

// Calls fn(object) with one result; false when the call failed.
bool CallWithObject(LuaState* L, const CLuaObjectRef& fn, const char* name, GUnitBI* object)
{
    L->PushObjectRef(fn);
    object->PushScriptValue(L);
    return L->CallFunction(name, 1, 1) == 0;
}

} // namespace

void PushPlainScriptValue(LuaState* L, const GScriptValue& value)
{
    switch (value.kind) {
    case GScriptValue::number: L->PushNumber(value.n); break;
    case GScriptValue::boolean: L->PushBoolean(value.b); break;
    case GScriptValue::string: L->PushString(value.s); break;
    default: L->PushNil(); break;
    }
}

GTexture* GActionerEntry::Icon() const
{
    GTexture* best = nullptr;
    int most = 0;
    for (const auto& [icon, count] : IconCounts)
        if (count > most) {
            most = count;
            best = icon;
        }
    return best;
}

void GActionerEntry::PushSelectionInfo(LuaState* L, const std::string& name, GTexturePusher push_texture) const
{
    CLuaTable t = L->PushNewTable();
    const int table = L->GetTop();
    auto key = [L](const char* k) { L->PushCString(k); };
    key("Name");
    L->PushString(name);
    L->SetTable(table);
    key("Details");
    L->PushString(Template ? Template->Details : std::string());
    L->SetTable(table);
    key("ExtendedDetails");
    L->PushString(Template ? Template->ExtendedDetails : std::string());
    L->SetTable(table);
    t.SetNumber("Type", Template ? static_cast<float>(Template->Type) : 0.0f);
    key("Icon");
    if (push_texture)
        push_texture(L, Icon());
    else
        L->PushNil();
    L->SetTable(table);
    t.SetBoolean("GreyedOut", GreyedOut);
    t.SetBoolean("RededOut", RededOut);
    t.SetBoolean("On", OnCount >= OffCount);
    if (Template && !Template->CursorTypes.empty()) {
        key("CursorType");
        if (Template->CursorTypes.size() == 1) {
            L->PushString(*Template->CursorTypes.begin());
        } else {
            L->PushNewTable();
            const int list = L->GetTop();
            float i = 1.0f;
            for (const std::string& c : Template->CursorTypes) {
                L->PushNumber(i++);
                L->PushString(c);
                L->SetTable(list);
            }
        }
        L->SetTable(table);
    }
    if (Template && !Template->Stats.empty()) {
        key("Stats");
        L->PushNewTable();
        const int stats = L->GetTop();
        for (const auto& [stat, value] : Template->Stats) {
            L->PushString(stat);
            PushPlainScriptValue(L, value);
            L->SetTable(stats);
        }
        L->SetTable(table);
    }
    key("SubMenu");
    L->PushNewTable();
    const int menu = L->GetTop();
    float i = 1.0f;
    for (const auto& [sub_name, sub] : SubEntries) {
        L->PushNumber(i++);
        sub.PushSelectionInfo(L, sub_name, push_texture);
        L->SetTable(menu);
    }
    CLuaTable(L).SetNumber("Count", static_cast<float>(SubEntries.size()));
    L->SetTable(table);
}

GTexture* (*GActionerTemplate::TextureOfResult)(LuaState*, int) = nullptr;

GActionerTemplate::GActionerTemplate(std::string name, int32_t* owner_counter)
    : OwnerCounter(owner_counter), Index(owner_counter ? (*owner_counter)++ : 0), Name(std::move(name)),
      NameHash(HashName(Name))
{
}

GTexture* GActionerTemplate::GetIcon(LuaState* L, GUnitBI* object)
{
    if (IconTexture)
        return IconTexture;
    if (IconFunction.IsEmpty() || !L || !object)
        return nullptr;
    const int top = L->GetTop();
    GTexture* icon = nullptr;
    if (!CallWithObject(L, IconFunction, "GetIconFunc", object))
        IconFunction.Reset();
    else if (TextureOfResult)
        icon = TextureOfResult(L, -1);
    L->SetTop(top);
    return icon;
}

bool GActionerTemplate::CheckIsOn(LuaState* L, GUnitBI* object)
{
    if (OnCheck.IsEmpty() || !L || !object)
        return false;
    const int top = L->GetTop();
    bool on = false;
    if (!CallWithObject(L, OnCheck, "CheckIsOn", object))
        OnCheck.Reset();
    else
        on = L->ToBoolean(-1);
    L->SetTop(top);
    return on;
}

CLuaObjectRef GActionerTemplate::FindFunction(const std::string& name) const
{
    if (name == Name)
        return Function;
    for (const auto& sub : SubActioners)
        if (CLuaObjectRef found = sub->FindFunction(name))
            return found;
    return {};
}

int32_t GActionerTemplate::GetIndexByName(const std::string& name) const
{
    if (name == Name)
        return Index;
    for (const auto& sub : SubActioners)
        if (const int32_t found = sub->GetIndexByName(name); found >= 0)
            return found;
    return -1;
}

GTexture* GActionerTemplate::GetIconByName(LuaState* L, const std::string& name, GUnitBI* object)
{
    if (name == Name)
        return GetIcon(L, object);
    for (const auto& sub : SubActioners)
        if (sub->GetIndexByName(name) >= 0)
            return sub->GetIconByName(L, name, object);
    return nullptr;
}

void GActionerTemplate::CollectDefaultMasks(uint32_t& shown, uint32_t& greyed, uint32_t& reded) const
{
    if (DefaultShown)
        shown |= Bit();
    if (DefaultGreyed)
        greyed |= Bit();
    if (DefaultReded)
        reded |= Bit();
    for (const auto& sub : SubActioners)
        sub->CollectDefaultMasks(shown, greyed, reded);
}

void GActionerTemplate::CollectForObject(LuaState* L, GActionerEntries& entries, GUnitBI* object,
                                         GTexture* default_texture)
{
    const bool on = CheckIsOn(L, object);
    if (!object || !(object->ShownActioners & Bit()))
        return;
    GActionerEntry& entry = entries[Name];
    entry.Template = shared_from_this();
    GTexture* icon = GetIcon(L, object);
    if (!icon)
        icon = default_texture;
    auto counted = std::find_if(entry.IconCounts.begin(), entry.IconCounts.end(),
                                [icon](const auto& c) { return c.first == icon; });
    if (counted == entry.IconCounts.end())
        entry.IconCounts.emplace_back(icon, 1);
    else
        ++counted->second;
    ++(on ? entry.OnCount : entry.OffCount);
    entry.RededOut = entry.RededOut && (object->RededActioners & Bit());
    entry.GreyedOut = entry.GreyedOut && (object->GreyedActioners & Bit());
    for (const auto& sub : SubActioners)
        sub->CollectForObject(L, entry.SubEntries, object, default_texture);
}
