// The game interface: the one object through which the player sees and
// commands the game. It is a script state of its own, separate from the
// simulation's, in which the interface scripts run and build the GUI; it owns
// the GUI manager, keeps what the player's actions produce until the next
// step hands it over, and tells the scripts what happens through hooks, the
// functions they store by name in the global table CallBack.
//
// Calling a hook: the stack top is kept, CallBack[name] is looked up, only a
// script or native function is called and the stack is put back, also when an
// exception passes. A failing hook's error has gone to the script error
// output; the interface's own hooks (loading text, scenario, cinematics, keys,
// the view) are then removed from CallBack, while the online hooks and the two
// screen-edge hooks stay and are called again with the next result or frame:
// the lobby keeps talking. Every hook call is
// named at the trace point "interface hook" ("OnChangeLoadingText(Loading
// Basics)", "... failed" after a failure), and every call the engine makes at
// the trace point "interface".
//
// The online hooks turn what the online client read (user IDs, records,
// lists, maps) into script values: IDs as hexadecimal strings, unsigned
// fields as unsigned Numbers, lists keyed from 1. Those with log items write
// their program log line first, handler or not.
//
// Threads: main thread only; the drawn ground circle has a mutex of its own
// for the map view.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/records/engine.h"
#include "command/input_event.h"
#include "online/lobby_records.h"
#include "online/online.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"
#include "script/sql_query.h"
#include "script/state.h"
#include "ui/gui/gui_manager.h"
#include "ui/interface_script.h"
#include "ui/value_table.h"
#include "util/sql.h"
#include "util/trace.h"

class cchat_queue;
class GFXMapScene;
class GPlayer;
class GTexture;

// One line of the interface's chat list.
struct GChatLine {
    int32_t countdown = 40; // -100 once expired
    std::string text;
};

// A script value to call with one argument once its time has run out.
struct GUITimedEvent {
    CLuaObjectRef function;
    CLuaObjectRef argument;
    float remaining = 0.0f;
};

class GInterface : public LuaState, public LuaSerialNamed<GInterface>, public conline_hooks {
public:
    static constexpr int player_count = 30;
    static constexpr const char* main_script_folder = "Resource/Interface/";

    // The functions the interface state shares with the main state (the server-time functions,
    // DoFile, DeclareGlobal and the music functions) live in the engine library above this
    // one: the application names them here before it makes an interface. A name not given is
    // left out of the state.
    static void ShareMainStateFunctions(std::map<std::string, LuaCFunction> functions);

    // main_script may be null (no interface script); scenario_to_load is the start scenario of
    // the command line or "".
    GInterface(const char* main_script, const std::string& scenario_to_load);
    // The GUI first (no handler runs), then the area cursor, the fields and the script state.
    ~GInterface();
    GInterface(const GInterface&) = delete;
    GInterface& operator=(const GInterface&) = delete;

    // --- keys and the view (keyboard_input.cpp) ---
    // A typed key: the focused control of the focused window first, then "OnKeyPressed", then
    // input event 17 with the code (a to z as A to Z); all three for every key.
    void KeyPressed(int code);
    // The held-key set and "OnKeyDown" / "OnKeyUp" with the key's name.
    void KeyDown(int code);
    void KeyUp(int code);
    // The keyboard went elsewhere: every held key comes up ("OnKeyUp" each, in code order),
    // since its release will not reach this window.
    void ReleaseHeldKeys();
    // "OnKeyPressed" alone (also "SimulateKeyPress").
    static void CallOnKeyPressed(GInterface& ui, int code);
    const std::set<int32_t>& HeldKeys() const { return held_keys_; }
    void EnableEdgeScrolling(bool on) { edge_scrolling_ = on; }
    void EnableMouseWheelZoom(bool on) { mouse_wheel_zoom_ = on; }
    // The names of the keys that move the view: a +y, b +x, c -y, d -x.
    void BoundKeyMoveCamera(const std::array<std::string, 4>& names) { camera_keys_ = names; }
    // Per frame while a scenario runs: the screen-edge hooks, the bound keys moving the view's
    // target, "OnViewChanged" with the eye and the view's angles.
    void ViewInput(GFXMapScene& scene);

    // After every finished step (every 250 ms while no scenario runs, with 0, 0, false and
    // none): the InterfaceData mirror, chat, cinematic changes, the dialog request, queued
    // callbacks, the hand-off of the pending input events to the local player (or the match
    // turn), the player's change hooks, the bindings, view groups and the scenario request.
    // main is the main script state (null: nothing is read from it).
    void Update(uint32_t step_counter, uint32_t state_hash, bool cinematic, GPlayer* local_player,
                GTexture* minimap_base, LuaState* main);
    // Once per rendered frame: timed events, the GUI, and while a scenario runs the view input.
    void FrameUpdate(float seconds);
    // The main state's run-time limit for a step: long while a scenario starts up.
    static uint32_t RunTimeLimitAtStep(uint32_t step_counter, uint32_t setting);
    // Ages the chat list, takes over the queue's lines and calls "OnChatUpdate" on a change.
    void UpdateChat(cchat_queue* queue);
    // Counts the timed events down and calls those whose time ran out, also those that a call
    // adds in the same walk.
    void UpdateTimedEvents(float seconds);
    // Appends a timed event: function(argument) after seconds.
    void AddTimedEvent(CLuaObjectRef function, CLuaObjectRef argument, float seconds);
    // The player's change hooks in their order: "OnResourcesChanged" every time, then
    // "OnActionerRefresh", "OnGroupsChanged", "OnGestationChanged", "OnObjectivesChanged" and
    // "OnSetMiniMapBase" for what changed, then "OnSelectionChanged3"(t, several) when the
    // selection information differs from the last report (t.Count and t[1..Count]; several:
    // more than one creature or battalion entry).
    void FirePlayerEvents(GPlayer& player, bool actioners, bool groups, bool gestation, bool objectives,
                          bool minimap);
    // The selection information last reported.
    const std::vector<GValueTable>& SelectionInfo() const { return selection_info_; }
    // The choice dialog hook: "OpenDialog"(name, {choices}, nil, first, second).
    void OpenDialog(const std::string& name, const std::vector<std::string>& choices, const std::string& first,
                    const std::string& second);
    // A group to centre the view on at the next update (30 and above are dropped there).
    void AddViewGroup(int32_t group) { view_groups_.insert(group); }
    GTexture* MiniMapBaseTexture() const { return minimap_base_texture_; }
    const std::vector<GUITimedEvent>& TimedEvents() const { return timed_events_; }
    // The hook "OnChangeLoadingText"(text), then a GUI-only frame, hook or not.
    void OnChangeLoadingText(const std::string& text);
    // The hook "OnFinishedLoadingScenario", then "OnBeginCinematic" or "OnEndCinematic" when
    // the flag changed.
    void OnFinishedLoadingScenario(bool cinematic);
    void CallOnBeginCinematic();
    void CallOnEndCinematic();
    void ClearCinematic() { cinematic_ = false; }
    // Draws and presents a frame of the GUI alone: the loading screen.
    void BreakForDrawing();
    // The GUI into the back buffer; the 30 players' colours (null entries: no such player, black)
    // tint portraits.
    void DrawGUI(const std::vector<const float*>& player_colors);
    void DrawGUIDefaultLights();
    // The GUI's attachment getter for this scene's view; none without a scene.
    void SetAttachmentGetter(GFXMapScene* scene);
    bool Cinematic() const { return cinematic_; }

    LuaState* GetLuaState() { return this; }
    GUIManager& GUI() { return *gui_; }
    const std::string& MainScript() const { return main_script_; }
    stx::sql& Database() { return *database_; }
    const std::shared_ptr<stx::sql>& SharedDatabase() const { return database_; }
    // The open query of the interface scripts' DBExec, closed before the database.
    LuaQuerySlot& DatabaseQuery() { return database_query_; }
    const std::string& ScenarioToLoad() const { return scenario_to_load_; }
    std::mt19937& Random() { return random_; }
    // Appends a chat line (countdown 40) and raises the chat-changed flag; expired lines are
    // dropped at the next ageing.
    void AddChatLine(const std::string& text);
    const std::vector<GChatLine>& ChatLines() const { return chat_lines_; }
    bool ChatChanged() const { return chat_changed_; }
    std::vector<GInputEvent>& PendingInputEvents() { return pending_input_events_; }
    // The load request the interface scripts leave for the next update, and its flag byte.
    cscenario_request& ScenarioRequest() { return scenario_request_; }
    uint8_t& ScenarioRequestFlags() { return scenario_request_flags_; }
    // The tags (index + 8) of the state's "Interface", "DBQuery" and "MapObject" handles.
    int InterfaceTag() const { return interface_tag_; }
    int DBQueryTag() const { return dbquery_tag_; }
    int MapObjectTag() const { return map_object_tag_; }
    GTexture* AreaCursorTexture() const { return area_cursor_; }
    // What SetGroundCircleProperties and the SetUnitHighLight methods stored; nothing else reads them.
    void SetGroundCircleSettings(float x, float y, float radius) { ground_circle_settings_ = {x, y, radius}; }
    // The centre is kept only when given (the radius form).
    void SetUnitHighlight(float radius, float x, float y, const std::string& name, int32_t mode, bool centre)
    {
        unit_highlight_.radius = radius;
        if (centre) {
            unit_highlight_.x = x;
            unit_highlight_.y = y;
        }
        unit_highlight_.template_name = name;
        unit_highlight_.mode = mode;
    }
    struct UnitHighlight {
        float radius = -1.0f;
        float x = 0.0f;
        float y = 0.0f;
        std::string template_name;
        int32_t mode = 0;
    };
    const UnitHighlight& UnitHighlightSettings() const { return unit_highlight_; }

    // Calls the hook name with the values push pushes (described by arguments in the trace);
    // false when it is not set or failed.
    template <class PushArguments>
    bool CallHook(const char* name, const std::string& arguments, PushArguments push);
    bool CallHook(const char* name) { return CallHook(name, "", [](LuaState*) {}); }
    // The same for an online hook, which stays in CallBack when it fails.
    template <class PushArguments>
    bool CallOnlineHook(const char* name, const std::string& arguments, PushArguments push);

    // --- the online client's results (interface_online.cpp) ---
    void OnLoginResult(const std::string& text) override;
    void OnServerDisconnected(const std::string& text) override;
    void OnGameLaunchStatus(const std::string& text) override;
    // Kept as the pending load request; the next Update hands it to the engine.
    void RequestMatchScenario(const std::string& name, int local_player, uint32_t random_seed) override;
    void OnReferralResult(const std::string& text) override;
    // time: seconds since 1970 (a Handle); channel 0..63 in the lobby, negative for match chat.
    void OnReceivedChat(uint32_t time, int32_t channel, uint64_t sender_id, const std::string& sender_name,
                        const std::string& text) override;
    void OnReceivedWhisper(uint32_t time, uint64_t sender_id, const std::string& sender_name,
                           uint64_t recipient_id, const std::string& recipient_name, const std::string& text) override;
    void OnReceivedClientList(uint32_t channel, const conline_name_map& clients) override;
    void OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second) override;
    void OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second) override;
    void OnDeleteFriend(uint64_t id, bool flag) override;
    void OnFriendStatusChange(uint64_t id, uint8_t status) override;
    // The server's reply code: 0 "success", 1 "in alliance", 2 "name taken", 3 "tag taken", else "".
    void OnCreateAlliance(int32_t code) override;
    void OnRequestAllianceData(const conline_alliance& alliance) override;
    void OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances) override;
    void OnRequestAllianceMembers(const conline_name_map& members) override;
    void OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second) override;
    void OnRoomCounts(const conline_room_count_map& counts) override;
    // second is handed over only while it is below third, nil otherwise.
    void OnRankingResults(uint32_t first, uint32_t second, uint32_t third, const conline_ranking_list& entries) override;
    void OnGetOwnTrade(const conline_trade& trade) override;
    void OnGetAllTrades(const std::vector<conline_trade>& trades) override;
    void OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options) override;
    void OnNewsResult(const conline_news_list& news) override;
    // Raised directly by name; their callers write their log lines.
    void OnServerShutdown(uint32_t value) override;
    void OnAnnouncement(const std::string& text) override;
    void OnAllianceBankWithdraw(bool success) override;
    void OnPlayerLeaveRoom(const std::string& name) override;
    void OnPlayerDisconnected(const std::string& name) override;

    struct GroundCircle {
        float x = 0.0f;
        float y = 0.0f;
        float radius = -1.0f; // no circle
    };
    // The circle the map view draws, read under its mutex.
    GroundCircle DrawnGroundCircle() const
    {
        std::lock_guard<std::mutex> lock(ground_circle_mutex_);
        return drawn_ground_circle_;
    }

    // The calls above are trace points: their order is what the engine asks of the interface.
    static void Trace(const std::string& call) { stx::trace("interface", call); }

private:
    template <class PushArguments>
    bool RunHook(const char* name, const std::string& arguments, PushArguments push, bool remove_on_failure);
    void InitializeLua();
    void RunMainScript();
    void Draw(const float (*player_colors)[3]);
    void MirrorInterfaceData(LuaState* main);
    void PassDialog(cchat_queue& queue);
    void RunQueuedCallbacks(cchat_queue& queue);
    void HandOffInput(uint32_t step_counter, uint32_t state_hash, GPlayer& player);
    void ReportSelection(GPlayer& player, LuaState* main);
    void CenterOnViewGroups(GPlayer& player);
    void PassScenarioRequest();

    std::string main_script_;
    std::set<int32_t> held_keys_;
    bool cinematic_ = false;
    std::vector<GValueTable> selection_info_;
    std::mt19937 random_{5489u};
    std::unique_ptr<GUIManager> gui_;
    std::shared_ptr<stx::sql> database_;
    LuaQuerySlot database_query_;
    std::vector<GUITimedEvent> timed_events_;
    std::vector<GChatLine> chat_lines_;
    bool chat_changed_ = false;
    GTexture* area_cursor_ = nullptr;
    GTexture* minimap_base_texture_ = nullptr;
    float attachment_distance_ = 0.0f; // read by the attachment getter through a reference
    std::set<int32_t> view_groups_;
    std::string scenario_to_load_;
    cscenario_request scenario_request_;
    uint8_t scenario_request_flags_ = 0;
    GroundCircle ground_circle_settings_;
    UnitHighlight unit_highlight_;
    std::vector<GInputEvent> pending_input_events_;
    bool edge_scrolling_ = false;
    bool mouse_wheel_zoom_ = false;
    std::array<std::string, 4> camera_keys_;
    int interface_tag_ = -1;
    int dbquery_tag_ = -1;
    int map_object_tag_ = -1;
    mutable std::mutex ground_circle_mutex_;
    GroundCircle drawn_ground_circle_;
};

template <class PushArguments>
bool GInterface::CallHook(const char* name, const std::string& arguments, PushArguments push)
{
    return RunHook(name, arguments, push, true);
}

template <class PushArguments>
bool GInterface::CallOnlineHook(const char* name, const std::string& arguments, PushArguments push)
{
    return RunHook(name, arguments, push, false);
}

template <class PushArguments>
bool GInterface::RunHook(const char* name, const std::string& arguments, PushArguments push, bool remove_on_failure)
{
    LuaStackGuard guard(this);
    GetCallBack(this, name);
    if (!IsFunction(-1) && !IsCFunction(-1))
        return false;
    const int before = GetTop();
    push(this);
    const std::string call = std::string(name) + "(" + arguments + ")";
    stx::trace("interface hook", call);
    if (CallFunction(name, GetTop() - before, 0) != 0) {
        stx::trace("interface hook", call + " failed");
        if (remove_on_failure)
            ClearCallBack(this, name);
        return false;
    }
    return true;
}
