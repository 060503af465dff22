/*
 * Builds tagged plain values, compares whole tables of them and writes a table into Lua. The
 * factory functions keep a number or boolean in the payload bytes and a string in text, and both
 * comparison and Push choose by kind which to look at. Tables compare their values first, then
 * their actioner nodes.
 */
#include "ui/value_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "script/state.h"
#include "ui/gui/gui_script.h"

GTypedValue GTypedValue::Number(float value)
{
    GTypedValue v;
    v.kind = number;
    std::memcpy(v.payload, &value, sizeof value);
    return v;
}

GTypedValue GTypedValue::Boolean(bool value)
{
    GTypedValue v;
    v.kind = boolean;
    v.payload[0] = value ? 1 : 0;
    return v;
}

GTypedValue GTypedValue::String(std::string value)
{
    GTypedValue v;
    v.kind = string;
    v.text = std::move(value);
    return v;
}

float GTypedValue::AsNumber() const
{
    float value;
    std::memcpy(&value, payload, sizeof value);
    return value;
}

bool GTypedValue::operator==(const GTypedValue& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case number:
        // Comparing bytes lets a NaN equal an identical NaN, which a float comparison would report
        // as different every time.
        return std::memcmp(payload, other.payload, sizeof payload) == 0;
    case boolean:
        return payload[0] == other.payload[0];
    case string:
        return text == other.text;
    default:
        return true;
    }
}

bool NodesEqual(const GValueTableNode& a, const GValueTableNode& b)
{
    if (a.Template != b.Template || a.IconCounts != b.IconCounts || a.RededOut != b.RededOut ||
        a.GreyedOut != b.GreyedOut || a.OffCount != b.OffCount || a.OnCount != b.OnCount ||
        a.GestationIcon != b.GestationIcon || a.GestationCount != b.GestationCount ||
        std::bit_cast<uint32_t>(a.PercentComplete) != std::bit_cast<uint32_t>(b.PercentComplete) ||
        a.Active != b.Active || a.SubEntries.size() != b.SubEntries.size())
        return false;
    // std::equal gets no end for the second range, so the size test above must come first.
    return std::equal(a.SubEntries.begin(), a.SubEntries.end(), b.SubEntries.begin(),
                      [](const auto& x, const auto& y) { return x.first == y.first && NodesEqual(x.second, y.second); });
}

bool GValueTable::IsPositionKey(const std::string& key)
{
    return key == "WorldX" || key == "WorldY" || key == "WorldZ";
}

void GValueTable::Push(LuaState* L) const
{
    L->PushNewTable();
    for (const auto& [key, value] : values) {
        // A nil must be skipped, since the switch below would send it to the default branch and
        // push its text.
        if (value.kind == GTypedValue::nil)
            continue;
        L->PushString(key);
        switch (value.kind) {
        case GTypedValue::number:
            L->PushNumber(value.AsNumber());
            break;
        case GTypedValue::boolean:
            L->PushBoolean(value.AsBoolean());
            break;
        default:
            L->PushString(value.text);
            break;
        }
        // Key and value lie above the table, hence -3; SetTable pops both and leaves the table on
        // top for the next pass.
        L->SetTable(-3);
    }
    L->PushCString("Actioners");
    L->PushNewTable();
    for (const auto& [name, node] : actioners) {
        L->PushString(name);
        node.PushSelectionInfo(L, name, GUIPushTexture);
        L->SetTable(-3);
    }
    L->PushCString("Count");
    L->PushNumber(static_cast<double>(actioners.size()));
    L->SetTable(-3);
    L->SetTable(-3);
}

bool GValueTable::operator==(const GValueTable& other) const
{
    if (values.size() != other.values.size() || actioners.size() != other.actioners.size())
        return false;
    // Both maps are sorted and equally long, so one walk in step pairs the keys and b needs no end
    // test. A position key must still exist in both: WorldX 10 against 12 is equal, WorldX against
    // no WorldX is not.
    auto a = values.begin();
    for (auto b = other.values.begin(); a != values.end(); ++a, ++b)
        if (a->first != b->first || (!IsPositionKey(a->first) && !(a->second == b->second)))
            return false;
    auto x = actioners.begin();
    for (auto y = other.actioners.begin(); x != actioners.end(); ++x, ++y)
        if (x->first != y->first || !NodesEqual(x->second, y->second))
            return false;
    return true;
}
