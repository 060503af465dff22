/*
 * Gives interface scripts the global "Command", whose functions turn script calls into input
 * events. A function checks its argument count, reads the arguments in order and, in most cases,
 * appends one event to the interface's pending list, which keeps the order of the calls. Functions
 * that point at the map first need the running scenario's scene and quietly do nothing without it.
 * Selecting by reference, rectangle or circle also marks the objects in the scene at once, while
 * the event carries their IDs. LuaSetUp_CommandTable binds the functions and publishes the handle.
 */
#include "ui/command_table.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/records/app_state.h"
#include "game/template_registry.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "scene/map_scene.h"
#include "scene/visibility.h"
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_value.h"
#include "script/table.h"
#include "ui/interface.h"
#include "view/picking.h"
#include "view/view_scene.h"

namespace {

// The policy by which the binding templates treat the interface as "Command". Script handles hold
// a serial, not a pointer, and Find turns that serial back into the interface.
struct CommandFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GInterface;
    static constexpr const char* TypeName = "Command";
    static constexpr const char* Kind = "Command";
    static GInterface* Find(uint32_t serial) { return GInterface::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GInterface*) { return nullptr; }
    static constexpr bool NoCustomProperties = true;
    static constexpr bool NumberKeysAsText = true;
};

// The interface is the receiver of "Interface" too: these name their own policy.
using CommandSelf = LuaFamilySelf<CommandFamily>;

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

// Script numbers are floats here, so whole numbers are exact only up to 16,777,216; 16,777,217
// would arrive as 16,777,216.
GScriptValue Integer(int32_t n) { return Number(static_cast<float>(n)); }

void Append(GInterface& ui, GInputEventType type, std::vector<GScriptValue> arguments = {})
{
    GInputEvent event(type);
    event.Arguments = std::move(arguments);
    ui.PendingInputEvents().push_back(std::move(event));
}

// The drawn scene of the running scenario, or null.
GFXMapScene* DrawnScene() { return the_scenario ? the_scenario->CurrentScene() : nullptr; }

void PixelToScreen(int32_t px, int32_t py, float out[2]) { raster.PixelToScreen(px, py, out[0], out[1]); }

// A twin of the reference text that may be selected; null for any other text.
GFXMapObjectBase* SelectableByText(const GFXMapScene& scene, const std::string& reference)
{
    GFXMapObjectBase* twin = scene.FindObjectByText(reference);
    return twin && (twin->flags & GFXMapObjectBase::Selectable) ? twin : nullptr;
}

// Empties the scene's selection without queuing an event. The masks return to the neutral values
// of their operations: 0 changes nothing under OR, all ones change nothing under AND.
void ClearSceneSelection(GFXMapScene& scene)
{
    scene.selected_objects.clear();
    scene.selection_or_mask = 0;
    scene.selection_and_mask = 0xFFFFFFFFu;
}

// Marks the twins selected in the scene and appends event 6: not additive, then their IDs.
void SelectTwins(GInterface& ui, GFXMapScene& scene, const std::vector<GFXMapObjectBase*>& twins, bool additive)
{
    std::vector<GScriptValue> arguments{GScriptValue(!additive)};
    for (GFXMapObjectBase* twin : twins) {
        // Twins of one ID may be several; the same twin is marked once.
        const auto [first, last] = scene.selected_objects.equal_range(twin->id);
        // The selection is keyed by ID, so the search covers just the entries with this ID and
        // compares pointers to tell twins apart.
        if (std::none_of(first, last, [twin](const auto& entry) { return entry.second == twin; }))
            scene.SelectObject(twin);
        // The ID goes into the event even when the twin was already marked, and repeats when twins
        // share it: adding two twins of ID 7 sends false, 7, 7.
        arguments.emplace_back(twin->id);
    }
    Append(ui, GInputEventType::SelectUnit, std::move(arguments));
}

// name, then every argument after the cursor.
std::vector<GScriptValue> NameAndRest(LuaState* L, LuaArgs& a, std::string_view name)
{
    // A string_view need not end in a zero byte, so the name is copied to a string before c_str().
    std::vector<GScriptValue> arguments{GScriptValue(std::string(name).c_str())};
    // The cursor must already stand past whatever the caller has read; this loop uses up the rest.
    for (; a.Has(); a.Skip())
        arguments.push_back(GScriptValue::FromValue(L, a.Peek()));
    return arguments;
}

// EnableTrigger(name, ...) and ResumeTrigger(name, ...).
template <GInputEventType Type>
int Script_Trigger(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.CountAtLeast(1);
    const std::string_view name = a.String();
    // EnableTrigger("a", 1, true) queues the arguments "a", 1, true.
    Append(self, Type, NameAndRest(L, a, name));
    return 0;
}

// ClearSelection(), Pause(), Unpause().
template <GInputEventType Type>
int Script_Plain(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(0);
    Append(self, Type);
    return 0;
}

// GroupSelection(n), SelectGroup(n), SetStance(n), ReorderSelection(n), UnselectUnit(n).
template <GInputEventType Type>
int Script_Integer(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    Append(self, Type, {Integer(a.Integer())});
    return 0;
}

int Script_SelectUnit(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(2);
    const std::string reference(a.String());
    const bool additive = a.Boolean();
    GFXMapScene* scene = DrawnScene();
    GFXMapObjectBase* twin = scene ? SelectableByText(*scene, reference) : nullptr;
    // Leaving before the clear below keeps the present selection when the reference is unknown or
    // its object can't be selected.
    if (!twin)
        return 0;
    if (!additive)
        ClearSceneSelection(*scene);
    SelectTwins(self, *scene, {twin}, additive);
    return 0;
}

int Script_SelectFromSelection(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(2);
    const int32_t index = a.Integer();
    const bool flag = a.Boolean();
    // The event has the order and sense of SelectTwins' first argument: the flag comes first and
    // inverted, so a call with (3, true) queues false, 3. The scene isn't touched here.
    Append(self, GInputEventType::SelectFromSelection, {GScriptValue(!flag), Integer(index)});
    return 0;
}

int Script_SelectFrustum(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(6);
    // Declarators are evaluated left to right, which matters because each read advances the
    // cursor. Reading them as arguments of one call would leave the order open.
    int32_t x1 = a.Integer(), y1 = a.Integer(), x2 = a.Integer(), y2 = a.Integer();
    const char* reference = a.OptCString();
    const bool additive = a.Boolean();
    GFXMapScene* scene = DrawnScene();
    if (!scene)
        return 0;
    const GMapObjectBaseTemplate* filter = nullptr;
    // A null or empty reference means no filter. Otherwise it names an object whose template
    // limits the result, and a reference that finds no selectable object ends the call.
    if (reference && *reference) {
        const GFXMapObjectBase* twin = SelectableByText(*scene, reference);
        if (!twin)
            return 0;
        filter = twin->objectTemplate;
    }
    // The corners may come in any order, as from a drag up and left: (300, 200) to (100, 50)
    // becomes (100, 50) to (300, 200).
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    float rectangle[4];
    PixelToScreen(x1, y1, rectangle);
    PixelToScreen(x2, y2, rectangle + 2);
    std::vector<GFXObjectRef> found;
    // the_scenario needs no check of its own, since DrawnScene returns a scene only when there is
    // a scenario.
    SelectFrustum(*scene, rectangle, the_scenario->LocalPlayerIndex(), filter, found);
    if (found.empty())
        return 0;
    std::vector<GFXMapObjectBase*> twins;
    for (const GFXObjectRef& f : found)
        twins.push_back(f.object);
    SelectTwins(self, *scene, twins, additive);
    return 0;
}

int Script_Task(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(5);
    const int32_t x1 = a.Integer(), y1 = a.Integer(), x2 = a.Integer(), y2 = a.Integer();
    const bool flag = a.Boolean();
    float first[2], second[2];
    PixelToScreen(x1, y1, first);
    PixelToScreen(x2, y2, second);
    // The cast yields null both for no scene and for a scene of another type, and the call then
    // does nothing. CommandTask is handed the pending list itself rather than going through
    // Append.
    if (auto* scene = dynamic_cast<GFXViewScene*>(DrawnScene()))
        scene->CommandTask(flag, self.PendingInputEvents(), first, second);
    return 0;
}

int Script_TaskToPercentOfMap(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(3);
    const float fx = a.Number(), fy = a.Number();
    const bool flag = a.Boolean();
    // The two fractions of the map go on as read; they aren't pixels, so PixelToScreen has no part
    // here.
    if (auto* scene = dynamic_cast<GFXViewScene*>(DrawnScene()))
        scene->CommandTaskToPercentOfMap(flag, self.PendingInputEvents(), fx, fy);
    return 0;
}

// The templates a circle selection takes: the named one, or every template for "".
struct CircleTemplates {
    const GMapObjectBaseTemplate* only = nullptr;
    // Answers 1 or 0 as a set's count would, so the search can ask it about a template as it would
    // ask a set. A null "only" accepts every template.
    size_t count(const GMapObjectBaseTemplate* t) const { return !only || t == only ? 1 : 0; }
};

int Script_SelectInCircle(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(5);
    const int32_t x = a.Integer(), y = a.Integer();
    const float radius = a.Number();
    const std::string name(a.String());
    const bool additive = a.Boolean();
    GFXMapScene* scene = DrawnScene();
    if (!scene)
        return 0;
    CircleTemplates templates;
    if (!name.empty()) {
        templates.only = the_template_registry ? the_template_registry->FindByName(name) : nullptr;
        // An unknown name must stop here: going on with a null "only" would select every template
        // instead of none.
        if (!templates.only)
            return 0;
    }
    float point[2], ground[3];
    // The centre goes from pixel to screen position to a point on the ground, and the search
    // measures from that point. The radius is passed on unconverted.
    PixelToScreen(x, y, point);
    PickGround(*scene, point[0], point[1], false, ground);
    const int32_t player = the_scenario->LocalPlayerIndex();
    std::vector<GFXMapObjectBase*> found, twins;
    for (int32_t i = 0; i < scene->CellCount(); ++i) {
        // Emptied for each cell, while twins gathers the matches of all cells; otherwise earlier
        // finds would be added again.
        found.clear();
        scene->CellByIndex(i).SearchCircle(player, templates, found, ground, radius);
        for (GFXMapObjectBase* twin : found)
            if ((twin->flags & GFXMapObjectBase::Selectable) && !(twin->flags & GFXMapObjectBase::Hidden))
                twins.push_back(twin);
    }
    // A circle that catches nothing leaves the old selection in place and queues no event.
    if (twins.empty())
        return 0;
    if (!additive)
        ClearSceneSelection(*scene);
    SelectTwins(self, *scene, twins, additive);
    return 0;
}

// A key of the options table as a named argument's name; false for keys of other types.
bool KeyText(const LuaValue& key, std::string& out)
{
    if (key.IsString()) {
        out.assign(key.s->bytes, key.s->length);
        return true;
    }
    if (!key.IsNumber())
        return false;
    char text[32];
    // Five significant digits: 1 becomes "1", but 123456 and 123457 both become "1.2346e+05" and
    // so share one named argument.
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(key.n));
    out = text;
    return true;
}

int Script_Actioner(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.CountAtLeast(2);
    const std::string_view name = a.String();
    // The table is read before the remaining arguments so that the cursor stands past it when
    // NameAndRest runs. Actioner("x", {a = 1}, 5) queues "x", 5 with the named argument a = 1.
    const LuaTable* options = a.Table();
    GInputEvent event(GInputEventType::Actioner);
    LuaValue key, value;
    std::string text;
    // Entries whose key is neither a string nor a number are skipped.
    while (options->Next(key, value))
        if (KeyText(key, text))
            event.NamedArguments[text] = GScriptValue::FromValue(L, value); // a later key replaces
    event.Arguments = NameAndRest(L, a, name);
    self.PendingInputEvents().push_back(std::move(event));
    return 0;
}

int Script_RemoveGestation(LuaState*, GInterface& self, LuaArgs& a)
{
    a.Count(1);
    Append(self, GInputEventType::RemoveGestation, {GScriptValue(std::string(a.String()).c_str())});
    return 0;
}

int Script_SetGameValue(LuaState* L, GInterface& self, LuaArgs& a)
{
    a.Count(2);
    const std::string name(a.String());
    // This only queues the change and leaves __InterfaceData alone, so GetGameValue called
    // straight afterwards still returns the earlier value.
    Append(self, GInputEventType::SetGameValue, {GScriptValue(name.c_str()), GScriptValue::FromValue(L, a.Value())});
    return 0;
}

// The value as of the last update's mirror of InterfaceData; no event.
int Script_GetGameValue(LuaState* L, GInterface&, LuaArgs& a)
{
    a.Count(1);
    const std::string name(a.String());
    const LuaValue& data = L->GlobalValue("__InterfaceData");
    // Without the mirror table a default value is pushed, so the script gets one result either
    // way.
    L->Push(data.IsTable() ? data.t->Get(L->StringValue(name.c_str())) : LuaValue());
    return 1;
}

void SetGlobalHandle(LuaState* L, const char* name, uint32_t serial, int tag)
{
    // The name is pushed first and the handle above it, the pair that SetGlobal then takes.
    L->PushCString(name);
    L->PushHandle(serial, tag);
    L->SetGlobal();
}

template <auto Function>
using CommandMethod = CLuaBind_Method<GInterface, Function, CommandSelf>;

} // namespace

void LuaSetUp_CommandTable(GInterface& ui)
{
    using T = GInputEventType;
    // The interface is itself the Lua state being set up. Functions that differ only in their
    // event share one template, with the event type as its parameter, so a new plain or
    // one-integer command needs just a line here.
    const LuaFamilyTags tags = LuaSetUpFamily<CommandFamily>(&ui, [](auto& t) {
        LUA_BIND(t.properties, EnableTrigger, CommandMethod<Script_Trigger<T::EnableTrigger>>);
        LUA_BIND(t.properties, ResumeTrigger, CommandMethod<Script_Trigger<T::ResumeTrigger>>);
        LUA_BIND(t.properties, ClearSelection, CommandMethod<Script_Plain<T::ClearSelection>>);
        LUA_BIND(t.properties, SelectUnit, CommandMethod<Script_SelectUnit>);
        LUA_BIND(t.properties, SelectFromSelection, CommandMethod<Script_SelectFromSelection>);
        LUA_BIND(t.properties, SelectFrustum, CommandMethod<Script_SelectFrustum>);
        LUA_BIND(t.properties, Task, CommandMethod<Script_Task>);
        LUA_BIND(t.properties, TaskToPercentOfMap, CommandMethod<Script_TaskToPercentOfMap>);
        LUA_BIND(t.properties, SelectInCircle, CommandMethod<Script_SelectInCircle>);
        LUA_BIND(t.properties, Actioner, CommandMethod<Script_Actioner>);
        LUA_BIND(t.properties, RemoveGestation, CommandMethod<Script_RemoveGestation>);
        LUA_BIND(t.properties, GroupSelection, CommandMethod<Script_Integer<T::GroupSelection>>);
        LUA_BIND(t.properties, SelectGroup, CommandMethod<Script_Integer<T::SelectGroup>>);
        LUA_BIND(t.properties, SetStance, CommandMethod<Script_Integer<T::SetStance>>);
        LUA_BIND(t.properties, Pause, CommandMethod<Script_Plain<T::Pause>>);
        LUA_BIND(t.properties, Unpause, CommandMethod<Script_Plain<T::Unpause>>);
        LUA_BIND(t.properties, SetGameValue, CommandMethod<Script_SetGameValue>);
        LUA_BIND(t.properties, GetGameValue, CommandMethod<Script_GetGameValue>);
        LUA_BIND(t.properties, ReorderSelection, CommandMethod<Script_Integer<T::ReorderSelection>>);
        LUA_BIND(t.properties, UnselectUnit, CommandMethod<Script_Integer<T::UnselectUnit>>);
    });
    // Comes after the family's set-up because the handle needs the object tag made there. The
    // serial it carries is what CommandFamily::Find looks up on a call.
    SetGlobalHandle(&ui, "Command", ui.LuaSerialNamed<GInterface>::Serial(), tags.object_tag);
}
