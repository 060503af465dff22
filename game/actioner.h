// Actioners: the command buttons of an interactive template. Each one owns
// its sub-menu; every actioner of one template, at any depth, draws its bit
// number from the template's one counter, so the bits of the objects' shown,
// greyed and reded masks never collide.
//
// Built by the object scripts while the templates load (main thread); read
// by the step and the interface afterwards.
#pragma once

#include "command/script_value.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GActionerTemplate;
class GMapObjectBase;
class GTexture;
class GUnitBI;
class LuaState;
struct LuaValue;

// Numbers, booleans and texts as such; every other kind as nil.
void PushPlainScriptValue(LuaState* L, const GScriptValue& value);

// Pushes a texture as the interface's handle (nil for none).
using GTexturePusher = void (*)(LuaState* L, GTexture* texture);

// One actioner merged over the objects that show it.
struct GActionerEntry {
    std::shared_ptr<GActionerTemplate> Template;
    // Textures in the order first seen, with how many objects showed each.
    std::vector<std::pair<GTexture*, int>> IconCounts;
    bool RededOut = true;
    bool GreyedOut = true;
    int OffCount = 0;
    int OnCount = 0;
    std::map<std::string, GActionerEntry> SubEntries;
    // Per-object entries of buildings only.
    GTexture* GestationIcon = nullptr;
    int GestationCount = 0;
    float PercentComplete = 0.0f;
    bool Active = false;

    bool operator==(const GActionerEntry&) const = default;
    // The most shown icon (the first seen on ties); none when empty.
    GTexture* Icon() const;
    // Pushes the selection info table of this entry.
    void PushSelectionInfo(LuaState* L, const std::string& name, GTexturePusher push_texture) const;
    // Pushes the info table of this entry for one object: icons by texture
    // name, the sub-menu by name, and the building's queue under "Gestation".
    void PushObjectInfo(LuaState* L, const std::string& name) const;
};

using GActionerEntries = std::map<std::string, GActionerEntry>;

// Pushes {selection info 1, 2, ... in name order, Count = n} for the entries.
void PushSelectionInfoList(LuaState* L, const GActionerEntries& entries, GTexturePusher push_texture);
// Pushes {name = object info, ..., Count = n} for the entries.
void PushObjectInfoTable(LuaState* L, const GActionerEntries& entries);

// "Actioner" handles carry the serial, so a handle kept past its template finds nothing.
class GActionerTemplate : public LuaSerialNamed<GActionerTemplate>,
                          public std::enable_shared_from_this<GActionerTemplate> {
public:
    // Takes the next index of owner_counter (which may be null in tests: index 0).
    GActionerTemplate(const std::string& name, int32_t* owner_counter);

    // A texture name sets the icon texture, a function the icon function; anything else clears both.
    void SetIcon(LuaState* L, const LuaValue& value);
    // The texture, else the icon function's result for the object; a failing function is dropped.
    GTexture* GetIcon(LuaState* L, GMapObjectBase* object);
    // False without an on check; a failing one is dropped and reads false.
    bool CheckIsOn(LuaState* L, GMapObjectBase* object);

    // Name lookups: this actioner first, then the sub-menu depth first.
    CLuaObjectRef FindFunction(const std::string& name) const;
    GTexture* GetIconByName(LuaState* L, const std::string& name, GMapObjectBase* object);
    int32_t GetIndexByName(const std::string& name) const;
    // This actioner's bit in each mask whose default is set, then the sub-menu's.
    void CollectDefaultMasks(uint32_t& shown, uint32_t& greyed, uint32_t& reded) const;
    // A new sub-actioner with the next index of the owner's counter.
    std::shared_ptr<GActionerTemplate> AddSubActioner(const std::string& name);
    // Merges this actioner and its sub-menu for the object into entries; an
    // actioner the object does not show contributes nothing.
    void CollectForObject(LuaState* L, GActionerEntries& entries, GUnitBI* object, GTexture* default_texture);
    uint32_t Bit() const { return 1u << (static_cast<uint32_t>(Index) % 32u); }

    CLuaObjectRef IconFunction;
    int32_t* OwnerCounter = nullptr;
    GTexture* IconTexture = nullptr;
    int32_t Index = 0;
    std::string Name;
    uint32_t NameHash = 0;
    std::string Details;
    std::string ExtendedDetails;
    int32_t Type = 0;
    std::set<std::string> CursorTypes;
    std::map<std::string, GScriptValue> Stats;
    CLuaObjectRef OnCheck;
    CLuaObjectRef Function;
    uint32_t TargetExcludeSubTypes = 0xFFFFFFFFu;
    uint32_t TargetIncludeSubTypes = 0;
    uint8_t DefaultShown = 1;
    uint8_t DefaultGreyed = 0;
    uint8_t DefaultReded = 0;
    std::vector<std::shared_ptr<GActionerTemplate>> SubActioners;

private:
    const GActionerTemplate* FindByName(const std::string& name) const;
    GActionerTemplate* FindByName(const std::string& name);
};
