// The command buttons of interactive objects: the actioner record a template
// defines by script, the merged view of one actioner over several selected
// objects (an entry), and the interface tables built from entries.
//
// Threads: main thread (templates load there; the interface merges between
// steps); no lock.
#pragma once

#include "bindings/script_value.h"
#include "script/object_ref.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GActionerTemplate;
class GTexture;
class GUnitBI;
class LuaState;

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
};

using GActionerEntries = std::map<std::string, GActionerEntry>;

class GActionerTemplate : public std::enable_shared_from_this<GActionerTemplate> {
public:
    // Takes the next index of the owning template's counter.
    GActionerTemplate(std::string name, int32_t* owner_counter);

    // The icon for the object: the texture, else what "GetIconFunc" returns
    // (a failing function is dropped); none otherwise.
    GTexture* GetIcon(LuaState* L, GUnitBI* object);
    // What "CheckIsOn" says for the object; false without one, and for good
    // once it failed.
    bool CheckIsOn(LuaState* L, GUnitBI* object);
    // Depth-first over this actioner and its sub-actioners.
    CLuaObjectRef FindFunction(const std::string& name) const;
    int32_t GetIndexByName(const std::string& name) const;
    GTexture* GetIconByName(LuaState* L, const std::string& name, GUnitBI* object);
    void CollectDefaultMasks(uint32_t& shown, uint32_t& greyed, uint32_t& reded) const;
    // Merges this actioner and its sub-menu for the object into entries; an
    // actioner the object does not show contributes nothing.
    void CollectForObject(LuaState* L, GActionerEntries& entries, GUnitBI* object, GTexture* default_texture);
    uint32_t Bit() const { return 1u << (static_cast<uint32_t>(Index) % 32u); }
    // The interface's texture handle at that stack index as a texture, or
    // none; without it icon functions give none.
    static GTexture* (*TextureOfResult)(LuaState* L, int index);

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
    bool DefaultShown = true;
    bool DefaultGreyed = false;
    bool DefaultReded = false;
    std::vector<std::shared_ptr<GActionerTemplate>> SubActioners;
};
