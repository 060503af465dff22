/*
 * Holds the computed bounds of models in one shared object, static ones by mesh name and animated
 * ones by mesh and then animation name, and carries them from run to run in a binary file. Read
 * fills the maps and records the file name that Write later uses, so it has to come first. The Set
 * methods replace entries and mark the cache dirty, which Write needs before it saves. The Find
 * methods copy a record out, or log the missing name and return false. None of these methods takes
 * the two mutexes offered here; locking is left to the callers.
 */
#include "render/bounds_cache.h"

#include <ostream>

#include "platform/file.h"
#include "render/file_reader.h"
#include "util/file.h"
#include "util/log.h"
#include "util/trace.h"

GraphicsBoundsCache& GraphicsBoundsCache::instance()
{
    static GraphicsBoundsCache cache;
    return cache;
}

std::mutex& static_bounds_lock()
{
    // A function-local static is built on the first call, and C++11 makes that first call
    // thread-safe, so the mutex is usable even during the start-up of other globals.
    static std::mutex lock;
    return lock;
}

std::mutex& animated_bounds_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

void log_missing_model(const std::string& mesh)
{
    program_log() << "Could not find model \"" << mesh << "\" by name" << std::endl;
}

void read_entry(checked_reader& in, GraphicsBounds& entry)
{
    // Copies the 64 bytes straight into the struct, so its memory layout is the file format. A
    // change to GraphicsBounds needs a new magic, or old files would be read into the wrong
    // fields.
    in.bytes(&entry, sizeof entry);
}

void write_u32(stx::abstract_writer& out, uint32_t v)
{
    out.write(&v, sizeof v);
}

void write_name(stx::abstract_writer& out, const std::string& name)
{
    write_u32(out, static_cast<uint32_t>(name.size()));
    out.write(name);
}

} // namespace

bool GraphicsBoundsCache::FindStatic(const std::string& mesh, GBoundsRecord& out)
{
    GraphicsBoundsCache& c = instance();
    auto found = c.statics.find(mesh);
    if (found == c.statics.end()) {
        log_missing_model(mesh);
        return false;
    }
    out = found->second.body;
    return true;
}

bool GraphicsBoundsCache::FindAnimated(const std::string& mesh, const std::string& animation,
                                       GBoundsRecord& out)
{
    GraphicsBoundsCache& c = instance();
    auto model = c.animated.find(mesh);
    if (model == c.animated.end()) {
        log_missing_model(mesh);
        return false;
    }
    // The two lookups stay apart so that the log can tell an unknown model from a known model that
    // lacks this animation.
    auto found = model->second.find(animation);
    if (found == model->second.end()) {
        program_log() << "Could not find animation \"" << animation << "\" with model \"" << mesh
                      << "\" by name" << std::endl;
        return false;
    }
    out = found->second.body;
    return true;
}

void GraphicsBoundsCache::SetStatic(const std::string& mesh, uint64_t mesh_time_stamp,
                                    const GBoundsRecord& body)
{
    GraphicsBoundsCache& c = instance();
    c.statics[mesh] = GraphicsBounds{mesh_time_stamp, 0, body};
    c.dirty = true;
}

void GraphicsBoundsCache::SetAnimated(const std::string& mesh, uint64_t mesh_time_stamp,
                                      const std::string& animation, uint64_t animation_time_stamp,
                                      const GBoundsRecord& body)
{
    GraphicsBoundsCache& c = instance();
    c.animated[mesh][animation] = GraphicsBounds{mesh_time_stamp, animation_time_stamp, body};
    c.dirty = true;
}

void GraphicsBoundsCache::Read()
{
    stx::trace("render resources", "BoundsCache.Read");
    GraphicsBoundsCache& c = instance();
    c.file_name = file;
    std::shared_ptr<stx::file::reader> stream = stx::file::open_reader(c.file_name);
    if (!stream)
        return;
    checked_reader in(*stream);
    // A damaged cache only costs recomputing bounds: keep what was read and
    // let set-up go on.
    try {
        if (in.u32() != magic)
            return;
        const uint32_t n = in.u32();
        // An entry takes at least 68 bytes: 4 for the length of its name and 64 for the record.
        // Checking the count against that first keeps a corrupt n from driving the loop.
        in.require(n, 4 + sizeof(GraphicsBounds));
        for (uint32_t i = 0; i < n; ++i) {
            const std::string name = in.text();
            // The subscript creates the entry before its bytes arrive. If the read then runs past
            // the end, a zeroed entry is left behind, which the clearing in the handler removes.
            read_entry(in, c.statics[name]);
        }
        const uint32_t m = in.u32();
        // A model takes at least 8 bytes, the length of its name and its animation count, even
        // when it has no animations.
        in.require(m, 8);
        for (uint32_t i = 0; i < m; ++i) {
            auto& model = c.animated[in.text()];
            const uint32_t k = in.u32();
            in.require(k, 4 + sizeof(GraphicsBounds));
            for (uint32_t j = 0; j < k; ++j) {
                const std::string name = in.text();
                read_entry(in, model[name]);
            }
        }
    } catch (const stx::abstract_reader::past_end_exception&) {
        c.statics.clear();
        c.animated.clear();
        program_log() << "Bounds cache \"" << c.file_name << "\" is damaged and was ignored"
                      << std::endl;
    }
}

void GraphicsBoundsCache::Write()
{
    stx::trace("render resources", "BoundsCache.Write");
    GraphicsBoundsCache& c = instance();
    // Read does not set dirty, so a run that merely loads the cache leaves the file alone.
    if (!c.dirty || !platform::exists(".svn"))
        return;
    std::shared_ptr<stx::file::writer> out = stx::file::open_writer(c.file_name);
    if (!out) {
        program_log() << "Bounds cache \"" << c.file_name << "\" could not be written" << std::endl;
        return;
    }
    // The order of the fields from here on has to mirror Read: magic, static count and entries,
    // then model count and, per model, its name, animation count and entries.
    write_u32(*out, magic);
    write_u32(*out, static_cast<uint32_t>(c.statics.size()));
    for (const auto& [name, entry] : c.statics) {
        write_name(*out, name);
        out->write(&entry, sizeof entry);
    }
    write_u32(*out, static_cast<uint32_t>(c.animated.size()));
    for (const auto& [mesh, animations] : c.animated) {
        write_name(*out, mesh);
        write_u32(*out, static_cast<uint32_t>(animations.size()));
        for (const auto& [name, entry] : animations) {
            write_name(*out, name);
            out->write(&entry, sizeof entry);
        }
    }
}

void GraphicsBoundsCache::Reset()
{
    GraphicsBoundsCache& c = instance();
    c.statics.clear();
    c.animated.clear();
    // Changes not yet written are dropped with the maps, and Write does nothing until a Set method
    // marks the cache dirty again.
    c.dirty = false;
    c.file_name.clear();
}
