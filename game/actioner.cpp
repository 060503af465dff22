/*
 * Merges what several units show of an actioner tree into one tree of entries and hands that to
 * scripts as nested tables. CollectForObject walks the templates for one unit and adds its icon,
 * on state and greying to the matching entries, so it has to run for all units before the push
 * functions read the totals. Icons and on states may come from script functions, which are called
 * through CallForObject. The templates of a tree draw their Index from one shared counter, and the
 * Index picks a template's bit in the default masks.
 */
#include "game/actioner.h"

#include "game/map_object_base.h"
#include "game/object_template.h"
#include "game/unit_bi.h"
#include "render/resources.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/path.h"

#include <algorithm>

// Handles and object IDs have no plain form here and are pushed as nil.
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

namespace {

// t[key] = the value push() leaves on top, for the table at index table.
template <class Push>
void SetField(LuaState* L, int table, const char* key, Push push)
{
    // SetTable takes the key and the value off the stack, so push has to leave exactly one value.
    // The table index must be absolute, since the key already moves the top.
    L->PushCString(key);
    push();
    L->SetTable(table);
}

void PushTextureName(LuaState* L, const GTexture* texture)
{
    texture ? L->PushString(texture->name) : L->PushNil();
}

// The keys both info tables share, "Name" to "Stats", into the table on top;
// push_icon pushes the "Icon" value.
template <class PushIcon>
void PushInfoHead(LuaState* L, const GActionerEntry& e, const std::string& name, PushIcon push_icon)
{
    // An entry may have no template; the fields then get empty texts and type 0, and the optional
    // tables are left out.
    const GActionerTemplate* t = e.Template.get();
    const int table = L->GetTop();
    SetField(L, table, "Name", [&] { L->PushString(name); });
    SetField(L, table, "Details", [&] { L->PushString(t ? t->Details : std::string()); });
    SetField(L, table, "ExtendedDetails", [&] { L->PushString(t ? t->ExtendedDetails : std::string()); });
    CLuaTable info(L);
    info.SetNumber("Type", t ? static_cast<float>(t->Type) : 0.0f);
    SetField(L, table, "Icon", push_icon);
    // A tie counts as on: 2 on and 2 off give true, 2 on and 3 off give false.
    info.SetBoolean("GreyedOut", e.GreyedOut).SetBoolean("RededOut", e.RededOut).SetBoolean("On", e.OnCount >= e.OffCount);
    if (t && !t->CursorTypes.empty())
        SetField(L, table, "CursorType", [&] {
            // A single cursor type is passed as a bare string, several as a list numbered from 1,
            // so scripts have to expect both forms.
            if (t->CursorTypes.size() == 1) {
                L->PushString(*t->CursorTypes.begin());
                return;
            }
            L->PushNewTable();
            const int list = L->GetTop();
            float i = 1.0f;
            for (const std::string& c : t->CursorTypes) {
                L->PushNumber(i++);
                L->PushString(c);
                L->SetTable(list);
            }
        });
    if (t && !t->Stats.empty())
        SetField(L, table, "Stats", [&] {
            L->PushNewTable();
            const int stats = L->GetTop();
            for (const auto& [stat, value] : t->Stats) {
                L->PushString(stat);
                PushPlainScriptValue(L, value);
                L->SetTable(stats);
            }
        });
}

} // namespace

void GActionerEntry::PushSelectionInfo(LuaState* L, const std::string& name, GTexturePusher push_texture) const
{
    L->PushNewTable();
    const int table = L->GetTop();
    // Without a push_texture function the icon is nil. With one, it is called even when Icon()
    // found nothing, and so receives null.
    PushInfoHead(L, *this, name, [&] { push_texture ? push_texture(L, Icon()) : void(L->PushNil()); });
    // Set even without sub-entries, as a table whose Count is 0; PushObjectInfo leaves the key out
    // in that case.
    SetField(L, table, "SubMenu", [&] { PushSelectionInfoList(L, SubEntries, push_texture); });
}

void GActionerEntry::PushObjectInfo(LuaState* L, const std::string& name) const
{
    L->PushNewTable();
    const int table = L->GetTop();
    // The renderer's default texture stands in when nothing was counted.
    PushInfoHead(L, *this, name, [&] { PushTextureName(L, Icon() ? Icon() : render_resources().white_texture); });
    if (!SubEntries.empty())
        SetField(L, table, "SubMenu", [&] { PushObjectInfoTable(L, SubEntries); });
    if (GestationCount >= 1)
        SetField(L, table, "Gestation", [&] {
            CLuaTable gestation = L->PushNewTable();
            gestation.SetNumber("Count", static_cast<float>(GestationCount))
                .SetNumber("PercentComplete", PercentComplete)
                .SetBoolean("Active", Active);
            // The gestation table is on top at this point, so GetTop gives its index for the extra
            // field.
            if (GestationIcon)
                SetField(L, L->GetTop(), "Icon", [&] { PushTextureName(L, GestationIcon); });
        });
}

// Makes a list numbered from 1, with the number of entries under "Count". Together with
// PushSelectionInfo it recurses through the sub-entries.
void PushSelectionInfoList(LuaState* L, const GActionerEntries& entries, GTexturePusher push_texture)
{
    L->PushNewTable();
    const int list = L->GetTop();
    float i = 1.0f;
    for (const auto& [name, entry] : entries) {
        L->PushNumber(i++);
        entry.PushSelectionInfo(L, name, push_texture);
        L->SetTable(list);
    }
    // Each SetTable has removed its key and value, so the list is on top again and CLuaTable takes
    // hold of it.
    CLuaTable(L).SetNumber("Count", static_cast<float>(entries.size()));
}

// Like PushSelectionInfoList, but keyed by entry name instead of position.
void PushObjectInfoTable(LuaState* L, const GActionerEntries& entries)
{
    L->PushNewTable();
    const int table = L->GetTop();
    for (const auto& [name, entry] : entries) {
        L->PushString(name);
        entry.PushObjectInfo(L, name);
        L->SetTable(table);
    }
    CLuaTable(L).SetNumber("Count", static_cast<float>(entries.size()));
}

// Takes the counter's current number and advances it, so templates sharing a counter are numbered
// in order of creation. Without a counter, Index keeps its default.
GActionerTemplate::GActionerTemplate(const std::string& name, int32_t* owner_counter)
    : OwnerCounter(owner_counter), Name(name), NameHash(HashName(name))
{
    if (OwnerCounter)
        Index = (*OwnerCounter)++;
}

void GActionerTemplate::SetIcon(LuaState* L, const LuaValue& value)
{
    // Both sources are cleared first, so at most one is set afterwards; a value that is neither a
    // string nor a function leaves the template without an icon.
    IconTexture = nullptr;
    IconFunction.Reset();
    if (value.IsString()) {
        const std::string name = stx::path(std::string(value.s->bytes, value.s->length)).str();
        IconTexture = render_resources().TextureManager.FindOrCreate(name);
    } else if (value.tag == LUA_TFUNCTION || value.tag == LUA_TCFUNCTION) {
        IconFunction = L->MakeObjectRef(value);
    }
}

namespace {

// Calls function with the object for one result; a failing function is dropped for good.
LuaValue CallForObject(LuaState* L, CLuaObjectRef& function, const char* name, GMapObjectBase* object)
{
    // A function that failed before is empty by now and ends here, so a broken script is called
    // once and not again for every object.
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

// A fixed texture wins and no script runs. Otherwise the function's result counts only if it is a
// Texture handle, whose bits are the pointer itself.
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

// Looks at this template first, then through each sub-actioner's whole branch in order, so among
// equal names the first one met this way is found.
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
    // Casting const away is sound because this overload is called on a non-const template.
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

// Gives -1 for an unknown name.
int32_t GActionerTemplate::GetIndexByName(const std::string& name) const
{
    const GActionerTemplate* found = FindByName(name);
    return found ? found->Index : -1;
}

void GActionerTemplate::CollectDefaultMasks(uint32_t& shown, uint32_t& greyed, uint32_t& reded) const
{
    // The remainder keeps the shift within 0 to 31: index 5 sets bit 5, and index 33 sets bit 1,
    // as index 1 does.
    const uint32_t bit = 1u << (static_cast<uint32_t>(Index) % 32);
    if (DefaultShown)
        shown |= bit;
    if (DefaultGreyed)
        greyed |= bit;
    if (DefaultReded)
        reded |= bit;
    // Bits are only added, never cleared, so the caller has to start the three masks at the values
    // it wants.
    for (const auto& sub : SubActioners)
        sub->CollectDefaultMasks(shown, greyed, reded);
}

std::shared_ptr<GActionerTemplate> GActionerTemplate::AddSubActioner(const std::string& name)
{
    // Passing on the same counter continues the numbering of the whole tree.
    SubActioners.push_back(std::make_shared<GActionerTemplate>(name, OwnerCounter));
    return SubActioners.back();
}


void GActionerTemplate::CollectForObject(LuaState* L, GActionerEntries& entries, GUnitBI* object,
                                         GTexture* default_texture)
{
    const bool on = CheckIsOn(L, object);
    // Returning here also skips the sub-actioners, so a branch is collected only below a template
    // that the object shows.
    if (!object || !(object->ShownActioners & Bit()))
        return;
    GActionerEntry& entry = entries[Name];
    // shared_from_this needs a template already owned by a shared_ptr, as AddSubActioner creates
    // them; otherwise it throws std::bad_weak_ptr.
    entry.Template = shared_from_this();
    GTexture* icon = GetIcon(L, object);
    if (!icon)
        icon = default_texture;
    // New icons are appended, which keeps them in the order first seen; Icon() settles ties by
    // that order.
    auto counted = std::find_if(entry.IconCounts.begin(), entry.IconCounts.end(),
                                [icon](const auto& c) { return c.first == icon; });
    if (counted == entry.IconCounts.end())
        entry.IconCounts.emplace_back(icon, 1);
    else
        ++counted->second;
    ++(on ? entry.OnCount : entry.OffCount);
    // One object without the bit clears the flag, and later objects cannot set it again. An entry
    // therefore ends up greyed or reded out only if every object counted in it is.
    entry.RededOut = entry.RededOut && (object->RededActioners & Bit());
    entry.GreyedOut = entry.GreyedOut && (object->GreyedActioners & Bit());
    // Sub-actioners collect into this entry's own SubEntries, so the entry tree takes the shape of
    // the template tree.
    for (const auto& sub : SubActioners)
        sub->CollectForObject(L, entry.SubEntries, object, default_texture);
}
