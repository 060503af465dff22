// Bare-interactive units: unit objects that belong to a player and can be
// selected, damaged, killed, garrisoned and gathered from, with command
// buttons (actioners). Buildings and creatures build on them.
//
// Step thread while a step runs, main thread between steps; no locks. A unit
// is registered with its owner from construction to OnDestruction (and moves
// with SetPlayer). A creature is in at most one garrison; while there it is
// out of its sector list and carries the Garrisoned flag.
#pragma once

#include "game/actioner.h"
#include "game/unit_object.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GBattalion;
struct GStanceFunctions;
class GPlayer;
struct GMapObjectList;
class GTexture;
class GUnitCreature;

inline constexpr int damage_type_count = 7;
inline constexpr int attack_type_count = 4;
// Damage indices; the script names map to these.
enum GDamageType { Slashing, Crushing, Piercing, Fire, Cold, Electrical, MagicEnergy };

// A per-player property override of a template: its function runs for each new object of that player.
struct GTemplatePlayerOverride {
    std::string Property;
    CLuaObjectRef ScriptValue;
    CLuaObjectRef Value;
};

class GUnitBITemplate : public GUnitObjectTemplate {
public:
    static constexpr int resource_count = 16;
    static constexpr int player_count = 30;

    explicit GUnitBITemplate(const std::string& name);
    ~GUnitBITemplate() override;

    bool IsBI() const override { return true; }
    GUnitBITemplate* AsBI() override { return this; }
    const GUnitBITemplate* AsBI() const override { return this; }
    uint32_t GetClassMask() const override { return MAPCLASS_BI; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;
    void ResetScenarioState() override;
    // The function of the actioner button name: the template's own actioners;
    // creatures also answer to the built-in stance names with stances.
    virtual CLuaObjectRef FindActioner(const std::string& name, const GStanceFunctions& stances) const;
    virtual GTexture* GetActionerIcon(LuaState* L, const std::string& name, GMapObjectBase* object);

    // The index of the actioner of that name at any depth, -1 for none.
    int32_t GetActionerIndex(const std::string& name) const;
    std::shared_ptr<GActionerTemplate> AddActioner(const std::string& name);
    // The player's modifier functions, in order, on a new object; a failing one loses its function.
    void ApplyPlayerModifiers(LuaState* L, int32_t player, GMapObjectBase* object);
    // The icon, sets its texture use (one per live object).
    void SetIcon(GTexture* texture);
    // 0 for a player slot ForceGaia overrides, else the slot.
    int32_t OwnerOf(int32_t player) const { return ForceGaia ? 0 : player; }

    GTexture* Icon = nullptr; // one use held by the template
    std::string ShortName;
    float View = 1.0f;
    float ViewHeightBonus = 0.0f;
    float FogofWarView = -1.0f;
    int32_t HitPointCap = 1;
    int32_t DefenceRating = 1;
    uint8_t DamageAbsorbtion[damage_type_count] = {};
    uint8_t DamageResistance[damage_type_count] = {};
    uint8_t DefenceBonus[attack_type_count] = {};
    bool ResourceDropOff[resource_count] = {};
    uint8_t Killable = 1;
    int32_t GatheringType = 0;
    int32_t ResourceType = 0;
    float ResourceAmount = 0.0f;
    float ResourceDecayRate = 0.0f;
    uint8_t UseHalfEggPicking = 0, VisibleOnlyByOwner = 0, HasSingularInterface = 0;
    int32_t ActionerCounter = 0;
    std::vector<std::shared_ptr<GActionerTemplate>> Actioners;
    int32_t PlayerCounts[player_count] = {};
    int32_t PopValue = 0;
    int32_t PopCapValue = 0;
    int32_t GarrisonCap = 5;
    int32_t GarrisonManualCap = 60;
    uint32_t TargetExcludeSubTypes = 0xFFFFFFFFu;
    uint32_t TargetIncludeSubTypes = 0;
    uint32_t AutoTargetExcludeSubTypes = 0xFFFFFFFFu;
    CLuaObjectRef BuildStatTable, ClickOnUnit, ClickOnLocation, OnStruck, OnDeath, OnEndDying, OnDecaying, OnSpeak,
        Unnamed, OnOneHP;
    float SelectionBaseRadius = 16.0f;
    float TargetingBaseRadius = 16.0f;
    float PortraitAnimationSpeed = 1.0f;
    std::vector<GTemplatePlayerOverride> PlayerModifiers[player_count];
};

class GUnitBI : public GUnitObject {
public:
    // An object outside any scenario (kinds under test): no template, no owner.
    GUnitBI() = default;
    GUnitBI(GAIMap* map, GUnitBITemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
            const float forward[3], const float up[3], int32_t player);
    ~GUnitBI() override;

    bool IsBI() const override { return true; }
    GUnitBI* AsBI() override { return this; }
    const GUnitBI* AsBI() const override { return this; }
    void LinkToSector(GAIMapSector* sector) override;
    void UnlinkFromSector(GAIMapSector* sector) override;
    void MarkSectorChanged(GAIMapSector* sector) override;
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    void SetPlayer(int32_t player) override;
    int32_t GetPlayer() const override { return Player; }
    bool IsAlive() const override { return HitPoints > 0; }
    void DumpState(std::ostream& out) override;
    int PushScriptValue(LuaState* L) override;
    void WriteSaveText(std::ostream& out, bool state) const override;
    void OnDestruction() override;
    void OnCreation(LuaState* L, bool fire) override;
    uint64_t GetBlockingMask() const override;
    virtual bool ClickOnUnit(LuaState* L, GMapObjectBase* target, bool flag);
    virtual bool IsAttackingTarget() const { return false; }
    // The unit's action is an attack on that object.
    virtual bool IsAttackingTarget(const GMapObjectBase* object) const { return false; }
    virtual void GetVelocity(float out[3]) const { out[0] = out[1] = out[2] = 0.0f; }
    // What a strike or projectile hit tells the struck unit; units do nothing.
    virtual void OnAttacked(GUnitCreature* attacker, bool hit, int32_t kind) {}
    virtual GBattalion* GetBattalion() const { return nullptr; }
    // The list of the owner's group in a sector that this kind links into.
    virtual GMapObjectList& SectorList(GAIMapSector& sector) const;

    GUnitBITemplate* BITemplate() const { return Template ? Template->AsBI() : nullptr; }
    GPlayer* Owner() const;
    // The scenario's local player slot; -1 outside a scenario.
    int32_t LocalPlayer() const;
    void DoWeaponDamage(const int32_t damage[damage_type_count]);
    void Kill();
    // The script setter of HitPoints: 0 or less kills, exactly 1 fires "OnOneHP".
    void SetHitPoints(int32_t value);
    void OnStruck(GUnitCreature* attacker);
    // Calls the template's OnSpeak handler with the kind unless garrisoned.
    virtual void OnSpeak(int kind);
    // Merges this object's actioners into a selection's entries.
    virtual void CollectActioners(LuaState* L, GActionerEntries& entries, GTexture* default_texture);
    // Calls handler with the object and the script stack values first..last.
    void ActionerPressed(LuaState* L, const std::string& name, CLuaObjectRef& handler, int first, int last);
    // Fills the stat map from the template's BuildStatTable; table is a stack index or 0 for a new table.
    void GetStatTable(LuaState* L, int table, int32_t number);
    virtual bool CanTarget(const GUnitBI* other) const;
    float GetSightRange() const;
    void RefreshActionersIfSelected();
    // Takes the creature in (out of its sector list, flag Garrisoned, its twin of the buffer hidden); false when full.
    virtual bool AddGarrisonUnit(GUnitCreature* creature, int buffer);
    // Whether a creature routed through a portal this unit owns finds room:
    // argument 0 counts the called slots too against GarrisonCap, any other
    // the garrison alone against GarrisonManualCap; false without a template.
    bool HasPortalRoom(int32_t argument) const;
    // Hides its twin of the buffer and its children's (a creature entering or inside a garrison).
    void HideTwinOfBuffer(int buffer) { HideTwin(buffer); }
    // Whether the object is drawn this step by the hiding and fog rules.
    bool IsDrawnThisStep() const;
    // The sight radius its render twin carries into the fog of war: the
    // template's fog view for the local player's units and those the local
    // player shares view with, else 0.
    virtual float TwinSightRadius() const;
    // The twin's owner, mask, sight radius and marks, its render cell and the children.
    void FinishTwin(GFXModeledObject& twin, int buffer);

    // A stat entry: kind 1 number, 2 boolean, 3 string.
    struct GStat {
        int32_t Kind = 0;
        float Number = 0.0f;
        bool Boolean = false;
        std::string Text;
        bool operator==(const GStat&) const = default;
    };

    uint32_t ShownActioners = 0;
    uint32_t GreyedActioners = 0;
    uint32_t RededActioners = 0;
    GTexture* CurPlayerMask = nullptr;
    float View = 0.0f;
    float ViewHeightBonus = 0.0f;
    int32_t Player = 0;
    int32_t HitPoints = 0;
    int32_t HitPointCap = 0;
    int32_t DefenceRating = 0;
    int32_t GatheringType = 0;
    int32_t ResourceType = 0;
    float ResourceAmount = 0.0f;
    uint8_t DamageAbsorbtion[damage_type_count] = {};
    uint8_t DamageResistance[damage_type_count] = {};
    uint8_t DefenceBonus[attack_type_count] = {};
    // Stays empty; its size counts towards GarrisonCap in the portal-crossing room test.
    std::map<uint32_t, uint32_t> GarrisonCalledSlots;
    std::deque<GUnitCreature*> GarrisonList;
    int32_t TargetedCount = 0;
    uint8_t Seen = 0;
    // The death-pose wait count scripts set on the unit (at least 1).
    int32_t DeathPoseWaitCount = 1;
    std::map<std::string, GStat> Stats;

protected:
    // The masked twin with the owner, the sight radius and the selection marks
    // while IsDrawnThisStep; hidden otherwise.
    void UpdateTwin(int buffer) override;
    // Registration with the owner, once the object is of its final kind.
    void RegisterWithOwner();
    // HeartBeat without the hash: the event, decay, production, animation, garrison and drawing.
    void StepUnit(int buffer, const bool turn_flags[3]);
    // What a kind makes between the decay and the animation (buildings: gestation).
    virtual void StepProduction(LuaState* L) {}
    // The state hash of the step; extra is mixed in last when the thorough check is on.
    uint32_t MixState(uint32_t h, const uint32_t* extra);
    void GarrisonStep(int buffer);

private:
    void ReleaseGarrison();
};

// The sight radius rule: max(0, view + (height above the terrain) x view x bonus / 132).
float SightRadius(float view, float view_height_bonus, float height_above_terrain);
// One damage type's loss: ((100 - r) x (d - a)) / 100 truncated, 0 when d <= a.
int64_t DamageLoss(int32_t damage, uint8_t absorption, uint8_t resistance);
