// The pieces the save lines of objects, maps and battalions are made of,
// each written one way: an ID as its four bytes, low first, and the key of a
// model's current resource. Numbers and strings are the script's save forms
// (script/bind_value_text.h).
#pragma once

#include "game/object_template.h"

#include <cstdint>
#include <ostream>

// "b0,b1,b2,b3": the bytes of the ID, low first, as the loaders read them back.
void WriteSaveID(std::ostream& out, uint32_t id);

// "prefix.name=key" when the template holds more than one resource of the
// kind and the current one first sits under another key than the default.
template <class R>
void WriteResourceKey(std::ostream& out, const char* prefix, const char* name, const GResourceMap<R>& resources,
                      const R* current, int32_t default_key)
{
    if (resources.size() < 2)
        return;
    for (const auto& [key, resource] : resources)
        if (resource == current) {
            if (key != default_key)
                out << prefix << '.' << name << '=' << key << '\n';
            return;
        }
}
