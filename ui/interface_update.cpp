// The interface's per-step and per-frame updates, the player's change hooks, chat lines and
// timed events.
#include <algorithm>
#include <cstdio>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/settings.h"
#include "game/player.h"
#include "render/raster.h"
#include "render/resources.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "ui/chat_queue.h"
#include "ui/gui/gui_script.h"
#include "ui/interface.h"
#include "ui/selection_info.h"
#include "ui/synchronizers.h"

namespace {

// Both bounds belong together: steps 0 to 20 run with the 180000 ms limit, and step 21 is the
// first to get the configured one.
constexpr uint32_t start_up_steps = 20;
constexpr uint32_t start_up_time_limit_ms = 180000;

// A number key as the script language writes numbers.
std::string NumberKeyText(float n)
{
    // Five significant digits are kept: 1 gives "1", 0.5 gives "0.5" and 123456 gives
    // "1.2346e+05", so large keys that differ only in later digits share one text. The longest
    // such text is far below 32 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(n));
    return text;
}

// {resource 1, ..., resource 16}, population, population cap.
void PushResources(LuaState* L, const GPlayer& player)
{
    // Three values are left on the stack in this order: the table, the population and the cap. The
    // table's index is taken as an absolute one because the pushed keys and values would shift a
    // relative one.
    L->PushNewTable();
    const int t = L->GetTop();
    for (int i = 1; i <= GPlayer::resource_count; ++i) {
        L->PushNumber(static_cast<float>(i));
        // A resource without a value is written as 0, so the script finds a number under each key
        // from 1 to resource_count.
        L->PushNumber(player.GetResource(i).value_or(0.0f));
        L->SetTable(t);
    }
    L->PushNumber(static_cast<float>(player.Population));
    L->PushNumber(static_cast<float>(player.PopulationCap));
}

// The objective texts in the order of their numbers; nil for none.
void PushObjectives(LuaState* L, const GPlayer& player)
{
    // No objectives give nil rather than an empty table, so a hook has to test its argument before
    // it walks it.
    if (player.Objectives.empty()) {
        L->PushNil();
        return;
    }
    L->PushNewTable();
    const int t = L->GetTop();
    int n = 0;
    for (const auto& [number, text] : player.Objectives) {
        // The keys count up without gaps and are not the objectives' own numbers: objectives 3 and
        // 7 arrive under 1 and 2.
        L->PushNumber(static_cast<float>(++n));
        L->PushString(text);
        L->SetTable(t);
    }
}

} // namespace

uint32_t GInterface::RunTimeLimitAtStep(uint32_t step_counter, uint32_t setting)
{
    // Loading scripts of the first steps build whole maps: they get three minutes.
    return step_counter <= start_up_steps ? start_up_time_limit_ms : setting;
}

// The order matters: queued callbacks run before HandOffInput, so the events they add to
// pending_input_events_ leave in the same step. Chat, cinematic changes, dialogs and callbacks
// need no local player, while input, player hooks, bindings and view centring do.
void GInterface::Update(uint32_t step_counter, uint32_t state_hash, bool cinematic, GPlayer* local_player,
                        GTexture* minimap_base, LuaState* main)
{
    Trace("Update(" + std::to_string(step_counter) + ")");
    if (main) {
        // Set again on each step, which is how the long start-up limit falls back to the setting
        // once step 20 is past.
        main->time_limit_ms = RunTimeLimitAtStep(step_counter, quendral_setting().LuaExecutionTimeLimit);
        MirrorInterfaceData(main);
    }
    UpdateChat(the_chat_queue);
    // The hooks mark changes only: a cinematic that lasts 100 steps gives one begin call and, on
    // the first step after it, one end call.
    if (cinematic != cinematic_) {
        cinematic_ = cinematic;
        if (cinematic)
            CallOnBeginCinematic();
        else
            CallOnEndCinematic();
    }
    if (the_chat_queue) {
        PassDialog(*the_chat_queue);
        RunQueuedCallbacks(*the_chat_queue);
    }
    if (local_player) {
        HandOffInput(step_counter, state_hash, *local_player);
        bool minimap_changed = false;
        // The interface holds its own reference to the texture it remembers. The new texture is
        // acquired before the old one is released, and either may be null, as when a minimap first
        // appears or goes away.
        if (minimap_base != minimap_base_texture_) {
            TextureManager& textures = render_resources().TextureManager;
            if (minimap_base)
                textures.Acquire(minimap_base);
            if (minimap_base_texture_)
                textures.Release(minimap_base_texture_);
            minimap_base_texture_ = minimap_base;
            minimap_changed = true;
        }
        GPlayer& p = *local_player;
        // The flags are passed by value and cleared only afterwards. Resources and the selection
        // have no parameter here: the resource hook is called on each pass, and the selection is
        // compared with the last one reported.
        FirePlayerEvents(p, p.ActionersChanged, p.GroupsChanged, p.GestationChanged, p.ObjectivesChanged,
                         minimap_changed);
        p.SelectionChanged = p.ActionersChanged = p.ResourcesChanged = false;
        p.GestationChanged = p.GroupsChanged = p.ObjectivesChanged = false;
        // Both synchronizers are made anew for this step and used after the hooks, so the bindings
        // are updated from what the hooks have left behind.
        CGeneric_Syncronizer generic = MakeGenericSyncronizer(main, local_player);
        CPortrait_Syncronizer portrait = MakePortraitSyncronizer(local_player);
        gui_->UpdateBindings(this, generic, portrait);
        CenterOnViewGroups(p);
    }
    // Outside the player's block, so that a scenario can also be requested while there is no local
    // player.
    PassScenarioRequest();
}

void GInterface::SetAttachmentGetter(GFXMapScene* scene)
{
    Trace("SetAttachmentGetter");
    if (!scene) {
        gui_->SetAttachmentGetter(nullptr);
        return;
    }
    // The getter receives positions copied from the scene now; objects that move later are seen at
    // their new places only after another call.
    const GFXCamera& camera = scene->camera;
    // The scene keeps no distance of its own for text objects yet: its far plane stands in.
    attachment_distance_ = camera.farPlane;
    const POINT size = raster.GetBackBufferSize();
    auto getter = std::make_shared<AttachmentGetter>(camera.eye, camera.forward, &camera.viewProjection[0][0],
                                                     attachment_distance_, size.x, size.y);
    std::map<uint32_t, GFXModeledObject*> singles;
    std::map<uint32_t, std::set<GFXModeledObject*>> groups;
    scene->CollectAttachmentObjects(singles, groups, camera, 0.25f);
    const auto position = [](const GFXModeledObject* twin) {
        // The world matrix holds its translation in the fourth column, so x, y and z are the last
        // elements of the first three rows.
        return AttachmentGetter::Point{twin->world[0][3], twin->world[1][3], twin->world[2][3]};
    };
    for (const auto& [id, twin] : singles)
        getter->singles[id] = position(twin);
    // A group keeps one position for each of its objects under the same id, where a single object
    // has exactly one.
    for (const auto& [id, twins] : groups)
        for (const GFXModeledObject* twin : twins)
            getter->battalions[id].push_back(position(twin));
    gui_->SetAttachmentGetter(std::move(getter));
}

void GInterface::MirrorInterfaceData(LuaState* main)
{
    // The global pushed next stays on the stack while the table is filled; the guard takes it off
    // again on the early return as well as at the end.
    LuaStackGuard guard(this);
    GetGlobal("__InterfaceData");
    // The copy goes one way, from the main state's InterfaceData to this state's __InterfaceData,
    // and needs both to be tables. Only keys found in the source are written, so a key that has
    // vanished there keeps its last mirrored value here.
    const LuaValue& source = main->GlobalValue("InterfaceData");
    if (!IsTable(-1) || !source.IsTable())
        return;
    const int target = GetTop();
    // A nil key makes Next start with the first entry; each call then replaces key and value with
    // the following pair.
    LuaValue key;
    LuaValue value;
    while (source.t->Next(key, value)) {
        std::string text;
        if (key.IsString())
            text.assign(key.s->bytes, key.s->length);
        else if (key.IsNumber())
            text = NumberKeyText(key.n);
        else
            continue;
        // All keys arrive as strings: what the main state stores under the number 1 is read here
        // under "1". Keys that are neither strings nor numbers were skipped above.
        PushString(text);
        switch (value.tag) {
        case LUA_TBOOLEAN:
            PushBoolean(value.u != 0);
            break;
        case LUA_TNUMBER:
            PushNumber(value.n);
            break;
        case LUA_TSTRING:
            // The string is made anew in this state from its bytes and length, since the two
            // states do not share string objects; zero bytes inside it survive.
            PushString(std::string_view(value.s->bytes, value.s->length));
            break;
        default:
            // Writing nil instead of skipping the key removes a plain value mirrored earlier, for
            // example when a number in the source has since become a table.
            PushNil(); // tables, functions and handles do not cross the states
            break;
        }
        SetTable(target);
    }
}

void GInterface::PassDialog(cchat_queue& queue)
{
    GCineDialog& d = queue.dialog;
    constexpr int ended = 1;
    // The cases exclude each other in this order: an ended dialog wins over one with choices, and
    // choices win over a duration. The ended case calls the hook without arguments, which is how a
    // script tells closing from opening.
    if (d.state == ended) {
        CallHook("OpenDialog");
    } else if (!d.choices.empty()) {
        OpenDialog(d.text, d.choices, d.speaker, d.other);
    } else if (d.duration > 0) {
        CallHook("OpenDialog", d.text + "," + std::to_string(d.duration), [&d](LuaState* L) {
            L->PushString(d.text);
            // The hook's five arguments keep the order used by OpenDialog: text, choices,
            // duration, speaker, other. A timed dialog has an empty choices table and a number;
            // one with choices has a filled table and nil.
            L->PushNewTable();
            L->PushNumber(static_cast<float>(d.duration));
            L->PushString(d.speaker);
            L->PushString(d.other);
        });
    }
    // The slot is emptied whichever case ran, so a dialog reaches the hook once and the next step
    // starts from a blank one.
    d.state = 0;
    d.duration = 0;
    d.player = nullptr;
    d.text.clear();
    d.choices.clear();
    d.speaker.clear();
    d.other.clear();
}

void GInterface::OpenDialog(const std::string& name, const std::vector<std::string>& choices,
                            const std::string& first, const std::string& second)
{
    CallHook("OpenDialog", name + "," + std::to_string(choices.size()), [&](LuaState* L) {
        L->PushString(name);
        L->PushNewTable();
        const int t = L->GetTop();
        for (size_t i = 0; i < choices.size(); ++i) {
            // Script arrays start at 1: choices[0] is stored under 1.
            L->PushNumber(static_cast<float>(i + 1));
            L->PushString(choices[i]);
            L->SetTable(t);
        }
        L->PushNil();
        L->PushString(first);
        L->PushString(second);
    });
}

void GInterface::RunQueuedCallbacks(cchat_queue& queue)
{
    // A callback may queue more (through a native of the interface): run what is there now.
    std::vector<cchat_queue::Signal> signals;
    signals.swap(queue.signals);
    for (const cchat_queue::Signal& signal : signals) {
        // The guard belongs to one signal, so what a callback leaves on the stack is gone before
        // the next signal computes its indices.
        LuaStackGuard guard(this);
        GetCallBack(this, signal.name.c_str());
        // A signal without a hook is dropped, and its addressee gets no event either.
        if (!IsFunction(-1) && !IsCFunction(-1))
            continue;
        // The function's absolute index serves twice. With the function at 5 and two arguments at
        // 6 and 7, the argument count is 7 - 5 = 2; after the call the results begin at 5, where
        // the function was.
        const int function = GetTop();
        for (const GScriptValue& argument : signal.arguments)
            argument.Push(this, map_object_tag_); // map objects come as "MapObject" handles
        stx::trace("interface hook", signal.name + "(" + std::to_string(signal.arguments.size()) + ")");
        // The -1 asks for all results, however many the hook returns. A failed hook is removed, so
        // later signals of that name find nothing to call.
        if (CallFunction(signal.name.c_str(), GetTop() - function, -1) != 0) {
            ClearCallBack(this, signal.name.c_str());
            continue;
        }
        if (signal.addressee.empty())
            continue;
        // The results go back as an input event, by the same route as the player's own input: the
        // addressee first, then the results in order. A hook that returns nothing still sends an
        // event holding the addressee alone.
        GInputEvent event(GInputEventType::ResumeTrigger);
        event.Arguments.emplace_back(signal.addressee.c_str());
        for (int i = function; i <= GetTop(); ++i)
            event.Arguments.push_back(GScriptValue::FromStack(this, i));
        pending_input_events_.push_back(std::move(event));
    }
}

void GInterface::HandOffInput(uint32_t step_counter, uint32_t state_hash, GPlayer& player)
{
    conline& net = online_client();
    // During an online match the events are submitted with the step and the state hash, even when
    // there are none; otherwise they are appended to the player's own queue.
    if (net.match && net.match->state == conline_match::state_in_game) {
        net.submit_local_input(step_counter, state_hash, pending_input_events_);
    } else {
        for (GInputEvent& event : pending_input_events_)
            player.InputEvents.push_back(std::move(event));
    }
    // Emptied on both routes, so no event is handed over twice.
    pending_input_events_.clear();
}

void GInterface::FirePlayerEvents(GPlayer& player, bool actioners, bool groups, bool gestation, bool objectives,
                                  bool minimap)
{
    // Its own trace point: the engine's calls of the interface stay as they were.
    stx::trace("interface player events", std::string("FirePlayerEvents(") + (actioners ? "1" : "0") + (groups ? "1" : "0") +
          (gestation ? "1" : "0") + (objectives ? "1" : "0") + (minimap ? "1" : "0") + ")");
    // The objects' scripts run on the main state; their tables are pushed here.
    LuaState* main = player.Scenario ? player.Scenario->MainState() : nullptr;
    // Called on each pass without a change flag, so this hook should stay cheap.
    CallHook("OnResourcesChanged", "", [&player](LuaState* L) { PushResources(L, player); });
    if (actioners) {
        GPlayerSelection::ActionerTable table;
        // The actioner table is collected on the main state before the interface hook starts, and
        // only then pushed to the interface state. A focused player gives nil; without focus and
        // without a main state the table is simply empty.
        const bool focused = !player.Focused.Empty();
        if (!focused && main)
            table = player.Selection.CollectActionerTable(main, render_resources().white_texture);
        CallHook("OnActionerRefresh", "", [&](LuaState* L) {
            if (focused)
                L->PushNil();
            else
                GPlayerSelection::PushActionerTable(L, table, GUIPushTexture);
        });
    }
    if (groups)
        CallHook("OnGroupsChanged", "", [&player](LuaState* L) { player.PushGroupSummary(L, GUIPushTexture); });
    if (gestation)
        CallHook("OnGestationChanged", "", [&player](LuaState* L) {
            // The texture tag is looked up in the state that receives the table, as handles are
            // made with that state's own tag.
            player.Selection.PushGestationTable(L, LuaFindHandleTag(L, gui_texture_type));
        });
    if (objectives)
        CallHook("OnObjectivesChanged", std::to_string(player.Objectives.size()),
                 [&player](LuaState* L) { PushObjectives(L, player); });
    if (minimap)
        CallHook("OnSetMiniMapBase");
    ReportSelection(player, main);
}

void GInterface::ReportSelection(GPlayer& player, LuaState* main)
{
    // The whole list is built each time and compared by value, so the hook is called only when an
    // entry differs, not when the same selection is made again.
    std::vector<GValueTable> list = BuildSelectionInfo(player, main);
    if (list == selection_info_)
        return;
    const bool several = CountCreatureEntries(player) > 1;
    CallHook("OnSelectionChanged3", std::to_string(list.size()) + "," + (several ? "true" : "false"),
             [&list, several](LuaState* L) {
                 L->PushNewTable();
                 const int t = L->GetTop();
                 // The table holds its length beside its entries: two entries give Count = 2 and
                 // the keys 1 and 2.
                 L->PushCString("Count");
                 L->PushNumber(static_cast<float>(list.size()));
                 L->SetTable(t);
                 for (size_t i = 0; i < list.size(); ++i) {
                     L->PushNumber(static_cast<float>(i + 1));
                     // SetTable takes the key and one value from the top, so this push has to
                     // leave exactly one value.
                     list[i].Push(L);
                     L->SetTable(t);
                 }
                 L->PushBoolean(several);
             });
    // Kept whether or not the hook is there or succeeded.
    selection_info_ = std::move(list);
}

void GInterface::CenterOnViewGroups(GPlayer& player)
{
    std::set<int32_t> groups;
    // The requests are taken out before the map is looked up, so those made without a map are
    // dropped, not kept for later. The set visits each group once in ascending order, and each
    // valid one overwrites the view: of groups 2 and 5 the view ends on 5.
    groups.swap(view_groups_);
    GAIMap* map = the_scenario ? the_scenario->CurrentMap() : nullptr;
    if (!map)
        return;
    for (int32_t group : groups) {
        // The number comes unchecked from a script and is used as an array index below.
        if (group < 0 || group >= GPlayer::group_count)
            continue;
        const gpath_location centre = player.Groups[group].GetCenter();
        GMapView& view = map->View;
        const auto clamp = [](float v, float low, float high) { return v < low ? low : std::min(v, high); };
        // A group near the edge cannot pull the view outside its limits: with limits 0 and 100 a
        // centre at 130 gives 100.
        view.GroundX = clamp(centre.x, view.TargetMinX, view.TargetMaxX);
        view.GroundY = clamp(centre.y, view.TargetMinY, view.TargetMaxY);
        view.GroundSet = true;
    }
}

void GInterface::PassScenarioRequest()
{
    // An empty name means no request. Testing it first keeps ordinary steps from taking the mutex.
    if (scenario_request_.name.empty())
        return;
    // Main-state scripts on the step thread write the engine's request under its mutex.
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    cscenario_request& request = engine().scenario_request;
    // The engine's loading_ogg is kept aside because the assignment below overwrites it; it is put
    // back when the interface's request names none. The other fields are taken over as they are.
    const std::string engine_ogg = request.loading_ogg;
    request.name = scenario_request_.name;
    request.local_player = scenario_request_.local_player;
    request.random_seed = scenario_request_.random_seed;
    request.loading_ogg = scenario_request_.loading_ogg;
    if (request.loading_ogg.empty())
        request.loading_ogg = engine_ogg;
    scenario_request_.clear();
    scenario_request_flags_ = 0;
}

void GInterface::FrameUpdate(float seconds)
{
    Trace("FrameUpdate");
    // Due events run before the GUI's frame update, so what they change is already there in this
    // frame. Time here is in seconds per frame, independent of the game's steps.
    UpdateTimedEvents(seconds);
    gui_->FrameUpdate(this, seconds);
    if (GFXMapScene* scene = the_scenario ? the_scenario->CurrentScene() : nullptr)
        ViewInput(*scene);
}

void GInterface::AddChatLine(const std::string& text)
{
    // Only the list and the flag change here; UpdateChat calls the hook, so several lines added
    // between two steps cause one call.
    GChatLine line;
    line.text = text;
    chat_lines_.push_back(std::move(line));
    chat_changed_ = true;
}

void GInterface::UpdateChat(cchat_queue* queue)
{
    // Newest lines sit at the back and every line ages by one per step, so the expired ones
    // are always at the front: they are dropped there, or a long game would keep every line.
    bool expired = false;
    // Countdowns 1, 5, 9 from oldest to newest become -100, 4, 8: the first is marked with -100
    // and erased below. A line is marked at 0, so an ordinary countdown is not mistaken for the
    // mark.
    for (auto line = chat_lines_.rbegin(); line != chat_lines_.rend() && line->countdown != -100; ++line)
        if (--line->countdown <= 0) {
            line->countdown = -100;
            expired = true;
        }
    const auto alive = std::find_if(chat_lines_.begin(), chat_lines_.end(),
                                    [](const GChatLine& line) { return line.countdown != -100; });
    chat_lines_.erase(chat_lines_.begin(), alive);
    // Queued lines are added after the ageing, so a new line keeps its full countdown in the step
    // it arrives.
    if (queue) {
        for (const std::string& text : queue->lines)
            AddChatLine(text);
        queue->lines.clear();
    }
    if (chat_changed_ || expired)
        CallHook("OnChatUpdate", std::to_string(chat_lines_.size()), [this](LuaState* L) {
            L->PushNewTable();
            const int t = L->GetTop();
            int count = 0;
            // Walked from the back, so key 1 holds the newest line.
            for (auto line = chat_lines_.rbegin(); line != chat_lines_.rend(); ++line) {
                L->PushNumber(static_cast<float>(++count));
                L->PushString(line->text);
                L->SetTable(t);
            }
            L->PushCString("Count");
            L->PushNumber(static_cast<float>(count));
            L->SetTable(t);
        });
    chat_changed_ = false;
}

void GInterface::AddTimedEvent(CLuaObjectRef function, CLuaObjectRef argument, float seconds)
{
    // The list owns both references until the event is due, which keeps the function and its
    // argument reachable for the script state.
    timed_events_.push_back({std::move(function), std::move(argument), seconds});
}

void GInterface::UpdateTimedEvents(float seconds)
{
    // By index: a call may append events, which this walk then reaches.
    for (size_t i = 0; i < timed_events_.size();) {
        GUITimedEvent& event = timed_events_[i];
        // An event appended during this walk also has this frame's seconds taken off, so one that
        // asks for less than the frame's length runs within the same frame.
        event.remaining -= seconds;
        if (event.remaining > 0.0f) {
            ++i;
            continue;
        }
        // The event is moved out and erased before the call, because an append during the call may
        // reallocate the list and leave the reference dangling. The index stays put: after erasing
        // entry 2, the former entry 3 is the next at 2.
        const GUITimedEvent due = std::move(event);
        timed_events_.erase(timed_events_.begin() + static_cast<std::ptrdiff_t>(i));
        LuaStackGuard guard(this);
        PushObjectRef(due.function);
        PushObjectRef(due.argument);
        CallFunction("GUITimedEvent", 1, 0); // a failure has reported its error
    }
}
