/*
 * Binds the members that map objects and their templates have in common to script names, and adds
 * the sound lists, circle searches and global tables that go with them. LuaSetUp_MapObjectBase
 * fills the family's two property tables once and does the remaining registration for each Lua
 * state it is given. A member access goes through those tables to a small accessor or a Script_
 * function, which reads its arguments in order from the LuaArgs cursor, pushes results on the Lua
 * stack and returns how many there are. Objects, templates and sounds reach scripts as handles
 * made of IDs, serials and keys, so each use looks them up again and has to deal with a missing
 * one.
 */
#include "bindings/bind_map_object.h"

#include "app/records/engine.h"
#include "audio/audio_system.h"
#include "script/bind_kinds.h"
#include "bindings/bind_point_view.h"
#include "bindings/game_sources.h"
#include "bindings/lua_setup_map.h"
#include "scenario/placement.h"
#include "script/args.h"
#include "script/point_args.h"
#include "game/unit_creature.h"
#include "game/step.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"

#include "game/player.h"
#include "scenario/ai_map.h"
#include "util/numeric.h"

#include <cmath>
#include <map>
#include <vector>
#include <cstdio>
#include <string>

namespace {

// The key of a sound list as a number: a finite number truncated, else 0.
int32_t SfxKeyNumber(const LuaValue& key)
{
    if (key.tag != LUA_TNUMBER)
        return 0;
    const int32_t n = lualib::TruncateToInt(key.n);
    // INT32_MIN is believed only for a negative key; for any other it marks a failed conversion
    // and becomes 0, which covers NaN because NaN < 0 is false. Ordinary keys lose their fraction:
    // 3.9 gives 3 and -2.7 gives -2.
    return n == INT32_MIN && !(key.n < 0.0f) ? 0 : n;
}

} // namespace

// Sounds are stored under decimal text, so 2 and 2.7 both name the entry "2". Reads and writes
// must both build their key here to meet at the same entry.
std::string LuaSfxKey(const LuaValue& key) { return std::to_string(SfxKeyNumber(key)); }

// Takes apart the handle that SfxList_get builds: template serial in the low half, key number in
// the high half. Since the entry is looked up now, a sound replaced after the handle was made is
// found in its new form, and a removed template gives null.
GSoundEffect* LuaSoundEffectOf(LuaState* L, const LuaValue& v)
{
    if (!LuaIsHandleTypeNamed(L, v.tag, lua_type::SoundEffect))
        return nullptr;
    const GMapObjectBaseTemplate* t = GMapObjectBaseTemplate::FindBySerial(static_cast<uint32_t>(v.bits));
    if (!t)
        return nullptr;
    // The cast back to a signed number restores negative keys: -1 travels as 0xFFFFFFFF and must
    // become "-1" again to match the stored text.
    auto found = t->Sounds.find(std::to_string(static_cast<int32_t>(v.bits >> 32)));
    return found == t->Sounds.end() ? nullptr : found->second;
}

namespace {

using T = GMapObjectBaseTemplate;
using O = GMapObjectBase;

constexpr char kMapObjectBase[] = "MapObjectBase";
constexpr char kDeadObject[] = "DeadObject";

// Adds dead objects to the accepted tags, so LuaCheckSelfMapObject takes them as self too.
bool IsAnyMapObjectTag(LuaState* L, int tag)
{
    return LuaIsMapObjectTag(L, tag) || LuaIsHandleTypeNamed(L, tag, kDeadObject);
}

// --- template tests ---
bool IsStaticModel(const T* t) { return t->IsUnit() && !t->IsBI(); }
// Leaves out creatures and buildings, which AtLeastBareInteractive accepts as long as IsBI holds.
bool IsBareInteractive(const T* t) { return t->IsBI() && !t->IsCreature() && !t->IsBuilding(); }
bool IsBuilding(const T* t) { return t->IsBuilding(); }
bool IsCreature(const T* t) { return t->IsCreature(); }
bool IsLight(const T* t) { return t->IsLight(); }
bool IsProjectile(const T* t) { return t->IsProjectile(); }
bool IsParticleEffect(const T* t) { return t->IsParticle(); }
bool IsMarker(const T* t) { return t->IsMarker(); }
bool IsBattalion(const T* t) { return t->IsBattalion(); }
bool AtLeastBareInteractive(const T* t) { return t->IsBI(); }

void PushName(LuaState* L, T* t) { L->PushString(t->Name); }
void PushSfx(LuaState* L, T* t)
{
    // The list is a handle on the template and not a copied table, so writing through it changes
    // the sounds of the objects that use this template.
    const int tag = LuaFindHandleTag(L, "SfxList");
    tag < 0 ? L->PushNil() : L->PushHandle(t->Serial(), tag);
}

// --- object properties ---
void PushID(LuaState* L, O* o) { L->PushHandle(o->ID); }
// Builds a new table at each read, holding the position both as a list (1, 2, 3) and by name (x,
// y, Level). It is a snapshot: later moves don't show in it, and changing it doesn't move the
// object.
void PushLocation(LuaState* L, O* o)
{
    L->PushNewTable();
    // An absolute index, which stays right while keys and values are pushed above the table.
    const int table = L->GetTop();
    auto set = [&](auto key, float v) {
        // Chosen at compile time for each key type, because the two push calls accept different
        // arguments.
        if constexpr (std::is_same_v<decltype(key), int>)
            L->PushNumber(static_cast<float>(key));
        else
            L->PushCString(key);
        L->PushNumber(v);
        L->SetTable(table);
    };
    const float level = static_cast<float>(o->MapLevel);
    set(1, o->X);
    set(2, o->Y);
    set(3, level);
    set("x", o->X);
    set("y", o->Y);
    set("Level", level);
}
void PushPosX(LuaState* L, O* o) { L->PushNumber(o->X); }
void PushPosY(LuaState* L, O* o) { L->PushNumber(o->Y); }
void PushElevation(LuaState* L, O* o) { L->PushNumber(o->Elevation); }
void PushWalkLevel(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->MapLevel)); }
void PushNoSave(LuaState* L, O* o) { L->PushBoolean((o->Flags & GMapObjectBase::NoSave) != 0); }
void AssignNoSave(LuaState* L, O* o)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Only nil and false clear the flag; 0 sets it, as in a script condition.
    const bool on = !(v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0));
    o->Flags = on ? (o->Flags | GMapObjectBase::NoSave) : (o->Flags & ~GMapObjectBase::NoSave);
}
void PushPlayer(LuaState* L, O* o)
{
    const int tag = LuaFindHandleTag(L, lua_type::Player);
    GScenario* scenario = LuaRunningScenario();
    const int32_t slot = o->GetPlayer();
    // The slot is checked against the range before it indexes Players. An object that is not BI
    // reads as nil whatever its slot.
    GPlayer* player = (o->IsBI() && scenario && slot >= 0 && slot < GScenario::player_slots)
                          ? scenario->Players()[slot].get()
                          : nullptr;
    if (!player || tag < 0)
        L->PushNil();
    else
        L->PushHandle(player->Serial(), tag);
}
void AssignPlayer(LuaState* L, O* o)
{
    const LuaValue& v = LuaAssignedValue(L);
    // Expects a slot number, although reading Player gives a handle. Fractions are cut, so 2.9
    // means slot 2; NaN, infinities and values of other types select slot 0.
    o->SetPlayer(v.tag == LUA_TNUMBER && std::isfinite(v.n) ? stx::truncate_clamped<int32_t>(v.n) : 0);
}
void PushScriptName(LuaState* L, O* o)
{
    // An empty name reads as nil, so a script can test whether the object has one.
    o->ScriptName.IsEmpty() ? L->PushNil() : L->PushObjectRef(o->ScriptName);
}
void AssignScriptName(LuaState* L, O* o)
{
    // A map copy without script names leaves the copied objects unnamed.
    if (engine().no_script_names)
        return;
    const LuaValue& v = LuaAssignedValue(L);
    // Any value that is not a string clears the name. The length is passed along, so a zero byte
    // inside the string doesn't cut it short.
    o->SetScriptName(L, v.tag == LUA_TSTRING ? std::string(v.s->bytes, v.s->length) : std::string());
}
void PushAssociate(LuaState* L, O* o)
{
    // The link is kept as an ID and resolved at each read, so a partner that no longer exists
    // reads as nil.
    GMapObjectBase* other = LuaFindMapObject(o->AssociateID);
    other ? other->PushScriptValue(L) : L->PushNil();
}
void AssignAssociate(LuaState* L, O* o)
{
    const LuaValue& v = LuaAssignedValue(L);
    // A value that leads to no object breaks the link by storing ID 0.
    GMapObjectBase* other = v.IsHandleValue() ? LuaFindMapObject(v.u) : nullptr;
    o->AssociateID = other ? other->ID : 0;
}

// --- methods ---
float Distance(const O* a, const O* b) { return std::hypot(b->X - a->X, b->Y - a->Y); }

int Script_SetOrientation(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(3);
    // Declarators in one declaration are evaluated left to right, so the cursor yields spin, lean,
    // direction in that order. Reads placed directly in the argument list of SetOrientation would
    // have no fixed order.
    const float spin = a.ToNumber(), lean = a.ToNumber(), direction = a.ToNumber();
    o.SetOrientation(spin, lean, direction);
    return 0;
}

int Script_GetOrientation(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    float spin, lean, direction;
    o.GetSpinLean(spin, lean, direction);
    L->PushNumber(spin);
    L->PushNumber(lean);
    L->PushNumber(direction);
    return 3;
}

int Script_Remove(LuaState*, O& o, LuaArgs&)
{
    // Only marks the object. Nothing is freed here, so pointers to it held further up the call
    // remain usable after this returns.
    o.Flags |= GMapObjectBase::Removed;
    return 0;
}

int Script_DistanceTo(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(1);
    // Measured in the X/Y plane alone; elevation and map level have no part in it.
    L->PushNumber(Distance(&o, a.Read<GMapObjectBase*>()));
    return 1;
}

int Script_AngleTo(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(1);
    const O* other = a.Read<GMapObjectBase*>();
    const float d = Distance(&o, other);
    // Degrees from the positive X axis. acos covers only 0 to 180, so the sign of the Y difference
    // picks the half: an offset of (3, -4) has d = 5, acos(0.6) is about 53.1, and the result is
    // 306.9. Two objects on one spot give 0 and avoid a division by zero.
    const float angle = d > 0.0f ? std::acos((other->X - o.X) / d) * 57.29578f : 0.0f;
    L->PushNumber(other->Y - o.Y < 0.0f ? 360.0f - angle : angle);
    return 1;
}

int Script_Alive(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    // An object that is not BI counts as not alive, and IsAlive is not asked.
    L->PushBoolean(o.IsBI() && o.IsAlive());
    return 1;
}

// Map index, sector column and row, owner, the four ID bytes lowest first.
void TransferableID(const O& o, int32_t values[8])
{
    values[0] = o.Map ? o.Map->Index : 0;
    // floor keeps sectors apart on both sides of zero: X = 700 gives 1 and X = -1 gives -1, where
    // a plain cast would put -1 into sector 0.
    values[1] = static_cast<int32_t>(std::floor(o.X / 512.0f));
    values[2] = static_cast<int32_t>(std::floor(o.Y / 512.0f));
    values[3] = o.GetPlayer();
    // ID 0x01020304 yields 4, 3, 2, 1. Script_LAbyID puts the bytes together in the same order, so
    // the two must change together.
    for (int i = 0; i < 4; ++i)
        values[4 + i] = static_cast<int32_t>((o.ID >> (8 * i)) & 0xFF);
}

int Script_GetTransferableID(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    int32_t values[8];
    TransferableID(o, values);
    L->PushNewTable();
    const int table = L->GetTop();
    for (int i = 0; i < 8; ++i) {
        // Script lists start at 1, so values[0] becomes entry 1.
        L->PushNumber(static_cast<float>(i + 1));
        L->PushNumber(static_cast<float>(values[i]));
        L->SetTable(table);
    }
    return 1;
}

int Script_GetTransferableIDStr(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    int32_t values[8];
    TransferableID(o, values);
    std::string text = "{";
    // The comma goes before each value but the first, so the text reads as a Lua table
    // constructor, such as {0,1,2,3,4,3,2,1}.
    for (int i = 0; i < 8; ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    L->PushString(text + "}");
    return 1;
}

int Script_InsideCircle(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(2);
    const O* centre = a.Read<GMapObjectBase*>();
    // The level tested is that of the centre object, not o's own.
    if (o.IsWithinCircle(centre->X, centre->Y, centre->MapLevel, a.Number()))
    {
        L->PushNumber(1.0f); // the number 1, not true
        return 1;
    }
    L->PushBoolean(false);
    return 1;
}

int Script_Spin(LuaState*, O&, LuaArgs& a)
{
    a.Count(2);
    a.Number();
    a.Number();
    return 0;
}

int Script_LinkAssociation(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    o.LinkAssociation(a.Read<GMapObjectBase*>());
    return 0;
}

int Script_TeleportToMarker(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    const O* marker = a.Read<GMapObjectBase*>();
    o.SetLocation(marker->X, marker->Y, marker->MapLevel);
    // A creature is also set idle once it has moved; for other objects the null from AsCreature
    // skips this.
    if (GUnitCreature* creature = o.AsCreature())
        creature->SetIdle();
    return 0;
}

int Script_TeleportToPosition(LuaState*, O& o, LuaArgs& a)
{
    a.CountEither(2, 3);
    const float x = a.ToNumber(), y = a.ToNumber();
    // A call without a level goes to level 0, not to the level the object is on.
    const int32_t level = a.Has() ? a.OptInt() : 0;
    o.SetLocation(x, y, static_cast<uint32_t>(level));
    if (GUnitCreature* creature = o.AsCreature())
        creature->SetIdle();
    return 0;
}

int Script_Random(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(1);
    const float limit = a.ToNumber();
    // The fraction is cut, so 6.9 counts as 6, and a limit that is not finite becomes 0 and ends
    // in the error below.
    const int32_t n = std::isfinite(limit) ? static_cast<int32_t>(limit) : 0;
    if (n < 1)
        L->RaiseError("Random limit last than 1");
    // A limit of 6 asks for a number from 0 to 5.
    L->PushNumber(static_cast<float>(o.RandomInRange(0, n - 1)));
    return 1;
}

int Script_Random32(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(static_cast<float>(o.RandomInRange(0, 31)));
    return 1;
}

int Script_RollDice(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(2);
    const float count_value = a.ToNumber(), sides_value = a.ToNumber();
    const int32_t count = std::isfinite(count_value) ? static_cast<int32_t>(count_value) : 0;
    const uint32_t sides = std::isfinite(sides_value) ? static_cast<uint32_t>(static_cast<int32_t>(sides_value)) : 0;
    float sum = 0.0f;
    // One draw per die, shifted up by 1: six sides draw 0 to 5 and add 1 to 6. A count of zero or
    // less rolls nothing and gives 0.
    for (int32_t i = 0; i < count; ++i)
        sum += 1.0f + static_cast<float>(static_cast<uint32_t>(o.RandomInRange(0, static_cast<int32_t>(sides - 1))));
    L->PushNumber(sum);
    return 1;
}

// --- sounds ---
// The sound of key n (truncated; 0 for anything that is no finite number), or null.
GSoundEffect* TemplateSound(const T* t, const LuaValue& key)
{
    if (!t)
        return nullptr;
    // Uses find because the [] operator would add an empty entry for a key the template lacks.
    auto found = t->Sounds.find(LuaSfxKey(key));
    return found == t->Sounds.end() ? nullptr : found->second;
}

// The argument at the cursor must be a number; its sound in the template of o.
GSoundEffect* SoundArg(LuaArgs& a, const O& o)
{
    // Stricter than reading the list: SfxList takes a key of any type as 0, but a play call
    // insists on a number.
    if (!a.IsNumber())
        a.TypeError("Number");
    return TemplateSound(o.Template, a.Value());
}

int Script_PlayVoiceSfx(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    GSoundEffect* effect = SoundArg(a, o);
    GScenario* scenario = LuaRunningScenario();
    // The record holds its own use until the voice queue is played.
    if (effect && scenario && audio_system().registry.Acquire(effect))
        scenario->QueueVoice(effect, o.X, o.Y, o.Elevation + o.Hover);
    return 0;
}

// Queues the sound at o's position and height (elevation + hover).
void QueueSfxAt(const O& o, GSoundEffect* effect)
{
    // With no sound under the key, or no running scenario, the call quietly does nothing.
    if (GScenario* scenario = LuaRunningScenario(); effect && scenario)
        scenario->QueueSoundEffect(effect, o.X, o.Y, o.Elevation + o.Hover);
}

int Script_PlaySfx(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    QueueSfxAt(o, SoundArg(a, o));
    return 0;
}

int Script_PlayOtherSfx(LuaState*, O& o, LuaArgs& a)
{
    a.Count(2);
    const O* other = a.Read<GMapObjectBase*>();
    // The sound comes from the other object's template but plays at the position of o.
    QueueSfxAt(o, SoundArg(a, *other));
    return 0;
}

int Script_HoverModifier(LuaState*, O& o, LuaArgs& a)
{
    a.Count(3);
    const float seconds = a.Number(), from = a.Number(), to = a.Number();
    // Seconds become whole steps, rounded to the nearest by adding a half before the cut. If a
    // second had 10 steps, 0.26 seconds would give 2.6 + 0.5 = 3.1 and so 3 steps.
    const int32_t steps = lualib::TruncateToInt(seconds * steps_per_second + 0.5f);
    // A duration that rounds to no steps, or an object on no map, adds no modifier.
    if (steps > 0 && o.Map)
        o.Map->AddHeightModifier(o.ID, steps, from, to);
    return 0;
}

// "SfxList" (payload: the template's serial): list[n] reads and writes the sound of key n.
int SfxList_get(LuaState* L)
{
    const T* t = GMapObjectBaseTemplate::FindBySerial(LuaMemberHandleKey(L));
    if (!t)
        LuaBind_RaiseGone(L, "SfxList");
    const LuaValue key = LuaMemberKeyValue(L);
    const int tag = LuaFindHandleTag(L, lua_type::SoundEffect);
    // An absent sound reads as nil, so scripts never get a handle to an entry that doesn't exist
    // at that moment.
    if (!TemplateSound(t, key) || tag < 0) {
        L->PushNil();
        return 1;
    }
    // The handle names the entry (template serial, key), never the effect's address.
    const uint64_t entry = static_cast<uint64_t>(t->Serial()) |
                           (static_cast<uint64_t>(static_cast<uint32_t>(SfxKeyNumber(key))) << 32);
    L->PushHandle(entry, tag);
    return 1;
}

int SfxList_set(LuaState* L)
{
    T* t = GMapObjectBaseTemplate::FindBySerial(LuaMemberHandleKey(L));
    if (!t)
        LuaBind_RaiseGone(L, "SfxList");
    const LuaValue key = LuaMemberKeyValue(L);
    const std::string name = LuaAssignedText(L); // a number as the script's number text
    // If the registry yields no effect, the old entry stays. Otherwise it is replaced, and handles
    // made earlier for this key resolve to the new sound.
    if (GSoundEffect* effect = audio_system().registry.FindOrCreate(name))
        t->Sounds[LuaSfxKey(key)] = effect;
    return 0;
}

// --- searches ---
// The filters of a search: class bits, template bits and the template set.
struct SearchFilters {
    GMapSearchFilter filter;
    // The filter is given a pointer to this vector, so the struct must outlive the search and must
    // not move once that pointer is set.
    std::vector<const GMapObjectBaseTemplate*> templates;
};

// Gives the top set bit of mask, or 0 for an empty one. Each round isolates the lowest bit left
// and then clears it, so the last one seen is the highest: 22 (binary 10110) goes through 2 and 4
// to 16.
uint32_t HighestBit(uint32_t mask)
{
    uint32_t bit = 0;
    for (uint32_t b = mask; b; b &= b - 1)
        bit = b & ~(b - 1);
    return bit;
}

void ParseFilterValue(LuaState* L, const LuaValue& v, SearchFilters& out)
{
    // A handle is read as class bits, as in the ObjectClass table, and a string as a template
    // name. Names that match no template and values of other types are skipped without an error.
    if (v.tag == LUA_THANDLE) {
        out.filter.class_mask |= v.u;
    } else if (v.tag == LUA_TSTRING) {
        GTemplateRegistry* registry = LuaTemplateRegistry();
        const GMapObjectBaseTemplate* t = registry ? registry->FindByName(std::string(v.s->bytes, v.s->length)) : nullptr;
        if (t) {
            // Only the top class bit goes into the mask; the template itself is recorded beside
            // it.
            out.filter.template_mask |= HighestBit(t->GetClassMask());
            out.templates.push_back(t);
        }
    }
}

// Every argument from the cursor on: a filter value or a table of them.
SearchFilters ParseSearchFilterArgs(LuaState* L, LuaArgs& a)
{
    SearchFilters out;
    while (a.Has()) {
        const LuaValue v = a.Value();
        if (v.tag != LUA_TTABLE) {
            ParseFilterValue(L, v, out);
            continue;
        }
        // Declared inside the loop so that each table is walked from its first entry. Keys are
        // ignored, so lists and named tables both work, while a table nested in a table adds
        // nothing.
        LuaValue key, value;
        while (v.t->Next(key, value))
            ParseFilterValue(L, value, out);
    }
    return out;
}

// The radius of both searches (the argument at the cursor): a number above 0.
float CheckRadius(LuaState* L, LuaArgs& a, const char* search)
{
    const float r = a.Number();
    // Written as a negated comparison so that NaN fails too; r <= 0 would let it pass.
    if (!(r > 0.0f))
        L->RaiseError(std::string(search) + " got bad Radius (1st parameter) wants number greater then zero");
    return r;
}

// Pushes the stack's pop function above the stack table at index table.
int ReturnPopAndStack(LuaState* L, int table)
{
    // The two results suit a generic for loop, which calls the first, pop, with the second, the
    // stack, until it gets nil. The stack is pushed once to look pop up in it and once more as a
    // result.
    L->PushValue(table);
    L->PushCString("pop");
    L->GetTable(-2);
    L->PushValue(table);
    return 2;
}

int SearchCircleAt(LuaState* L, LuaArgs& a, GAIMap* map, float x, float y)
{
    const float r = CheckRadius(L, a, "SearchCircle");
    GPlayer* player = a.Read<GPlayer*>();
    SearchFilters f = ParseSearchFilterArgs(L, a);
    // -1 stands for any player, so a null player leaves the owner open.
    f.filter.player = player ? player->Index : -1;
    // Set here and not in the parser, because f now has its final address and the pointer stays
    // right during the search.
    f.filter.templates = &f.templates;
    const int table = L->PushNewStack();
    // An object on no map finds nothing, but the script still gets an empty stack and can loop
    // over it as usual.
    const int count = map ? map->SearchCircle(L, x, y, r, f.filter) : 0;
    L->PushCString("_last");
    L->PushNumber(static_cast<float>(count));
    L->SetTable(table);
    return ReturnPopAndStack(L, table);
}

int SearchCircleSortedAt(LuaState* L, LuaArgs& a, GAIMap* map, float x, float y)
{
    const float r = CheckRadius(L, a, "SearchCircle_Sorted");
    // Asked before ToNumber moves the cursor on to the filters.
    const bool numbered = a.IsNumber();
    const float p = a.ToNumber();
    // This search takes the player as a number, where SearchCircleAt takes a player object. A
    // value that is not finite becomes -2, which the range check below rejects.
    const int32_t player = std::isfinite(p) ? static_cast<int32_t>(p) : -2;
    if (!numbered || player < -1 || player >= GScenario::player_slots)
        L->RaiseError("SearchCircle_Sorted got bad Player (2nd parameter) wants 0-30 or -1 for any player");
    SearchFilters f = ParseSearchFilterArgs(L, a);
    f.filter.player = player;
    f.filter.templates = &f.templates;
    std::vector<GMapObjectBase*> found;
    if (map)
        map->SearchCircle_Sorted(x, y, r, f.filter, found);
    // Equal distances keep the order found; stored farthest first so pop gives the nearest.
    std::multimap<float, GMapObjectBase*> by_distance;
    // Squared distances sort in the same order as real ones and need no square root.
    for (GMapObjectBase* hit : found)
        by_distance.emplace((hit->X - x) * (hit->X - x) + (hit->Y - y) * (hit->Y - y), hit);
    const int table = L->PushNewStack();
    int count = 0;
    // Hits at distances 5, 2 and 9 are stored as 1: 9, 2: 5, 3: 2.
    for (auto it = by_distance.rbegin(); it != by_distance.rend(); ++it) {
        L->PushNumber(static_cast<float>(++count));
        it->second->PushScriptValue(L);
        L->SetTable(table);
    }
    // _last is the index of the top entry, equal to the number of hits because the entries are
    // numbered from 1 without gaps.
    L->PushCString("_last");
    L->PushNumber(static_cast<float>(count));
    L->SetTable(table);
    return ReturnPopAndStack(L, table);
}

int Script_SearchCircle(LuaState* L, O& o, LuaArgs& a)
{
    // Radius and player are required; anything after them is a filter.
    a.CountAtLeast(2);
    return SearchCircleAt(L, a, o.Map, o.X, o.Y);
}

int Script_SearchCircle_Sorted(LuaState* L, O& o, LuaArgs& a)
{
    a.CountAtLeast(2);
    return SearchCircleSortedAt(L, a, o.Map, o.X, o.Y);
}

void PushMap(LuaState* L, O* o) { LuaPushMap(L, o->Map); }

// An object at an offset in this object's frame, on its map and level.
int Script_NewObjectRelative(LuaState* L, O& o, LuaArgs& a)
{
    // The point counts as one argument: with four numbers and the template name that makes 6, and
    // the optional owner makes 7.
    a.CountEither(6, 7);
    const LuaPoint2D at_offset = a.Read<LuaPoint2D>();
    const float* offset = at_offset.xy;
    const float height = a.Number(), spin = a.Number(), lean = a.Number(), direction = a.Number();
    const std::string name(a.String());
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    if (!t) {
        const std::string text = "Map Object Template not found \"" + name + "\"";
        // While loading, an unknown template is only reported and the script gets a dummy, so the
        // load can go on. At other times it is an error.
        if (!load_flags().loading)
            L->RaiseError(text);
        L->ReportError(text.c_str());
        return LuaPushDummy(L);
    }
    GPlayer* player = a.Has() ? a.Opt<GPlayer*>() : nullptr;
    // Without a given player the new object belongs to the owner of o.
    const int32_t owner = player ? player->Index : o.GetPlayer();
    float forward[3], up[3];
    OrientationFromSpinLean(spin, lean, direction, forward, up);
    const GMatrix4x3 w = o.GetWorldMatrix();
    // Applies only the turning part of the matrix. Directions must not be shifted, so the
    // translation in column 3 is left out here and added to the position alone when the object is
    // made.
    auto turn = [&](const float v[3], float out[3]) {
        for (int r = 0; r < 3; ++r)
            out[r] = w.m[r][0] * v[0] + w.m[r][1] * v[1] + w.m[r][2] * v[2];
    };
    // Height stays out of the turned offset and is added to o's elevation below, so a leaning
    // object doesn't tilt it. With o at (100, 50), turned so that its X axis points along world Y,
    // an offset of (10, 0) becomes (0, 10) and lands at (100, 60).
    const float local[3] = {offset[0], offset[1], 0.0f};
    float at[3], f[3], u[3];
    turn(local, at);
    turn(forward, f);
    turn(up, u);
    GScenario* scenario = LuaRunningScenario();
    // A new ID is drawn only when there is both a map and a scenario; otherwise the script
    // receives nil.
    GMapObjectBase* made = o.Map && scenario
                               ? o.Map->NewObject(L, t, scenario->NewMapObjectID(t->Name), at[0] + w.m[0][3],
                                                  at[1] + w.m[1][3], o.MapLevel, o.Elevation + height, f, u, owner)
                               : nullptr;
    if (!made)
        return L->PushNil(), 1;
    made->PushScriptValue(L);
    return 1;
}

// --- globals ---
int Script_LAbyID(LuaState* L)
{
    LuaArgs a(L);
    a.Count(5);
    GMapObjectBase* o = a.Read<GMapObjectBase*>();
    uint32_t id = 0;
    // Rebuilds an ID from its four bytes, lowest first: 4, 3, 2, 1 gives 0x01020304.
    for (int i = 0; i < 4; ++i)
        id |= (static_cast<uint32_t>(a.ToNumber()) & 0xFF) << (8 * i);
    // Stored without checking that such an object exists, unlike AssignAssociate. Until one does,
    // reading Associate gives nil.
    o->AssociateID = id;
    return 0;
}

int Script_ValidMapObject(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    // A value that leads to no map object is answered with false, so scripts can test a handle
    // before they use it.
    L->PushBoolean(LuaMapObjectOf(L, a.Value()) != nullptr);
    return 1;
}

void SetGlobalTable(LuaState* L, const char* name, void (*fill)(LuaState*, int))
{
    L->DeclareGlobal(name, LuaValue());
    // Name first, then table: SetGlobal takes both from the stack once fill has added the entries.
    L->PushCString(name);
    L->PushNewTable();
    fill(L, L->GetTop());
    L->SetGlobal();
}

void FillRenderProfile(LuaState* L, int table)
{
    const std::pair<const char*, float> entries[] = {{"Normal", 0}, {"Vegetation", 1}, {"NormalMapped", 2}};
    for (const auto& [key, value] : entries) {
        L->PushCString(key);
        L->PushNumber(value);
        L->SetTable(table);
    }
}

void FillObjectClass(LuaState* L, int table)
{
    // A search may be given several of these, since ParseFilterValue combines their bits.
    const std::pair<const char*, uint32_t> entries[] = {
        {"StaticModel", MAPCLASS_UNIT}, {"BareInteractive", MAPCLASS_BI},   {"Building", MAPCLASS_BUILDING},
        {"Creature", MAPCLASS_CREATURE}, {"Light", MAPCLASS_LIGHT},          {"Marker", MAPCLASS_MARKER},
        {"Projectile", MAPCLASS_PROJECTILE}, {"ParticleEffect", MAPCLASS_PARTICLE}, {"Dead", MAPCLASS_CORPSE},
    };
    for (const auto& [key, value] : entries) {
        L->PushCString(key);
        L->PushHandle(value); // class bits as generic handles, as search filters read them
        L->SetTable(table);
    }
}

void RegisterTemplateNames(LuaInterfacePropertyManager<T>& t)
{
    // Name and TemplateName are two script names for the same field.
    LUA_BIND(t, Name, CLuaBind_Accessor<T, PushName>);
    LUA_BIND(t, TemplateName, CLuaBind_Accessor<T, PushName>);
    LUA_BIND(t, Sfx, CLuaBind_Accessor<T, PushSfx>);
    LUA_BIND(t, SubType, LuaBindNumber<T, &T::SubType>);
    LUA_BIND(t, RenderProfile, LuaBindNumber<T, &T::RenderProfile>);
    LUA_BIND(t, DoNotShowInEditor, LuaBindFlag<T, &T::DoNotShowInEditor>);
    LUA_BIND(t, CustomProperties, LuaBindHeld<T, &T::CustomProperties, true>);
    LUA_BIND(t, OnAssociateDestruction, LuaBindHeld<T, &T::OnAssociateDestruction>);
    LUA_BIND(t, SearchCircleHackName, LuaBindText<T, &T::SearchCircleHackName>);
    LUA_BIND(t, MaxDrawDistance, LuaBindNumber<T, &T::MaxDrawDistance>);
    LUA_BIND(t, HasReflection, LuaBindFlag<T, &T::HasReflection>);
    LUA_BIND(t, IsStaticModel, LuaBindTest<T, IsStaticModel>);
    LUA_BIND(t, IsBareInteractive, LuaBindTest<T, IsBareInteractive>);
    LUA_BIND(t, IsBuilding, LuaBindTest<T, IsBuilding>);
    LUA_BIND(t, IsCreature, LuaBindTest<T, IsCreature>);
    LUA_BIND(t, IsLight, LuaBindTest<T, IsLight>);
    LUA_BIND(t, IsProjectile, LuaBindTest<T, IsProjectile>);
    LUA_BIND(t, IsParticleEffect, LuaBindTest<T, IsParticleEffect>);
    LUA_BIND(t, IsMarker, LuaBindTest<T, IsMarker>);
    LUA_BIND(t, IsBattalion, LuaBindTest<T, IsBattalion>);
    LUA_BIND(t, AtLeastBareInteractive, LuaBindTest<T, AtLeastBareInteractive>);
    LUA_BIND(t, HideInFogofWar, LuaBindFlag<T, &T::HideInFogofWar>);
}

void RegisterObjectNames(LuaInterfacePropertyManager<O>& o)
{
    // Among the accessors, NoSave, Player, ScriptName and Associate also have an assign function.
    // Position has none, so scripts move an object through the Teleport methods.
    LUA_BIND(o, ID, CLuaBind_Accessor<O, PushID>);
    LUA_BIND(o, Hover, LuaBindNumber<O, &O::Hover>);
    LUA_BIND(o, Location, CLuaBind_Accessor<O, PushLocation>);
    LUA_BIND(o, PosX, CLuaBind_Accessor<O, PushPosX>);
    LUA_BIND(o, PosY, CLuaBind_Accessor<O, PushPosY>);
    LUA_BIND(o, Elevation, CLuaBind_Accessor<O, PushElevation>);
    LUA_BIND(o, NoSave, CLuaBind_Accessor<O, PushNoSave, AssignNoSave>);
    LUA_BIND(o, Player, CLuaBind_Accessor<O, PushPlayer, AssignPlayer>);
    LUA_BIND(o, Map, CLuaBind_Accessor<O, PushMap>);
    LUA_BIND(o, ScriptName, CLuaBind_Accessor<O, PushScriptName, AssignScriptName>);
    LUA_BIND(o, WalkLevel, CLuaBind_Accessor<O, PushWalkLevel>);
    LUA_BIND(o, Associate, CLuaBind_Accessor<O, PushAssociate, AssignAssociate>);
    LUA_BIND(o, SetOrientation, CLuaBind_Method<O, Script_SetOrientation>);
    LUA_BIND(o, GetOrientation, CLuaBind_Method<O, Script_GetOrientation>);
    LUA_BIND(o, Remove, CLuaBind_Method<O, Script_Remove>);
    // Erase is a second name for Remove.
    LUA_BIND(o, Erase, CLuaBind_Method<O, Script_Remove>);
    LUA_BIND(o, DistanceTo, CLuaBind_Method<O, Script_DistanceTo>);
    LUA_BIND(o, AngleTo, CLuaBind_Method<O, Script_AngleTo>);
    LUA_BIND(o, Alive, CLuaBind_Method<O, Script_Alive>);
    LUA_BIND(o, GetTransferableID, CLuaBind_Method<O, Script_GetTransferableID>);
    LUA_BIND(o, GetTransferableIDStr, CLuaBind_Method<O, Script_GetTransferableIDStr>);
    LUA_BIND(o, PlayVoiceSfx, CLuaBind_Method<O, Script_PlayVoiceSfx>);
    LUA_BIND(o, PlaySfx, CLuaBind_Method<O, Script_PlaySfx>);
    LUA_BIND(o, PlayOtherSfx, CLuaBind_Method<O, Script_PlayOtherSfx>);
    LUA_BIND(o, InsideCircle, CLuaBind_Method<O, Script_InsideCircle>);
    LUA_BIND(o, SearchCircle, CLuaBind_Method<O, Script_SearchCircle>);
    LUA_BIND(o, SearchCircle_Sorted, CLuaBind_Method<O, Script_SearchCircle_Sorted>);
    LUA_BIND(o, HoverModifier, CLuaBind_Method<O, Script_HoverModifier>);
    LUA_BIND(o, TeleportToMarker, CLuaBind_Method<O, Script_TeleportToMarker>);
    LUA_BIND(o, TeleportToPosition, CLuaBind_Method<O, Script_TeleportToPosition>);
    LUA_BIND(o, Spin, CLuaBind_Method<O, Script_Spin>);
    LUA_BIND(o, LinkAssociation, CLuaBind_Method<O, Script_LinkAssociation>);
    LUA_BIND(o, NewObjectRelative, CLuaBind_Method<O, Script_NewObjectRelative>);
    LUA_BIND(o, Random, CLuaBind_Method<O, Script_Random>);
    LUA_BIND(o, Random32, CLuaBind_Method<O, Script_Random32>);
    LUA_BIND(o, RollDice, CLuaBind_Method<O, Script_RollDice>);
}

} // namespace

int LuaReturnPopAndStack(LuaState* L, int stack) { return ReturnPopAndStack(L, stack); }

// Searches around any point, not just an object. The cursor must stand at the radius, and sorted
// also decides how the player is given: as a number when true, as a player object when false.
int LuaSearchCircleAt(LuaState* L, LuaArgs& a, GAIMap* map, float x, float y, bool sorted)
{
    return sorted ? SearchCircleSortedAt(L, a, map, x, y) : SearchCircleAt(L, a, map, x, y);
}

GMapObjectBase* LuaCheckSelfMapObject(LuaState* L)
{
    // The handle's payload is cut to the 32 bits of an object ID before the lookup.
    return LuaResolveSelf<GMapObjectBase>(L, kMapObjectBase, IsAnyMapObjectTag,
                                          [](uint64_t id) { return LuaFindMapObject(static_cast<uint32_t>(id)); });
}

int LuaRegisterNewTemplate(LuaState* L, std::shared_ptr<GMapObjectBaseTemplate> t)
{
    // Recorded first, so the template already knows its source file when the registry receives it.
    t->SourceFile = L->FirstLevelSourceName();
    if (GTemplateRegistry* registry = LuaTemplateRegistry())
        registry->Add(t);
    t->PushScriptValue(L);
    return 1;
}

void LuaSetUp_MapObjectBase(LuaState* L)
{
    auto& tables = LuaFamilyTables<MapObjectFamily>();
    // The tables belong to the family and not to one Lua state, so a later state finds them filled
    // and must not register the names again. The steps after this block work on L and run for each
    // state.
    if (!tables.set_up) {
        RegisterTemplateNames(tables.templates);
        RegisterObjectNames(tables.objects);
        tables.set_up = true;
    }
    LuaSetUp_PointViews(L);
    SetGlobalTable(L, "RenderProfile", FillRenderProfile);
    SetGlobalTable(L, "ObjectClass", FillObjectClass);
    LuaHandleType& sfx = L->RegisterHandleType("SfxList");
    sfx.get = SfxList_get;
    sfx.set = SfxList_set;
    L->RegisterFunction("LAbyID", Script_LAbyID);
    L->RegisterFunction("ValidMapObject", Script_ValidMapObject);
}
