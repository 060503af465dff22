/*
 * Parses a line-based text manifest into a container of render states, shaders and techniques.
 * read_manifest strips comments, splits each line into words and passes them to one
 * manifest_reader, which picks a handler by the first word. State lines become D3D11 descriptions
 * at once, whereas a shader stays open over the lines that follow it and reaches the container
 * only when another item, a pass or the end closes it. A pass joins the technique opened before
 * it. Errors in a line are thrown as exceptions and gain the path and line number on the way out.
 */
#include "tools/effect_manifest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/dxgi.h"
#include "platform/shader_payload.h"

namespace fxtool {

namespace {

using table = std::map<std::string, int>;

const table fills = {{"solid", D3D11_FILL_SOLID}, {"wireframe", D3D11_FILL_WIREFRAME}};
const table culls = {{"none", D3D11_CULL_NONE}, {"front", D3D11_CULL_FRONT}, {"back", D3D11_CULL_BACK}};
// The numbers are cast straight to D3D11_COMPARISON_FUNC, so they have to match that enum. Depth
// tests, stencil tests and comparison samplers share this table.
const table comparisons = {{"never", 1}, {"less", 2},    {"equal", 3},         {"less_equal", 4},
                           {"greater", 5}, {"not_equal", 6}, {"greater_equal", 7}, {"always", 8}};
const table stencil_ops = {{"keep", 1},     {"zero", 2},   {"replace", 3}, {"incr_sat", 4},
                           {"decr_sat", 5}, {"invert", 6}, {"incr", 7},    {"decr", 8}};
// The values follow D3D11_BLEND, which has no 12 or 13, hence the jump from 11 to 14. Blend modes
// without a name here can still be given as plain numbers.
const table blends = {{"zero", 1},           {"one", 2},           {"src_color", 3},
                      {"inv_src_color", 4},  {"src_alpha", 5},     {"inv_src_alpha", 6},
                      {"dest_alpha", 7},     {"inv_dest_alpha", 8}, {"dest_color", 9},
                      {"inv_dest_color", 10}, {"src_alpha_sat", 11}, {"blend_factor", 14},
                      {"inv_blend_factor", 15}};
const table blend_ops = {{"add", 1}, {"subtract", 2}, {"rev_subtract", 3}, {"min", 4}, {"max", 5}};
const table filters = {{"point", D3D11_FILTER_MIN_MAG_MIP_POINT},
                       {"linear", D3D11_FILTER_MIN_MAG_MIP_LINEAR},
                       {"anisotropic", D3D11_FILTER_ANISOTROPIC},
                       {"comparison_point", D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT},
                       {"comparison_linear", D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR},
                       {"comparison_anisotropic", D3D11_FILTER_COMPARISON_ANISOTROPIC}};
const table addresses = {{"wrap", 1}, {"mirror", 2}, {"clamp", 3}, {"border", 4}, {"mirror_once", 5}};
// Only triangle topologies have names; value() lets a pass give another one by its number.
const table topologies = {{"list", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
                          {"strip", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP}};
const table formats = {{"R32G32B32A32_FLOAT", DXGI_FORMAT_R32G32B32A32_FLOAT},
                       {"R32G32B32_FLOAT", DXGI_FORMAT_R32G32B32_FLOAT},
                       {"R16G16B16A16_FLOAT", DXGI_FORMAT_R16G16B16A16_FLOAT},
                       {"R16G16B16A16_SINT", DXGI_FORMAT_R16G16B16A16_SINT},
                       {"R32G32_FLOAT", DXGI_FORMAT_R32G32_FLOAT},
                       {"R8G8B8A8_UNORM", DXGI_FORMAT_R8G8B8A8_UNORM},
                       {"R8G8B8A8_UINT", DXGI_FORMAT_R8G8B8A8_UINT},
                       {"R32_FLOAT", DXGI_FORMAT_R32_FLOAT}};

// An error in the manifest text itself. It derives from runtime_error so that the per-line handler
// in read_manifest catches it together with file errors and adds the position.
class line_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empty fields in the middle are kept, but getline yields nothing after a final separator: "a,,b"
// gives three parts, "a," gives one and an empty text gives none. Callers check the part count
// themselves.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Accepts a whole word as an integer or throws line_error; trailing characters, as in "12px", are
// refused.
long long number(const std::string& text)
{
    size_t used = 0;
    long long v = 0;
    try {
        // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is octal 8 and "10" is ten.
        v = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    // A failed conversion leaves used at 0, which equals the size of an empty text, so the empty
    // case needs its own test.
    if (text.empty() || used != text.size())
        throw line_error("bad number \"" + text + "\"");
    return v;
}

// Works like number() for floats, with "max" and "-max" standing for the largest finite float of
// either sign. Text beyond the float range makes stof throw and is reported as a bad number.
float real(const std::string& text)
{
    if (text == "max")
        return 3.402823466e+38f;
    if (text == "-max")
        return -3.402823466e+38f;
    size_t used = 0;
    float v = 0;
    try {
        v = std::stof(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size())
        throw line_error("bad number \"" + text + "\"");
    return v;
}

// A name of the table or a plain number.
int value(const table& names, const std::string& text)
{
    // Names are tried first, so "less_equal" and "4" select the same comparison. A misspelt name
    // falls through to number() and is therefore reported as a bad number.
    auto found = names.find(text);
    return found != names.end() ? found->second : static_cast<int>(number(text));
}

// The exact count matters because callers copy the result into fixed arrays of four floats without
// checking again.
std::vector<float> reals(const std::string& text, size_t count)
{
    const std::vector<std::string> parts = split(text, ',');
    if (parts.size() != count)
        throw line_error("expected " + std::to_string(count) + " values in \"" + text + "\"");
    std::vector<float> out;
    for (const std::string& p : parts)
        out.push_back(real(p));
    return out;
}

// The key=value settings after the first two words of a line.
std::map<std::string, std::string> settings(const std::vector<std::string>& words, size_t from)
{
    // Being a map, this keeps only the last of several equal keys and loses the order of the
    // words. Settings that may repeat, such as blend targets, cannot go through one call.
    std::map<std::string, std::string> out;
    for (size_t i = from; i < words.size(); ++i) {
        // Only the first equals sign separates, so a value may itself contain one.
        const size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            throw line_error("expected key=value, got \"" + words[i] + "\"");
        out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return out;
}

// Calls apply in the alphabetical order of the keys, not in line order, so a handler must not let
// one key depend on another. The handler returns false for a key it does not know, which turns a
// typing mistake into an error instead of a silent skip.
template <class Apply>
void each_setting(const std::map<std::string, std::string>& s, Apply apply)
{
    for (const auto& [key, v] : s)
        if (!apply(key, v))
            throw line_error("unknown setting \"" + key + "\"");
}

// Flags go through number(), so they are written as 0 or 1; "true" would be rejected. depth_bias
// is an integer, while the clamp and slope bias are floats.
D3D11_RASTERIZER_DESC rasterizer(const std::map<std::string, std::string>& s)
{
    D3D11_RASTERIZER_DESC d;
    each_setting(s, [&](const std::string& k, const std::string& v) {
        if (k == "fill")
            d.FillMode = static_cast<D3D11_FILL_MODE>(value(fills, v));
        else if (k == "cull")
            d.CullMode = static_cast<D3D11_CULL_MODE>(value(culls, v));
        else if (k == "front_ccw")
            d.FrontCounterClockwise = static_cast<BOOL>(number(v));
        else if (k == "depth_bias")
            d.DepthBias = static_cast<INT>(number(v));
        else if (k == "bias_clamp")
            d.DepthBiasClamp = real(v);
        else if (k == "slope_bias")
            d.SlopeScaledDepthBias = real(v);
        else if (k == "depth_clip")
            d.DepthClipEnable = static_cast<BOOL>(number(v));
        else if (k == "scissor")
            d.ScissorEnable = static_cast<BOOL>(number(v));
        else if (k == "multisample")
            d.MultisampleEnable = static_cast<BOOL>(number(v));
        else if (k == "line_aa")
            d.AntialiasedLineEnable = static_cast<BOOL>(number(v));
        else
            return false;
        return true;
    });
    return d;
}

// Reads one face's stencil setting. For example "keep,keep,replace,always" gives the operations 1,
// 1 and 3 and the comparison 8.
D3D11_DEPTH_STENCILOP_DESC stencil_op(const std::string& text)
{
    const std::vector<std::string> p = split(text, ',');
    if (p.size() != 4)
        throw line_error("expected FAIL,DEPTH_FAIL,PASS,FUNC in \"" + text + "\"");
    D3D11_DEPTH_STENCILOP_DESC d;
    d.StencilFailOp = static_cast<D3D11_STENCIL_OP>(value(stencil_ops, p[0]));
    d.StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(value(stencil_ops, p[1]));
    d.StencilPassOp = static_cast<D3D11_STENCIL_OP>(value(stencil_ops, p[2]));
    // The fourth part is a comparison, not an operation, so it is looked up in a different table
    // from the first three.
    d.StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(value(comparisons, p[3]));
    return d;
}

// The two stencil faces are set independently: giving "front" does not change "back". "write" has
// no name table and takes the number of the D3D11 write mask, 0 for none and 1 for all.
D3D11_DEPTH_STENCIL_DESC depth_stencil(const std::map<std::string, std::string>& s)
{
    D3D11_DEPTH_STENCIL_DESC d;
    each_setting(s, [&](const std::string& k, const std::string& v) {
        if (k == "depth")
            d.DepthEnable = static_cast<BOOL>(number(v));
        else if (k == "write")
            d.DepthWriteMask = static_cast<D3D11_DEPTH_WRITE_MASK>(number(v));
        else if (k == "func")
            d.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(value(comparisons, v));
        else if (k == "stencil")
            d.StencilEnable = static_cast<BOOL>(number(v));
        else if (k == "read_mask")
            d.StencilReadMask = static_cast<UINT8>(number(v));
        else if (k == "write_mask")
            d.StencilWriteMask = static_cast<UINT8>(number(v));
        else if (k == "front")
            d.FrontFace = stencil_op(v);
        else if (k == "back")
            d.BackFace = stencil_op(v);
        else
            return false;
        return true;
    });
    return d;
}

// The eight parts are positional. "1,src_alpha,inv_src_alpha,add,one,zero,add,15" enables ordinary
// alpha blending (5, 6, 1), keeps the source alpha (2, 1, 1) and writes all four channels, since
// 15 sets all four mask bits.
D3D11_RENDER_TARGET_BLEND_DESC blend_target(const std::string& text)
{
    const std::vector<std::string> p = split(text, ',');
    if (p.size() != 8)
        throw line_error("expected ENABLE,SRC,DEST,OP,SRC_A,DEST_A,OP_A,MASK in \"" + text + "\"");
    D3D11_RENDER_TARGET_BLEND_DESC t;
    t.BlendEnable = static_cast<BOOL>(number(p[0]));
    t.SrcBlend = static_cast<D3D11_BLEND>(value(blends, p[1]));
    t.DestBlend = static_cast<D3D11_BLEND>(value(blends, p[2]));
    t.BlendOp = static_cast<D3D11_BLEND_OP>(value(blend_ops, p[3]));
    t.SrcBlendAlpha = static_cast<D3D11_BLEND>(value(blends, p[4]));
    t.DestBlendAlpha = static_cast<D3D11_BLEND>(value(blends, p[5]));
    t.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(value(blend_ops, p[6]));
    t.RenderTargetWriteMask = static_cast<UINT8>(number(p[7]));
    return t;
}

// Takes the raw words instead of a settings map because "target=" may occur several times and the
// order of those words matters.
D3D11_BLEND_DESC blend(const std::vector<std::string>& words)
{
    D3D11_BLEND_DESC d;
    bool any_target = false;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Tests for the prefix at position 0 only. The 7 used further down is the length of
        // "target=".
        if (w.rfind("target=", 0) == 0) {
            const size_t colon = w.find(':');
            if (colon == std::string::npos)
                throw line_error("expected target=INDEX:... in \"" + w + "\"");
            const long long index = number(w.substr(7, colon - 7));
            if (index < 0 || index > 7)
                throw line_error("bad target index in \"" + w + "\"");
            const D3D11_RENDER_TARGET_BLEND_DESC t = blend_target(w.substr(colon + 1));
            // The first target given fills all eight slots, whatever its index; later ones replace
            // just their own. With target=0:A and then target=2:B, slot 2 holds B and the other
            // seven hold A.
            if (!any_target)
                std::fill(std::begin(d.RenderTarget), std::end(d.RenderTarget), t);
            d.RenderTarget[index] = t;
            any_target = true;
            continue;
        }
        // settings() skips the words before its start index, so two empty words stand in for the
        // item and its name while a single word is parsed.
        each_setting(settings({"", "", w}, 2),
                     [&](const std::string& k, const std::string& v) {
                         if (k == "alpha_to_coverage")
                             d.AlphaToCoverageEnable = static_cast<BOOL>(number(v));
                         else if (k == "independent")
                             d.IndependentBlendEnable = static_cast<BOOL>(number(v));
                         else
                             return false;
                         return true;
                     });
    }
    return d;
}

D3D11_SAMPLER_DESC sampler(const std::map<std::string, std::string>& s)
{
    D3D11_SAMPLER_DESC d;
    each_setting(s, [&](const std::string& k, const std::string& v) {
        if (k == "filter")
            d.Filter = static_cast<D3D11_FILTER>(value(filters, v));
        else if (k == "address") {
            std::vector<std::string> p = split(v, ',');
            // One mode applies to all three axes, so "clamp" equals "clamp,clamp,clamp". Two modes
            // are refused below.
            if (p.size() == 1)
                p = {p[0], p[0], p[0]};
            if (p.size() != 3)
                throw line_error("expected U[,V,W] in \"" + v + "\"");
            d.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(value(addresses, p[0]));
            d.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(value(addresses, p[1]));
            d.AddressW = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(value(addresses, p[2]));
        } else if (k == "lod_bias")
            d.MipLODBias = real(v);
        else if (k == "max_anisotropy")
            d.MaxAnisotropy = static_cast<UINT>(number(v));
        else if (k == "comparison")
            d.ComparisonFunc = static_cast<D3D11_COMPARISON_FUNC>(value(comparisons, v));
        else if (k == "border") {
            const std::vector<float> c = reals(v, 4);
            std::copy(c.begin(), c.end(), d.BorderColor);
        } else if (k == "min_lod")
            d.MinLOD = real(v);
        else if (k == "max_lod")
            d.MaxLOD = real(v);
        else
            return false;
        return true;
    });
    return d;
}

// Replaces a state of the same name in place, so it keeps its position and names stay unique
// within a list. A later line, or a later manifest read into the same container, can thus override
// an earlier state.
template <class Desc>
void put_state(named_states<Desc>& states, const std::string& name, const Desc& desc)
{
    for (auto& [n, d] : states)
        if (n == name) {
            d = desc;
            return;
        }
    states.emplace_back(name, desc);
}

// Returns whether something was removed, so the caller can report a drop that matched nothing.
template <class Desc>
bool drop_state(named_states<Desc>& states, const std::string& name)
{
    const auto before = states.size();
    std::erase_if(states, [&](const auto& s) { return s.first == name; });
    return states.size() != before;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // The bytes arrive unchanged, including a carriage return before a line feed. Manifest word
    // splitting skips that as white space, but shader text keeps it.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The GLSL text of a shader: each line `#include "NAME"` replaced by that
// file of the folder (nested up to 8 deep), then `#define` lines for the
// names given, right after the first line (the #version line).
std::string include_files(const std::string& folder, const std::string& name, int depth)
{
    // The shader itself is depth 0. The limit also ends a file that includes itself, directly or
    // through others, with an error instead of endless recursion.
    if (depth > 8)
        throw std::runtime_error("includes nested too deep at " + name);
    const std::string text = read_file(folder + "/" + name);
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        // An include may be indented by blanks or tabs, but no other text may stand before it on
        // the line.
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, 8, "#include") == 0) {
            const size_t open = line.find('"', start + 8);
            // A missing opening quote is passed on as npos, so the one check below catches a
            // missing quote at either end, and with it the angle-bracket form.
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                throw std::runtime_error("bad include in " + name);
            // Nested names are looked up from the same folder, not from the place of the file that
            // includes them.
            out += include_files(folder, line.substr(open + 1, close - open - 1), depth + 1);
            continue;
        }
        out += line;
        out += '\n';
    }
    // getline does not tell whether the last line ended in a line feed, so the one added in the
    // loop is taken off again when the file had none.
    if (!text.empty() && text.back() != '\n' && !out.empty())
        out.pop_back();
    return out;
}

std::string shader_source(const std::string& folder, const std::string& name,
                          const std::vector<std::string>& defines)
{
    std::string text = include_files(folder, name, 0);
    if (defines.empty())
        return text;
    std::string lines;
    for (const std::string& d : defines)
        lines += "#define " + d + "\n";
    // GLSL wants #version ahead of other directives, so the defines go in after the first line:
    // "#version 330", then "#define A", then the rest of the text.
    const size_t end = text.find('\n');
    // A text of one line without a line feed needs one first, or the define would join that line.
    if (end == std::string::npos)
        return text + "\n" + lines;
    return text.insert(end + 1, lines);
}

// Resolves a name to the slot declared for it earlier in the same shader; the first match wins.
uint32_t slot_of(const std::vector<slot_entry>& slots, const std::string& name)
{
    for (const slot_entry& s : slots)
        if (s.name == name)
            return s.slot;
    throw line_error("no slot named \"" + name + "\"");
}

// What a manifest builds while it is read: the shader whose lines follow and
// its payload, which is written out when the next item opens.
class manifest_reader {
public:
    // The folder is copied but the container is held by reference, so it has to outlive the
    // reader.
    manifest_reader(const std::string& folder, container& c) : folder_(folder), c_(c) {}
    ~manifest_reader() = default;

    // Expects at least one word, as the first is read without a check; read_manifest skips blank
    // lines for this reason.
    void line(const std::vector<std::string>& w);
    // Has to be called after the last line. A shader still open at that point is not in the
    // container yet, and the destructor does not add it.
    void finish() { close_shader(); }

private:
    void open_shader(const std::vector<std::string>& w, std::vector<shader_entry>& list,
                     platform::shader_stage stage);
    void close_shader();
    void shader_line(const std::vector<std::string>& w);
    void pass(const std::vector<std::string>& w);

    std::string folder_;
    container& c_;
    // The container list the open shader will join; null means no shader is open.
    std::vector<shader_entry>* shader_list_ = nullptr;
    platform::shader_payload payload_;
    shader_entry shader_;
    // Points into the container's technique vector, whose growth can move the elements. It is
    // therefore set anew after each added technique and cleared by other items.
    technique_entry* technique_ = nullptr;
};

// The count includes the first word but the message does not: need(w, 5) for "input" reports that
// it needs 4 words.
void need(const std::vector<std::string>& w, size_t count)
{
    if (w.size() < count)
        throw line_error("\"" + w[0] + "\" needs " + std::to_string(count - 1) + " words");
}

void manifest_reader::line(const std::vector<std::string>& w)
{
    const std::string& k = w[0];
    // These lines add to the open shader, so they have to be sorted out before the close_shader
    // call below, which would end it.
    if (k == "input" || k == "cbuffer" || k == "texture" || k == "sampler_slot" ||
        k == "sampling")
        return shader_line(w);
    // A pass also returns early, because the code below clears technique_ and the pass still needs
    // it.
    if (k == "pass")
        return pass(w);
    need(w, 2);
    // Every remaining item ends both the open shader and the current technique. A pass after, say,
    // a sampler line is thus an error until a new technique opens.
    close_shader();
    technique_ = nullptr;
    if (k == "rasterizer")
        put_state(c_.rasterizer_states, w[1], rasterizer(settings(w, 2)));
    else if (k == "depth_stencil")
        put_state(c_.depth_stencil_states, w[1], depth_stencil(settings(w, 2)));
    else if (k == "blend")
        put_state(c_.blend_states, w[1], blend(w));
    else if (k == "sampler")
        put_state(c_.sampler_states, w[1], sampler(settings(w, 2)));
    else if (k == "drop") {
        need(w, 3);
        // An unknown kind yields false as well, so it ends in the same error as an unknown name.
        const bool dropped = w[1] == "rasterizer"      ? drop_state(c_.rasterizer_states, w[2])
                             : w[1] == "depth_stencil" ? drop_state(c_.depth_stencil_states, w[2])
                             : w[1] == "blend"         ? drop_state(c_.blend_states, w[2])
                             : w[1] == "sampler"       ? drop_state(c_.sampler_states, w[2])
                                                       : false;
        if (!dropped)
            throw line_error("nothing to drop named \"" + w[1] + " " + w[2] + "\"");
    } else if (k == "vertex_shader")
        open_shader(w, c_.vertex_shaders, platform::shader_stage::vertex);
    else if (k == "geometry_shader")
        open_shader(w, c_.geometry_shaders, platform::shader_stage::geometry);
    else if (k == "pixel_shader")
        open_shader(w, c_.pixel_shaders, platform::shader_stage::pixel);
    else if (k == "technique") {
        technique_entry t;
        t.name = w[1];
        each_setting(settings(w, 2), [&](const std::string& key, const std::string& v) {
            if (key != "order")
                return false;
            t.order = static_cast<int8_t>(number(v));
            return true;
        });
        // The technique is added before its passes are known; they are appended through the
        // pointer taken from the vector afterwards.
        c_.techniques.push_back(t);
        technique_ = &c_.techniques.back();
    } else
        throw line_error("unknown item \"" + k + "\"");
}

void manifest_reader::open_shader(const std::vector<std::string>& w,
                                  std::vector<shader_entry>& list, platform::shader_stage stage)
{
    const auto s = settings(w, 2);
    auto source = s.find("source");
    auto defines = s.find("define");
    // Counting catches unknown keys: source alone makes one setting, source with define makes two,
    // and other sizes mean something extra was given.
    if (source == s.end() || s.size() != (defines == s.end() ? 1u : 2u))
        throw line_error("a shader takes source=FILE and define=NAME,... only");
    shader_list_ = &list;
    // Starting from fresh objects keeps the slots, inputs and samplings of the previous shader out
    // of this one.
    shader_ = shader_entry{w[1]};
    payload_ = platform::shader_payload{};
    payload_.stage = stage;
    // The source is read and expanded now, so a missing file is reported at the line that names
    // it. define=A,B becomes two #define lines.
    payload_.glsl = shader_source(folder_, source->second,
                                  defines == s.end() ? std::vector<std::string>{}
                                                     : split(defines->second, ','));
}

void manifest_reader::close_shader()
{
    // Doing nothing without an open shader lets every new item call this unconditionally.
    if (!shader_list_)
        return;
    // The payload is serialised only here because the inputs and samplings arrive on the lines
    // after the shader's own.
    shader_.bytecode = platform::write_shader_payload(payload_);
    shader_list_->push_back(shader_);
    // Marks the shader as closed, so a second call does not add it again.
    shader_list_ = nullptr;
}

void manifest_reader::shader_line(const std::vector<std::string>& w)
{
    if (!shader_list_)
        throw line_error("\"" + w[0] + "\" outside a shader");
    const std::string& k = w[0];
    if (k == "input") {
        need(w, 5);
        if (payload_.stage != platform::shader_stage::vertex)
            throw line_error("inputs belong to vertex shaders");
        // The words are a name, a number, a format and a number; the format may be a DXGI name
        // from the table or its number.
        payload_.inputs.push_back({w[1], static_cast<uint32_t>(number(w[2])), value(formats, w[3]),
                                   static_cast<uint32_t>(number(w[4]))});
    } else if (k == "cbuffer" || k == "texture") {
        need(w, 4);
        (k == "cbuffer" ? shader_.constant_buffers : shader_.textures)
            .push_back({w[1], static_cast<uint32_t>(number(w[2])),
                        static_cast<uint32_t>(number(w[3]))});
    } else if (k == "sampler_slot") {
        need(w, 3);
        // No size is given, so it keeps its default of 0; samplers are written without one.
        shader_.samplers.push_back({w[1], static_cast<uint32_t>(number(w[2]))});
    } else {
        need(w, 4);
        // Names are turned into slots at once, so the texture and sampler_slot lines have to come
        // before this one. With texture T in slot 3 and sampler S in slot 0, "sampling T S 5"
        // stores 3, 0 and 5.
        payload_.samplings.push_back({slot_of(shader_.textures, w[1]),
                                      slot_of(shader_.samplers, w[2]),
                                      static_cast<uint32_t>(number(w[3]))});
    }
}

void manifest_reader::pass(const std::vector<std::string>& w)
{
    need(w, 2);
    // Closes the shader itself because line() returns to its caller right after a pass.
    close_shader();
    if (!technique_)
        throw line_error("\"pass\" outside a technique");
    pass_entry p;
    p.name = w[1];
    // State and shader names are stored as plain text without a lookup, so a name that matches
    // nothing in the container is not reported here. Settings left out keep the defaults of
    // pass_entry.
    each_setting(settings(w, 2), [&](const std::string& k, const std::string& v) {
        if (k == "topology")
            p.topology = static_cast<uint32_t>(value(topologies, v));
        else if (k == "rasterizer")
            p.rasterizer_state = v;
        else if (k == "depth_stencil")
            p.depth_stencil_state = v;
        else if (k == "blend")
            p.blend_state = v;
        else if (k == "stencil_ref")
            p.stencil_ref = static_cast<uint32_t>(number(v));
        else if (k == "sample_mask")
            p.sample_mask = static_cast<uint32_t>(number(v));
        else if (k == "blend_factor") {
            const std::vector<float> f = reals(v, 4);
            std::copy(f.begin(), f.end(), p.blend_factor);
        } else if (k == "vs")
            p.vertex_shader = v;
        else if (k == "gs")
            p.geometry_shader = v;
        else if (k == "ps")
            p.pixel_shader = v;
        else
            return false;
        return true;
    });
    technique_->passes.push_back(p);
}

} // namespace

// Adds to the container instead of clearing it, so several manifests can build on each other. If a
// line throws, the items completed by earlier lines remain in it.
void read_manifest(const std::string& path, container& into)
{
    std::istringstream text(read_file(path));
    const size_t slash = path.find_last_of('/');
    // Shader files are looked up beside the manifest: "fx/basic.txt" gives the folder "fx", and a
    // path without a slash gives the current directory.
    manifest_reader reader(slash == std::string::npos ? "." : path.substr(0, slash), into);
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        // Cuts the line at the first hash sign wherever it stands, so a value cannot contain one.
        // Without a hash sign, find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::istringstream words_in(line);
        std::vector<std::string> words;
        for (std::string w; words_in >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        try {
            // Catching runtime_error here also covers unreadable or badly nested shader files,
            // which are then reported at the shader's line.
            reader.line(words);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    try {
        // The last shader is closed after the loop, when no current line is left, so this message
        // carries the path alone.
        reader.finish();
    } catch (const line_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

} // namespace fxtool
