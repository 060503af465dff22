/*
 * Turns a player's selected entries into value tables. FillInfoTable gathers stats, icon, index,
 * place and actioners for one entry, and BuildSelectionInfo runs it for the focus entry or over
 * the selection. Script answers and engine fields land in the same table, so the order of the
 * writes matters. The script table used for the stats stays in the entry's Attachment from one
 * call to the next.
 */
#include "ui/selection_info.h"

#include <memory>
#include <string>

#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_bi.h"
#include "game/unit_creature.h"
#include "render/resources.h"
#include "render/texture.h"
#include "script/object_ref.h"
#include "script/state.h"

namespace {

GTexture* WhiteTexture() { return render_resources().white_texture; }

// Falls back step by step: a null unit, a template that is missing or of another kind, or an unset
// Icon gives the white texture's name, and without that texture the literal White.
std::string IconName(const GUnitBI* unit)
{
    const GUnitBITemplate* t = unit && unit->Template ? unit->Template->AsBI() : nullptr;
    GTexture* icon = t && t->Icon ? t->Icon : WhiteTexture();
    return icon ? icon->name : "White";
}

// The entry's stat table of the main state, made at its first use and kept with the entry.
CLuaObjectRef& CachedStatTable(GPlayerSelectionEntry& entry, LuaState* main)
{
    // The cast is unchecked, so Attachment must hold nothing but a CLuaObjectRef.
    auto cached = std::static_pointer_cast<CLuaObjectRef>(entry.Attachment);
    if (!cached) {
        LuaStackGuard guard(main);
        main->PushNewTable();
        cached = std::make_shared<CLuaObjectRef>(main->GetObjectRef(-1));
        entry.Attachment = cached;
    }
    return *cached;
}

// The unit's answer to "GetStatTable" as values of the table.
void AddStats(GUnitBI& unit, GPlayerSelectionEntry& entry, GValueTable& table, int32_t index, LuaState* main)
{
    const GUnitBITemplate* t = unit.Template ? unit.Template->AsBI() : nullptr;
    if (!t || t->BuildStatTable.IsEmpty())
        return;
    LuaStackGuard guard(main);
    main->PushObjectRef(CachedStatTable(entry, main));
    unit.Stats.clear(); // only this answer counts
    // GetTop is the index of the table pushed just above, so nothing may be pushed in between.
    unit.GetStatTable(main, main->GetTop(), index);
    for (const auto& [key, stat] : unit.Stats) {
        switch (stat.Kind) {
        case 1: table[key] = GTypedValue::Number(stat.Number); break;
        case 2: table[key] = GTypedValue::Boolean(stat.Boolean); break;
        case 3: table[key] = GTypedValue::String(stat.Text); break;
        default: break;
        }
    }
}

void AddPlace(GValueTable& table, uint32_t id, float x, float y, float z, bool singular, int32_t player)
{
    table["ID"] = GTypedValue::Number(static_cast<float>(id));
    table["WorldX"] = GTypedValue::Number(x);
    table["WorldY"] = GTypedValue::Number(y);
    table["WorldZ"] = GTypedValue::Number(z);
    table["HasSingularInterface"] = GTypedValue::Boolean(singular);
    table["Player"] = GTypedValue::Number(static_cast<float>(player));
}

bool Singular(const GMapObjectBaseTemplate* t)
{
    const GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    return bi && bi->HasSingularInterface;
}

} // namespace

void FillInfoTable(GPlayerSelectionEntry& entry, GValueTable& table, int32_t index, LuaState* main)
{
    GUnitBI* unit = entry.Leader();
    if (unit && main)
        AddStats(*unit, entry, table, index, main);
    // Written after the stats, so a stat that is also called Icon or LIndex is replaced by the
    // engine's value.
    table["Icon"] = GTypedValue::String(IconName(unit));
    table["LIndex"] = GTypedValue::Number(static_cast<float>(index));
    if (entry.Unit) {
        GUnitBI& u = *entry.Unit;
        AddPlace(table, u.ID, u.X, u.Y, u.Elevation, Singular(u.Template), u.Player);
    } else if (entry.Battalion) {
        const GBattalion& b = *entry.Battalion;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        int members = 0;
        for (const auto& [id, member] : b.Members)
            if (member) {
                sum[0] += member->X;
                sum[1] += member->Y;
                sum[2] += member->Elevation;
                ++members;
            }
        // Null members are left out of both sum and count: X values 10 and 20 beside a null member
        // give 30 / 2 = 15. With no members the divisor 1 leaves the position at zero instead of
        // dividing by zero.
        const float n = members > 0 ? static_cast<float>(members) : 1.0f;
        AddPlace(table, b.ID, sum[0] / n, sum[1] / n, sum[2] / n, Singular(b.Template), b.Player);
    }
    if (!main)
        return;
    if (entry.Unit) {
        entry.Unit->CollectActioners(main, table.actioners, WhiteTexture());
    } else if (entry.Battalion) {
        for (const auto& [id, member] : entry.Battalion->Members)
            if (member)
                member->CollectActioners(main, table.actioners, WhiteTexture());
    }
}

std::vector<GValueTable> BuildSelectionInfo(GPlayer& player, LuaState* main)
{
    std::vector<GValueTable> list;
    if (!player.Focused.Empty()) {
        FillInfoTable(player.Focused, list.emplace_back(), 1, main);
        return list;
    }
    int32_t index = 0;
    // The reference from emplace_back is needed only until the call returns; the next emplace_back
    // may move the tables.
    for (GPlayerSelectionEntry& entry : player.Selection.Entries)
        FillInfoTable(entry, list.emplace_back(), ++index, main);
    return list;
}

int CountCreatureEntries(const GPlayer& player)
{
    if (!player.Focused.Empty())
        return 0;
    int count = 0;
    // A battalion counts once whatever its size: a battalion, a lone creature and a unit that is
    // no creature give 2.
    for (const GPlayerSelectionEntry& entry : player.Selection.Entries)
        if (entry.Battalion || (entry.Unit && entry.Unit->AsCreature()))
            ++count;
    return count;
}
