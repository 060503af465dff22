// The base of every counted render resource (textures, meshes, animations).
// A resource is created empty by its manager, loaded from its file on first
// use and unloaded again when nobody uses it; the object itself lives until
// the manager is cleared, so pointers to it stay valid.
//
// A resource's id is its serial: given by the manager at creation, counting
// from 1 and never reused. Tables keyed by resources order and hash them by
// it (GResourceSerialLess, GResourceSerialHash), never by address, so that
// they are walked in the same order on every run and every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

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

// Resources by serial. Serials count per manager, so a table keyed this way
// holds resources of one manager; null comes first. The kind is checked where
// the table compares, so a header may declare a table of a kind it only names.
template <class R>
int32_t resource_serial(const R* resource)
{
    static_assert(std::is_base_of_v<CResourceManaged, R> && !std::is_same_v<std::remove_cv_t<R>, CResourceManaged>,
                  "a table keyed by resources holds one kind: serials count per manager");
    return resource ? resource->id : 0;
}

template <class R>
struct GResourceSerialLess {
    bool operator()(const R* a, const R* b) const { return resource_serial(a) < resource_serial(b); }
};

template <class R>
struct GResourceSerialHash {
    size_t operator()(const R* r) const { return std::hash<int32_t>{}(resource_serial(r)); }
};
