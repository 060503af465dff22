/*
 * Turns a packed effect container into live Direct3D objects, then hands out techniques and takes
 * texture bindings. Loading parses the container completely into plain entries before it asks the
 * device for anything; next it creates states, constant buffers and shaders, and last it resolves
 * the names in the passes to those objects. The order matters because passes point into the shader
 * tables, which must be filled first. Containers that are refused raise a critical exception with
 * the effect's name added. The texture setters later fill slots that loading only sized.
 */
#include "render/dxeffect.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "platform/shader_payload.h"
#include "render/dxdevice.h"
#include "util/exception.h"
#include "util/memfile.h"

namespace {

// Reads the container through a memory reader, refusing any count or length
// larger than what is left so that no size in the bytes drives an allocation.
class container_reader {
public:
    container_reader(const void* bytes, size_t size)
    {
        // The reader takes a 32-bit size, so a larger one is refused before the cast can cut it
        // down.
        if (size > 0x7FFFFFFF)
            throw stx::critical_exception() << "bad size";
        reader_ = stx::memfile::open_reader(bytes, static_cast<uint32_t>(size));
    }

    // Shrinks as the position advances, so the same count can pass early in the container and fail
    // near its end.
    size_t left() { return reader_->size() - static_cast<uint32_t>(reader_->tell()); }

    void read(void* out, size_t n)
    {
        // Checked before reading, so out stays unwritten when the container is too short.
        if (n > left())
            throw stx::critical_exception() << "truncated container";
        // Empty strings and vectors come through here with n = 0 and need no call.
        if (n)
            reader_->read(out, static_cast<uint32_t>(n));
    }
    uint64_t varint()
    {
        // The lowest bit of a byte says whether another follows; the upper seven are payload,
        // least significant group first. The bytes 0x05 0x02 give 2, then 1 << 7, together 130.
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            // Ten bytes, with shifts 0 to 63, are the limit. Another would shift past the width of
            // the value, which is undefined, and the check also ends a run of continuation bits.
            if (shift > 63)
                throw stx::critical_exception() << "bad varint";
            uint8_t byte = u8();
            value |= static_cast<uint64_t>(byte >> 1) << shift;
            if (!(byte & 1))
                return value;
        }
    }
    // A count of entries of at least min_bytes each.
    size_t count(size_t min_bytes)
    {
        // Dividing what is left avoids the overflow that n * min_bytes could have. With 20 bytes
        // left and entries of at least 9, the limit is 2, so a count of 3 raises.
        const uint64_t n = varint();
        if (n > left() / std::max<size_t>(min_bytes, 1))
            throw stx::critical_exception() << "truncated container";
        return static_cast<size_t>(n);
    }
    std::string string()
    {
        // The length is already bounded by the bytes left, so the string can't be larger than the
        // container.
        std::string s(count(1), '\0');
        read(s.data(), s.size());
        return s;
    }
    std::vector<unsigned char> bytes()
    {
        std::vector<unsigned char> b(count(1));
        read(b.data(), b.size());
        return b;
    }
    uint8_t u8()
    {
        uint8_t v;
        read(&v, 1);
        return v;
    }
    uint32_t u32()
    {
        uint8_t b[4];
        read(b, 4);
        // Little-endian whatever the host: 01 02 00 00 gives 513. The last byte is cast first
        // because shifting it as an int could reach the sign bit.
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    float f32()
    {
        const uint32_t bits = u32();
        float f;
        // Copies the bits without converting the number: 00 00 80 3F becomes 1.0.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    template <class Desc>
    std::map<std::string, Desc> states()
    {
        std::map<std::string, Desc> out;
        // An entry takes at least one byte for the name's length plus the whole description.
        const size_t n = count(1 + sizeof(Desc));
        for (size_t i = 0; i < n; ++i) {
            std::string name = string();
            Desc desc;
            // The description is stored as its memory image, so the container must match the
            // layout of the struct in this build.
            read(&desc, sizeof desc);
            // A repeated name replaces the earlier description.
            out[std::move(name)] = desc;
        }
        return out;
    }

private:
    std::shared_ptr<stx::memfile::reader> reader_;
};

// One row of a shader's binding table. Sampler rows carry no size, so theirs stays 0.
struct named_slot {
    std::string name;
    uint32_t slot = 0;
    uint32_t size = 0; // buffer bytes, or texture slot count
};

// A shader as parsed, before any Direct3D object exists for it.
struct shader_entry {
    std::vector<unsigned char> bytecode;
    std::vector<named_slot> constant_buffers, textures, samplers;
};

// Refers to states and shaders by name; load turns the names into objects once those exist.
struct pass_entry {
    std::string name, rasterizer, blend, depth_stencil, vs, gs, ps;
    uint32_t topology = 0, sample_mask = 0, stencil_ref = 0;
    float blend_factor[4] = {};
};

// order is signed, so a technique can be placed before those with 0.
struct technique_entry {
    int8_t order = 0;
    std::vector<pass_entry> passes;
};

// (name, slot[, size]) entries of a shader's table.
std::vector<named_slot> read_slots(container_reader& in, bool sized)
{
    // The least size of a row is one byte of name length plus 4 for the slot, and 4 more with a
    // size: 5 or 9.
    std::vector<named_slot> slots(in.count(sized ? 9 : 5));
    for (named_slot& s : slots) {
        s.name = in.string();
        s.slot = in.u32();
        if (sized)
            s.size = in.u32();
    }
    return slots;
}

std::map<std::string, shader_entry> read_shaders(container_reader& in)
{
    std::map<std::string, shader_entry> out;
    // Five is the size of an empty shader: one length byte each for the name, the bytecode and the
    // three tables.
    const size_t n = in.count(5);
    for (size_t i = 0; i < n; ++i) {
        std::string name = in.string();
        shader_entry e;
        e.bytecode = in.bytes();
        e.constant_buffers = read_slots(in, true);
        e.textures = read_slots(in, true);
        e.samplers = read_slots(in, false);
        out[std::move(name)] = std::move(e);
    }
    return out;
}

pass_entry read_pass(container_reader& in)
{
    pass_entry p;
    // The reads must follow the container's order, which isn't the order of the members: the blend
    // factors and the sample mask come before the depth-stencil name.
    p.name = in.string();
    p.topology = in.u32();
    p.rasterizer = in.string();
    p.blend = in.string();
    for (float& f : p.blend_factor)
        f = in.f32();
    p.sample_mask = in.u32();
    p.depth_stencil = in.string();
    p.stencil_ref = in.u32();
    p.vs = in.string();
    p.gs = in.string();
    p.ps = in.string();
    return p;
}

std::map<std::string, technique_entry> read_techniques(container_reader& in)
{
    std::map<std::string, technique_entry> out;
    // Three bytes at least: name length, order and pass count.
    const size_t n = in.count(3);
    for (size_t i = 0; i < n; ++i) {
        std::string name = in.string();
        technique_entry t;
        // The byte is reinterpreted as signed: 0xFF becomes -1.
        t.order = static_cast<int8_t>(in.u8());
        const size_t passes = in.count(40);
        for (size_t k = 0; k < passes; ++k)
            t.passes.push_back(read_pass(in));
        out[std::move(name)] = std::move(t);
    }
    return out;
}

// A slot index from the container, bounded by the stage's slot count.
size_t slot_end(uint64_t first, uint64_t count, size_t limit)
{
    // The sum is made in 64 bits, so slot 0xFFFFFFFF plus 1 can't wrap to 0 and pass. The result
    // is one past the last slot: with a limit of 14, slot 13 returns 14 and slot 14 raises.
    if (first + count > limit)
        throw stx::critical_exception() << "bad slot";
    return static_cast<size_t>(first + count);
}

template <class T>
void grow(std::vector<T>& table, size_t size)
{
    // Only enlarges, since rows can name slots in any order. Slots 3 and then 0 leave a table of
    // 4, with the unnamed entries at their default.
    if (table.size() < size)
        table.resize(size);
}

// Declared without a body: the type of the out-parameter selects one of the specializations below,
// so the shared loading code can serve all three stages.
template <class Interface>
HRESULT create_shader_object(ID3D11Device& device, const std::vector<unsigned char>& code,
                             Interface** out);
template <>
HRESULT create_shader_object(ID3D11Device& d, const std::vector<unsigned char>& c,
                             ID3D11VertexShader** out)
{
    return d.CreateVertexShader(c.data(), c.size(), nullptr, out);
}
template <>
HRESULT create_shader_object(ID3D11Device& d, const std::vector<unsigned char>& c,
                             ID3D11GeometryShader** out)
{
    return d.CreateGeometryShader(c.data(), c.size(), nullptr, out);
}
template <>
HRESULT create_shader_object(ID3D11Device& d, const std::vector<unsigned char>& c,
                             ID3D11PixelShader** out)
{
    return d.CreatePixelShader(c.data(), c.size(), nullptr, out);
}

template <class Map>
auto& find_state(Map& states, const std::string& name, const char* kind)
{
    // An empty name gets no special treatment here, unlike in find_shader: a pass must name a
    // state of each kind that exists.
    auto found = states.find(name);
    if (found == states.end())
        throw stx::critical_exception() << "bad " << kind;
    return found->second;
}

template <class Record>
Record* find_shader(std::map<std::string, Record>& shaders, const std::string& name,
                    const char* kind)
{
    // An empty name means that the pass doesn't use this stage, which is different from a name
    // that can't be found.
    if (name.empty())
        return nullptr;
    auto found = shaders.find(name);
    if (found == shaders.end())
        throw stx::critical_exception() << "bad " << kind;
    // Points into the map. Map nodes don't move when others are added, so the pointer holds as
    // long as the record isn't erased.
    return &found->second;
}

// Stores the resource's view in the slot with a reference of its own.
void store_view(dxcom<ID3D11ShaderResourceView>& slot, ID3D11ShaderResourceView* view)
{
    // The new reference is taken before the old one is released. If the slot already holds this
    // view, the other order could destroy it first.
    if (view)
        view->AddRef();
    slot.reset(view);
}

} // namespace

dxeffect::dxeffect(const char* name, dxdevice& device, const void* bytes, size_t size)
    : name(name), device(device)
{
    // Adds the effect's name to what went wrong. As this leaves the constructor by exception, the
    // members filled so far are destroyed and release what they hold.
    try {
        load(bytes, size);
    } catch (const stx::critical_exception& e) {
        throw stx::critical_exception() << e.message() << " in fx " << name;
    } catch (const stx::abstract_reader::past_end_exception&) {
        throw stx::critical_exception() << "truncated container in fx " << name;
    }
}

void dxeffect::load(const void* bytes, size_t size)
{
    container_reader in(bytes, size);
    char id[8];
    // Tested here so that input too short for the identifier reports "bad id" rather than a
    // truncated container.
    if (in.left() < sizeof id)
        throw stx::critical_exception() << "bad id";
    in.read(id, sizeof id);
    if (std::memcmp(id, "dxeffect", sizeof id) != 0)
        throw stx::critical_exception() << "bad id";
    // The sections have no tags, so these reads must stay in the order in which the container
    // stores them.
    const auto rasterizers = in.states<D3D11_RASTERIZER_DESC>();
    const auto depth_stencils = in.states<D3D11_DEPTH_STENCIL_DESC>();
    const auto blends = in.states<D3D11_BLEND_DESC>();
    const auto samplers = in.states<D3D11_SAMPLER_DESC>();
    const std::vector<unsigned char> globals = in.bytes();
    const auto vs = read_shaders(in);
    const auto gs = read_shaders(in);
    const auto ps = read_shaders(in);
    const auto techs = read_techniques(in);

    // The device returns one reference for the caller and reset takes it over, so no further
    // AddRef is needed. Equal descriptions under different names share one object.
    for (const auto& [n, desc] : rasterizers)
        rasterizer_states[n].reset(device.get_rasterizer_state(desc));
    for (const auto& [n, desc] : depth_stencils)
        depth_stencil_states[n].reset(device.get_depth_stencil_state(desc));
    for (const auto& [n, desc] : blends)
        blend_states[n].reset(device.get_blend_state(desc));
    for (const auto& [n, desc] : samplers)
        sampler_states[n].reset(device.get_sampler_state(desc));

    auto make_shaders = [&](const std::map<std::string, shader_entry>& entries, auto& records,
                            const char* call) {
        for (const auto& [shader_name, e] : entries) {
            auto& r = records[shader_name];
            for (const named_slot& cb : e.constant_buffers) {
                // Constant buffers are shared by name between shaders and stages, so a value
                // written once reaches all of them. The first row that names a buffer creates it,
                // and the size in later rows isn't used.
                std::shared_ptr<dxconstant_buffer_base>& buffer = constant_buffers[cb.name];
                if (!buffer)
                    buffer = device.create_constant_buffer(
                        cb.size, cb.name == "$Globals" && !globals.empty() ? globals.data()
                                                                           : nullptr);
                // Must come before the indexing below: it checks the slot and makes room for it.
                grow(r.constant_buffers,
                     slot_end(cb.slot, 1, D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT));
                r.constant_buffers[cb.slot] = buffer->buffer;
            }
            for (const named_slot& t : e.textures) {
                // A texture can cover several slots: slot 2 with a size of 3 needs a table of 5.
                // The entries remain empty until a setter fills them.
                grow(r.textures,
                     slot_end(t.slot, t.size, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT));
                r.texture_slots[t.name] = t.slot;
            }
            for (const named_slot& s : e.samplers) {
                grow(r.samplers, slot_end(s.slot, 1, D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT));
                // A sampler the container defines no state for isn't an error; its slot is simply
                // not filled.
                auto found = sampler_states.find(s.name);
                if (found != sampler_states.end())
                    r.samplers[s.slot] = found->second;
            }
            // The parsed entries end with load, so the record keeps a copy. Direct3D asks for the
            // vertex shader's bytecode again when an input layout is created.
            r.bytecode = e.bytecode;
            const HRESULT result = create_shader_object(*device.device.get(), r.bytecode,
                                                        r.shader.put());
            if (result != 0) {
                // The compiler's text goes to the log because the exception carries only the
                // result. The code is printed signed here, so 0x80070057 reads -2147024809.
                const std::string& glsl_log = platform::last_shader_log();
                if (!glsl_log.empty())
                    device.log << glsl_log << std::endl;
                throw stx::critical_exception()
                    << call << " \"" << shader_name << "\" failed " << static_cast<int32_t>(result);
            }
        }
    };
    // The sampler states must be in place before these calls, which look them up by name.
    make_shaders(vs, vertex_shaders, "CreateVertexShader");
    make_shaders(gs, geometry_shaders, "CreateGeometryShader");
    make_shaders(ps, pixel_shaders, "CreatePixelShader");

    std::vector<std::pair<int8_t, std::string>> order;
    for (const auto& [tech_name, t] : techs) {
        dxeffect_technique& technique = techniques[tech_name];
        technique.name = tech_name;
        for (const pass_entry& p : t.passes) {
            dxeffect_pass pass;
            // The pass points back at this object, so the effect must stay at its address while
            // its passes are in use.
            pass.effect = this;
            pass.name = p.name;
            pass.topology = p.topology;
            // Raises when the name is unknown, so a pass never gets as far as the technique with a
            // state unresolved.
            pass.rasterizer_state = find_state(rasterizer_states, p.rasterizer, "rasterizer_state");
            pass.depth_stencil_state =
                find_state(depth_stencil_states, p.depth_stencil, "depth_stencil_state");
            pass.stencil_ref = p.stencil_ref;
            pass.blend_state = find_state(blend_states, p.blend, "blend_state");
            std::copy(p.blend_factor, p.blend_factor + 4, pass.blend_factor);
            pass.sample_mask = p.sample_mask;
            pass.vertex_shader = find_shader(vertex_shaders, p.vs, "vertex_shader");
            pass.geometry_shader = find_shader(geometry_shaders, p.gs, "geometry_shader");
            pass.pixel_shader = find_shader(pixel_shaders, p.ps, "pixel_shader");
            technique.passes.push_back(std::move(pass));
        }
        order.emplace_back(t.order, tech_name);
    }
    // Equal orders keep the order of the parsed map, which is by name: a = 1, b = 0, c = 0 gives
    // b, c, a.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stores addresses of the pass vectors inside the table, so it runs after the loop above has
    // filled them. Removing a technique would leave its list entry dangling.
    for (const auto& [value, tech_name] : order)
        technique_list.emplace_back(tech_name, &techniques[tech_name].passes);
}

std::vector<dxeffect_pass>& dxeffect::get_technique(const std::string& technique)
{
    // An unknown name raises, unlike in the texture setters, which ignore one. The returned passes
    // are the effect's own, so changes to them stay.
    auto found = techniques.find(technique);
    if (found == techniques.end())
        throw stx::critical_exception() << "bad technique name";
    return found->second.passes;
}

void dxeffect::set_vs_texture(const std::string& shader,
                              const std::shared_ptr<dxshader_resource>& texture)
{
    // An unknown shader, or one without textures, is skipped without an error, so callers can set
    // textures an effect doesn't use.
    auto found = vertex_shaders.find(shader);
    if (found == vertex_shaders.end() || found->second.textures.empty())
        return;
    // Vertex shaders take their texture in slot 0 only. A null texture empties the slot.
    store_view(found->second.textures[0], texture ? texture->get_view(device) : nullptr);
}

void dxeffect::set_ps_texture(const std::string& shader, uint32_t slot,
                              const std::shared_ptr<dxshader_resource>& texture)
{
    auto found = pixel_shaders.find(shader);
    // A slot beyond the table is ignored like an unknown shader. The table ends at the highest
    // slot the shader declared, so one declared texture of size 1 at slot 2 allows 0 to 2.
    if (found == pixel_shaders.end() || slot >= found->second.textures.size())
        return;
    ID3D11ShaderResourceView* view = nullptr;
    if (texture) {
        view = texture->get_view(device);
        // A texture that yields no view raises before the slot is touched, so the earlier binding
        // remains. Passing no texture at all is the way to clear a slot.
        if (!view)
            throw stx::critical_exception() << "no linker";
    }
    store_view(found->second.textures[slot], view);
}
