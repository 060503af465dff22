// Placeholder until the map-object base is built: the least of GMapObjectBase
// and GMapObjectBaseTemplate that the script binding core and the argument
// helpers use (identity, template, custom properties). The real map objects
// replace this header.
#pragma once

#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <cstdint>
#include <string>

// Template handles carry the template's serial.
class GMapObjectBaseTemplate : public LuaSerialNamed<GMapObjectBaseTemplate> {
public:
    virtual ~GMapObjectBaseTemplate() = default;

    std::string Name;
    // The script file that created the template.
    std::string ScriptFile;
    // Declaration of the custom properties every new object copies.
    CLuaObjectRef CustomProperties;
};

class GMapObjectBase {
public:
    virtual ~GMapObjectBase() = default;

    uint32_t Flags = 0;
    uint32_t ID = 0;
    GMapObjectBaseTemplate* Template = nullptr;
    CLuaObjectRef CustomProperties;
};
