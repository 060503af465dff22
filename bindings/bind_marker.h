// The marker family: marker templates and markers. Markers read their
// template's names through their handle; View and Player exist at both scopes.
#pragma once

#include "script/bind_family.h"
#include "bindings/bind_map_object.h"
#include "game/marker_object.h"

struct MarkerFamily {
    using Base = MapObjectFamily;
    using Template = GMarkerObjectTemplate;
    using Object = GMarkerObject;
    static constexpr const char* TemplateTypeName = "MarkerObjectTemplate";
    static constexpr const char* ObjectTypeName = "MarkerObject";
    static constexpr const char* Kind = "Marker";
    static Object* FindObject(uint32_t id);
    static Template* FindTemplate(uint32_t serial);
    static Template* TemplateOf(Object* marker) { return marker->MarkerTemplate(); }
    static const CLuaObjectRef* CustomPropertiesOf(Object* marker) { return &marker->CustomProperties; }
};

// A "Mesh" or "Animation" handle on the resource, or nil for none.
int LuaPushMesh(LuaState* L, GMesh* mesh);
int LuaPushAnimation(LuaState* L, GAnimation* animation);

void LuaSetUp_Marker(LuaState* L);
