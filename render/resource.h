// The base of every counted render resource (textures, meshes, animations).
// A resource is created empty by its manager, loaded from its file on first
// use and unloaded again when nobody uses it; the object itself lives until
// the manager is cleared, so pointers to it stay valid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/stream.h"

class CResourceManaged {
public:
    CResourceManaged() = default;
    CResourceManaged(const CResourceManaged&) = delete;
    CResourceManaged& operator=(const CResourceManaged&) = delete;
    virtual ~CResourceManaged() = default;

    // Reads the resource from its opened file; true when it now holds data.
    virtual bool load(const std::shared_ptr<stx::abstract_reader>& stream) = 0;
    virtual bool is_loaded() const = 0;
    // Back to the empty state; id, uses, name and time stamp are kept.
    virtual void unload() = 0;

    int32_t id = 0;
    uint32_t uses = 0;
    std::string name;       // lower-cased, without extension
    uint64_t time_stamp = 0; // of the file at the last load attempt
};
