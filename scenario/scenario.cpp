/*
 * Keeps one running scenario together: players, maps, map objects, queued sounds, music and
 * triggers, set up by the constructor and torn down by the destructor in a fixed order. Maps come
 * in through NewMap or ReadMap, and SetCurrentMap makes one current for both the engine and the
 * scripts. NewScene builds the scenes of a map, and FillSwapState hands them the simulation's
 * state. The Lua state, settings, creation-event stack and template registry are reached through
 * the host, and the code here copes with a null Lua state or registry.
 */
#include "scenario/scenario.h"

#include "game/hit_test.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "game/unit_creature.h"
#include "platform/file.h"
#include "audio/audio_system.h"
#include "audio/sound_effect.h"
#include "render/resources.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"
#include "scene/map_scene.h"

#include <fstream>
#include <locale>

namespace {

// The name goes on the Lua stack before the value, and L->SetGlobal() takes both from there, so
// push must leave exactly one value.
void SetGlobal(LuaState* L, const char* name, void (*push)(LuaState*))
{
    L->PushCString(name);
    push(L);
    L->SetGlobal();
}

// The debug log of that name in the working folder, truncated.
std::unique_ptr<std::ostream> OpenLog(const char* name)
{
    // Binary mode keeps line ends the same on each platform, and the classic locale keeps digit
    // grouping out of the numbers, so logs from two machines can be compared byte for byte.
    auto log = std::make_unique<std::ofstream>(platform::native_path(name), std::ios::binary | std::ios::trunc);
    log->imbue(std::locale::classic());
    return log;
}

// A handle of that type on the serial, nil for serial 0 or an unknown type.
void SetHandleGlobal(LuaState* L, const char* name, const char* type, uint32_t serial)
{
    // A negative tag means the type name is unknown. The global is then still assigned, as nil, so
    // an older handle under that name does not survive.
    const int tag = LuaFindHandleTag(L, type);
    L->PushCString(name);
    if (serial != 0 && tag >= 0)
        L->PushHandle(serial, tag);
    else
        L->PushNil();
    L->SetGlobal();
}

} // namespace

// The order matters: the start script runs before the seeding, so the random sequence begins at
// random_seed whatever the script did, and the players must exist before SetLocalPlayer takes a
// pointer to one.
GScenario::GScenario(GSimHost& host, int32_t local_index, uint32_t random_seed)
    : host_(host), scene_factory_(host.Scenes())
{
    const GSimSettings settings = host_.Settings();
    fog_of_war_ = settings.EnableFogofWar;
    LuaState* L = host_.MainState();
    if (L) {
        // Set before the start script runs, so that the limit covers that script too.
        L->time_limit_ms = script_time_limit;
        RunStartScript(L);
    }
    host_.ResetStepAccumulator();
    host_.SeedRandom(random_seed);
    OpenDebugLogs(settings);
    CreatePlayers(settings);
    // Replaced here because SetLocalPlayer ignores a slot out of range, which would leave no local
    // player chosen. An index of 30 or -1 becomes 1, since slot 0 is Gaia.
    if (local_index < 0 || local_index >= player_slots) {
        program_log() << "Local player index " << local_index << " is outside 0 to 29; using 1" << std::endl;
        local_index = 1;
    }
    SetLocalPlayer(local_index);
    if (L)
        SetScriptGlobals(L);
}

void GScenario::RunStartScript(LuaState* L)
{
    // A missing script is logged and the scenario goes on without it. The text is passed on as a C
    // string, so it ends at the first zero byte.
    std::string text;
    if (!CPackManager::ReadFile(start_script, text)) {
        program_log() << "Couldn't open scenario start script \"" << start_script << "\"" << std::endl;
        return;
    }
    L->RunString(text.c_str(), start_script); // errors are reported by the runtime
}

void GScenario::OpenDebugLogs(const GSimSettings& settings)
{
    // A log whose setting is off stays a null pointer, and writers test for that, as
    // NewMapObjectID does.
    if (settings.LogLuaRandom)
        random_log_ = OpenLog("random_log.txt");
    if (settings.LogMapObjectCreation)
        creation_log_ = OpenLog("map_object_creation_log.txt");
    if (settings.LogProjectiles)
        projectile_log_ = OpenLog("projectile_log.txt");
}

// Fills each slot, so later code can index players_ from 0 to player_slots - 1. The host is asked
// twice for a colour, with false for the player's own and true for the minimap's.
void GScenario::CreatePlayers(const GSimSettings& settings)
{
    for (int slot = 0; slot < player_slots; ++slot) {
        float colour[3] = {0.0f, 0.0f, 0.0f};
        float minimap[3] = {0.0f, 0.0f, 0.0f};
        host_.PlayerColor(slot, false, colour);
        host_.PlayerColor(slot, true, minimap);
        const std::string name = slot == 0 ? "Gaia" : "Player" + std::to_string(slot);
        players_[slot] = std::make_shared<GPlayer>(this, name, colour, minimap, slot);
        players_[slot]->SetSelectionLimits(settings.MaxSelectedUnits, settings.MaxSelectedBattalions);
        // Sets Gaia's own view of the others; how the others regard Gaia is left as their
        // constructor made it.
        if (slot == 0)
            std::fill(std::begin(players_[0]->Relations), std::end(players_[0]->Relations), GPlayer::neutral);
    }
}

// Runs after the start script, so these values replace globals of the same names that the script
// may have set.
void GScenario::SetScriptGlobals(LuaState* L)
{
    SetGlobal(L, "LocalPlayerIndex", [](LuaState* L) { L->PushNumber(1.0f); });
    SetGlobal(L, "Objects", [](LuaState* L) { L->PushNewTable(); });
    SetGlobal(L, "Saved", [](LuaState* L) { L->PushNewTable(); });
}

// Users go before what they point at: the step is finished first, then sounds, triggers and
// selections are dropped, then the objects, then the maps. The template registry is reset once no
// object or map of the scenario is left in its lists.
GScenario::~GScenario()
{
    FinishStep();
    render_resources().TextureManager.Release(minimap_texture_);
    minimap_texture_ = nullptr;
    // Each entry still queued holds one reference: QueueSoundEffect acquired it, while QueueVoice
    // took over the caller's.
    for (const GQueuedSound& sound : queued_sounds_)
        sound.effect->Release();
    for (const GQueuedSound& sound : voice_queue_)
        sound.effect->Release();
    queued_sounds_.clear();
    voice_queue_.clear();
    if (current_voice_)
        current_voice_->Release();
    current_voice_ = nullptr;
    if (LuaState* L = host_.MainState())
        SetGlobal(L, "Objects", [](LuaState* L) { L->PushNil(); });
    if (host_.Settings().EnableTriggerScript)
        triggers_.Clear();
    // Selections and groups hold plain pointers to units and battalions, so they are emptied
    // before map_objects_ lets the objects go.
    for (const auto& player : players_) {
        player->ClearSelection();
        for (GPlayerSelection& group : player->Groups)
            group.Clear();
    }
    map_objects_.Clear();
    RemoveMaps();
    if (GTemplateRegistry* registry = host_.Registry())
        registry->ResetScenarioState();
    // The rest goes in reverse order of the fields.
}

void GScenario::RemoveMaps()
{
    // Both are plain pointers that own nothing, so they are cleared before maps_ drops the maps
    // behind them.
    current_map_ = nullptr;
    current_scene_object_ = nullptr;
    maps_.clear();
}

// A slot out of range changes nothing. local_player_ is a plain pointer into players_, so
// CreatePlayers must have run.
void GScenario::SetLocalPlayer(int32_t slot)
{
    if (slot < 0 || slot >= player_slots)
        return;
    local_index_ = slot;
    local_player_ = players_[slot].get();
}

// Nothing is released or acquired here: the caller gets the old texture back with its reference,
// and the destructor releases the one held last.
GTexture* GScenario::ReplaceMinimapTexture(GTexture* texture)
{
    GTexture* old = minimap_texture_;
    minimap_texture_ = texture;
    return old;
}

void GScenario::SetSignalAddressee(const std::string& name)
{
    // A new record each time, so nothing else stored in the previous one carries over to the new
    // name.
    signal_addressee_ = std::make_unique<signal_addressee_record>();
    signal_addressee_->name = name;
}

void GScenario::QueueVoice(GSoundEffect* effect, float x, float y, float z)
{
    // No reference is acquired, yet the destructor releases one for each voice left in the queue,
    // so the caller hands over a reference it already holds.
    if (effect)
        voice_queue_.push_back({effect, x, y, z});
}

// The mutex is a static of GScenarioMusic, so it is shared by all scenarios. UpdateMusic,
// SilenceMusic and MuteMusic each hold it for their whole call.
void GScenario::UpdateMusic(float seconds)
{
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    music_.Update(seconds);
}

void GScenario::SilenceMusic()
{
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    music_.Silence();
}

void GScenario::MuteMusic(bool muted)
{
    std::lock_guard<std::mutex> lock(GScenarioMusic::Mutex());
    // All channels are queued under one hold of the lock, so an update cannot run with some
    // channels muted and others not yet told.
    for (int channel = 0; channel < GScenarioMusic::channel_count; ++channel)
        music_.QueueCommand(channel, muted ? GScenarioMusic::mute : GScenarioMusic::restore);
}

// The index is the count before the push, so it equals the map's place in maps_. The return value
// is the new map, but current_map_ goes to the first: adding a second map returns map 1 and leaves
// map 0 current. The size budget is not checked here; CheckNewMap does that.
GAIMap* GScenario::NewMap(const std::string& name, int32_t width, int32_t height)
{
    const int32_t index = static_cast<int32_t>(maps_.size());
    maps_.push_back(std::make_shared<GAIMap>(*this, index, name, width, height));
    current_map_ = maps_.front().get();
    return maps_.back().get();
}

// maps and cells count what is already held, without the new map. Reaching max_map_cells exactly
// is allowed; one cell more throws.
void GScenario::CheckMapBudget(size_t maps, int64_t cells, int32_t width, int32_t height)
{
    if (maps >= static_cast<size_t>(max_maps))
        throw GMapSizeException() << "Map " << maps + 1 << " refused: a scenario holds at most " << max_maps << " maps";
    // Widened before multiplying, as 70000 x 70000 is 4,900,000,000 and would overflow 32 bits.
    const int64_t total = cells + int64_t{width} * height;
    if (total > max_map_cells)
        throw GMapSizeException() << "Map size " << width << " x " << height << " refused: the scenario's maps would hold "
                                  << total << " cells, more than " << max_map_cells;
}

// Adds up the cells of the maps held now and throws GMapSizeException if the new one does not fit;
// nothing is changed, so it can be called before any work is done.
void GScenario::CheckNewMap(int32_t width, int32_t height) const
{
    int64_t cells = 0;
    for (const auto& map : maps_)
        cells += int64_t{map->Width} * map->Height;
    CheckMapBudget(maps_.size(), cells, width, height);
}

// The index comes from the caller and is not compared with the place in maps_. Unlike NewMap, this
// leaves current_map_ alone.
GAIMap* GScenario::ReadMap(int32_t index, stx::abstract_reader& reader)
{
    maps_.push_back(std::make_shared<GAIMap>(*this, index, reader));
    return maps_.back().get();
}

void GScenario::SetMapGlobals()
{
    LuaState* L = host_.MainState();
    if (!L)
        return;
    SetHandleGlobal(L, "MapList", "MapList", Serial());
    // Script names count from 1 and maps_ from 0. A missing map gives serial 0 and so nil: with
    // one map, Map1 is a handle and Map2 is nil.
    SetHandleGlobal(L, "Map1", "Map", maps_.size() > 0 ? maps_[0]->Serial() : 0);
    SetHandleGlobal(L, "Map2", "Map", maps_.size() > 1 ? maps_[1]->Serial() : 0);
}

// Null is allowed: it clears the scene as well and sets CurMap to nil, so engine and scripts agree
// on the current map.
void GScenario::SetCurrentMap(GAIMap* map)
{
    current_map_ = map;
    // A map has two scene buffers, and the low bit of current_scene_ picks one: 2 gives buffer 0,
    // 3 gives buffer 1.
    current_scene_object_ = map ? map->scenes[current_scene_ & 1] : nullptr;
    if (LuaState* L = host_.MainState())
        SetHandleGlobal(L, "CurMap", "Map", map ? map->Serial() : 0);
}

// The log line and the result carry the same ID, as the increment comes last: with next_object_id_
// at 41 it logs 41, returns 41 and leaves 42.
uint32_t GScenario::NewMapObjectID(const std::string& name)
{
    if (creation_log_)
        *creation_log_ << next_object_id_ << ' ' << name << std::endl;
    return next_object_id_++;
}

// The owner drops the entry from its selection and its groups; any other
// player only loses it as its focused entry.
void GScenario::RemoveFromSelections(const GPlayerSelectionEntry& entry, int owner)
{
    for (const auto& player : players_) {
        if (player->Index == owner) {
            if (player->Selection.Remove(entry))
                player->SelectionChanged = true;
            for (GPlayerSelection& group : player->Groups)
                if (group.Remove(entry)) {
                    player->GroupsChanged = true;
                    // Regrouped only when the group lost the entry, as its arrangement by template
                    // is then out of date.
                    group.GroupByTemplate();
                }
        } else if (player->Focused == entry) {
            player->Focused = {};
            player->SelectionChanged = true;
        }
    }
}

// An entry names either a unit or a battalion, with the other pointer null. The owner is read from
// the object, so this must run while it still exists and before its Player changes.
void GScenario::RemoveUnitFromSelections(GUnitBI* unit) { RemoveFromSelections({unit, nullptr}, unit->Player); }

void GScenario::RemoveBattalionFromSelections(GBattalion* battalion)
{
    RemoveFromSelections({nullptr, battalion}, battalion->Player);
}

// The cast gives null for an object of another kind as well as for a null from the table, so
// callers have one case to test.
GUnitBI* GScenario::FindUnitBIByID(uint32_t id) const
{
    return dynamic_cast<GUnitBI*>(map_objects_.Find(id));
}

// A player without living creatures has no key at all, rather than a count of 0. Three living
// creatures of player 2 and none of player 5 give just {2: 3}.
std::map<int, uint32_t> GScenario::AliveCreatures() const
{
    std::map<int, uint32_t> alive;
    for (const auto& [id, object] : map_objects_)
        if (const GUnitCreature* creature = object ? object->AsCreature() : nullptr)
            if (creature->IsAlive())
                ++alive[creature->GetPlayer()];
    return alive;
}

// The queue takes its own reference, so the caller may release the effect straight after. Null is
// ignored.
void GScenario::QueueSoundEffect(GSoundEffect* effect, float x, float y, float z)
{
    if (!effect)
        return;
    audio_system().registry.Acquire(effect);
    queued_sounds_.push_back({effect, x, y, z});
}

// The pointers lead into the players' own Color arrays, so they show later colour changes and must
// not outlive the players. The position in the result is the slot.
std::vector<const float*> GScenario::PlayerColors() const
{
    std::vector<const float*> colours(player_slots, nullptr);
    for (int player = 0; player < player_slots; ++player)
        if (players_[player])
            colours[player] = players_[player]->Color;
    return colours;
}

GMapSettings GScenario::MapSettings() const
{
    return host_.Settings().map;
}

// A cinematic lifts the fog for the viewer without changing fog_of_war_, so the fog is back when
// it ends.
bool GScenario::FogHides(const GAIMap& map, float x, float y) const
{
    return fog_of_war_ && !cinematic_ && map.IsFogged(x, y);
}

GObjectDrawSettings GScenario::DrawSettings() const
{
    const GSimSettings settings = host_.Settings();
    GObjectDrawSettings draw;
    draw.fade_top = settings.FadeTop && !cinematic_;
    draw.FadeTopBegin = settings.FadeTopBegin;
    draw.FadeTopRate = settings.FadeTopRate;
    return draw;
}

// The top of the stack decides, and an empty stack means at once. After pushing false then true,
// creation events fire; one pop later they are held back again.
bool GScenario::CreationFiresNow() const
{
    const std::deque<uint8_t>& stack = host_.CreationEvents();
    return stack.empty() || stack.back() != 0;
}

void GScenario::PushCreationFlag(bool fire) { host_.CreationEvents().push_back(fire ? 1 : 0); }

// Takes off the flag of the matching PushCreationFlag. On an empty stack it does nothing, since
// pop_back there is undefined.
void GScenario::PopCreationFlag()
{
    std::deque<uint8_t>& stack = host_.CreationEvents();
    if (!stack.empty())
        stack.pop_back();
}

GPlayer* GScenario::Player(int slot) const
{
    return slot >= 0 && slot < player_slots ? players_[slot].get() : nullptr;
}

// The caller owns one reference and gives it back through ReleaseTexture.
GTexture* GScenario::AcquireTexture(const std::string& name)
{
    GTexture* texture = render_resources().TextureManager.FindOrCreate(name);
    render_resources().TextureManager.Acquire(texture);
    return texture;
}

void GScenario::ReleaseTexture(GTexture* texture) { render_resources().TextureManager.Release(texture); }

namespace {

bool TemplateTargetMasks(const GMapObjectBaseTemplate* t, uint32_t& include, uint32_t& exclude)
{
    // AsBI is not const, hence the cast; the template is only read. On false, include and exclude
    // are left as they were.
    const GUnitBITemplate* bi = t ? const_cast<GMapObjectBaseTemplate*>(t)->AsBI() : nullptr;
    if (!bi)
        return false;
    include = bi->TargetIncludeSubTypes;
    exclude = bi->TargetExcludeSubTypes;
    return true;
}

// What the scene's gathers and picks read of a template. The templates keep
// no class bit number or minimap dot size of their own yet: those stay at
// the scene's defaults (no task-pick bit, dots of size 0).
GFXTemplateTraits TemplateTraits(const GMapObjectBaseTemplate* t)
{
    GFXTemplateTraits traits;
    auto* base = const_cast<GMapObjectBaseTemplate*>(t);
    const GUnitObjectTemplate* unit = base ? base->AsUnit() : nullptr;
    if (!unit)
        return traits;
    traits.unit = true;
    traits.collisionWidth = unit->CollisionWidth;
    traits.collisionLength = unit->CollisionLength;
    traits.collisionOffset[0] = unit->CollisionOffset[0];
    traits.collisionOffset[1] = unit->CollisionOffset[1];
    traits.collisionQuickRadius = unit->CollisionRadius;
    // Start value for a plain unit, replaced by SelectionBaseRadius below if the template is also
    // a GUnitBITemplate. With a collision radius of 12 and a selection radius of 20, the first
    // kind keeps 12 and the second gets 20.
    traits.halfEggRadius = unit->CollisionRadius;
    if (const GUnitBITemplate* bi = base->AsBI()) {
        traits.bareInteractive = true;
        traits.halfEggPicking = bi->UseHalfEggPicking != 0;
        traits.targetingBaseRadius = bi->TargetingBaseRadius;
        traits.halfEggRadius = bi->SelectionBaseRadius;
        traits.selectionBaseRadius = bi->SelectionBaseRadius;
    }
    if (const GUnitCreatureTemplate* creature = base->AsCreature()) {
        traits.creature = true;
        traits.massSelectionPriority = static_cast<uint32_t>(creature->MassSelectionPriority);
    }
    traits.intersectHalfEgg = IntersectSegmentVolume;
    return traits;
}

// What the cursor object and the rally flags read of a unit template.
bool DescribeCursorTemplate(GTemplateRegistry* registry, const std::string& name, GFXCursorTemplate& out)
{
    GMapObjectBaseTemplate* found = registry ? registry->FindByName(name) : nullptr;
    const GUnitObjectTemplate* unit = found ? found->AsUnit() : nullptr;
    if (!unit)
        return false;
    // Cleared only once a unit template is found, so a failed lookup returns false with the
    // caller's description unchanged.
    out = GFXCursorTemplate();
    out.objectTemplate = found;
    out.name = found->Name;
    out.mesh = GResourceEntry(unit->Meshes, unit->DefaultMesh);
    out.baseTexture = GResourceEntry(unit->Textures, unit->DefaultTexture);
    out.maskTexture = GResourceEntry(unit->Textures, unit->DefaultPlayerMask);
    out.animation = GResourceEntry(unit->Animations, unit->DefaultAnimation);
    out.hasCollision = unit->HasCollision != 0;
    out.collisionOffset[0] = unit->CollisionOffset[0];
    out.collisionOffset[1] = unit->CollisionOffset[1];
    out.collisionQuickRadius = unit->CollisionRadius;
    out.collisionWidth = unit->CollisionWidth;
    out.collisionLength = unit->CollisionLength;
    out.collisionKind = unit->CollisionShape;
    out.collisionHeight = unit->CollisionHeight;
    out.castsShadow = unit->CastsShadow != 0;
    out.hasReflection = unit->HasReflection != 0;
    out.maxDrawDistance = unit->MaxDrawDistance;
    return true;
}

} // namespace

// The map makes its buffer 0 scene first, then buffer 1.
GFXMapScene* GScenario::NewScene(const GAIMap& map)
{
    GFXSceneShape shape;
    // The buffer number is read from the map: while scenes[0] is null this is buffer 0. The map
    // must therefore store the first scene there before it asks for the second.
    shape.buffer = map.scenes[0] ? 1 : 0;
    shape.map_index = map.Index;
    shape.cells_across = map.SectorsAcross;
    shape.cells_down = map.SectorsDown;
    // The scene gets the addresses of the map's heights, corner heights and water, not copies, so
    // these members must stay in place for as long as the scene uses them.
    shape.heights = &map.Heights;
    shape.corner_heights = &map.CornerHeights;
    shape.water = &map.Water;
    shape.fog_of_war = map.FogOfWar;
    shape.path_map = map.PathMap;
    shape.terrain_vertices = map.TerrainVertices;
    const GMapSettings settings = host_.Settings().map;
    shape.view = settings.View();
    shape.target_masks = TemplateTargetMasks;
    shape.template_traits = TemplateTraits;
    // The registry is asked for at each lookup, not when the scene is made. The function keeps
    // this scenario's pointer, so it must not be called after the scenario is gone.
    shape.cursor_templates = [this](const std::string& name, GFXCursorTemplate& out) {
        return DescribeCursorTemplate(host_.Registry(), name, out);
    };
    return scene_factory_ ? scene_factory_->NewScene(shape) : new GFXMapScene(shape);
}

// Writes the whole state anew from the scenario and the map. The state may hold an earlier step's
// values, so lists are cleared before filling and empty slots are reset.
void GScenario::FillSwapState(GAIMap& map, GFXMapState& state) const
{
    state.step_counter = step_counter_;
    state.paused = paused_ || waiting_for_turn_;
    state.fog_of_war_on = fog_of_war_;
    state.cinematic = cinematic_;
    state.local_player = local_player_ ? local_player_->Index : -1;
    for (int i = 0; i < gfx_players; ++i) {
        // The scene's player count may differ from the scenario's, so the index is checked before
        // ShareView and players_ are read. Without a local player nothing is shared.
        state.local_vision[i] = local_player_ && i < GPlayer::slot_count && local_player_->ShareView[i];
        GFXMapState::player& p = state.players[i];
        if (const GPlayer* player = i < player_slots ? players_[i].get() : nullptr) {
            std::copy(player->Color, player->Color + 3, p.Color);
            std::copy(player->MiniMapColor, player->MiniMapColor + 3, p.MiniMapColor);
            p.ShowOnMiniMap = player->ShowOnMiniMap;
        } else {
            p = GFXMapState::player();
        }
    }
    // Stops at the smaller of the two layer counts, so neither array is read or written past its
    // end.
    for (int i = 0; i < gfx_splatter_layers && i < GAIMap::layer_count; ++i) {
        state.splatter[i].Texture = map.SplatterPalette[i].Texture;
        state.splatter[i].Stretch = map.SplatterPalette[i].Stretch;
    }
    std::copy(map.Ambient, map.Ambient + 3, state.ambient);
    std::copy(map.SunColor, map.SunColor + 3, state.sun_color);
    state.sun_angle = map.SunAngle;
    state.sun_pitch = map.SunPitch;
    state.shadow_intensity = map.ShadowIntensity;
    state.max_shadow_distance = map.MaxShadowDistance;
    state.sky = map.Sky;
    state.hdr = {map.HDREnableToneMaping, map.HDRMinExposure,      map.HDRMiddleGray,
                 map.HDRBrightCorrection, map.HDRBloomScale,       map.HDRBrightPassThreshold};
    // View and track are passed as pointers into the map, unlike the lighting values above, so the
    // map must outlive the state's use of them.
    state.view = &map.View;
    state.track = &map.CameraTrack;
    state.max_far_plane = map.MaxFarPlane;
    // Without a local player the summary stands for an empty selection, and the loop below then
    // marks each player as an ally.
    const GSelectionTargetInfo summary =
        local_player_ ? local_player_->GetSelectionTargetInfo() : GSelectionTargetInfo{false, {}, 0, 0xFFFFFFFFu, false};
    state.selection.AnySelected = summary.Selected;
    for (int i = 0; i < gfx_players; ++i)
        state.selection.Ally[i] = local_player_ ? summary.Allied[i] : true;
    state.selection.LowestIncludeBit = summary.LowestIncludeBit;
    state.selection.IncludeSubTypes = summary.IncludeSubTypes;
    state.selection.ExcludeSubTypes = summary.ExcludeSubTypes;
    state.height_modifiers.clear();
    for (const auto& [id, h] : map.HeightModifiers)
        state.height_modifiers.push_back({id, h.Change, h.Duration});
    state.flares.clear();
    for (const auto& [name, f] : map.MinimapFlares) {
        GFXMinimapFlare flare;
        flare.X = f.X;
        flare.Y = f.Y;
        flare.Player = f.Player;
        std::copy(f.Values, f.Values + 4, flare.Values);
        flare.Texture = f.Texture;
        state.flares.push_back(flare);
    }
    state.revealers.clear();
    for (const GTimedMapRevealer& r : map.TimedMapRevealers)
        state.revealers.push_back({r.Player, r.X, r.Y, r.Radius, r.RemainingSteps});
    // Given again at each swap though NewScene passed them too, so a scene follows the map if
    // these members have been replaced since.
    state.fog_of_war = map.FogOfWar;
    state.path_map = map.PathMap;
    state.terrain_vertices = map.TerrainVertices;
}

// Mirrors the choice in NewScene: a scene made by the factory goes back to it, and one made with
// new is deleted here.
void GScenario::DeleteScene(GFXMapScene* scene)
{
    if (scene_factory_)
        scene_factory_->DeleteScene(scene);
    else
        delete scene;
}
