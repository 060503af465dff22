// The Direct3D-11-shaped half of the graphics layer, carried out on OpenGL 4.5
// core. The four state descriptions keep the 32-bit Windows layout byte for
// byte (effect containers store them so): enumerations and BOOLs 32 bits, the
// stencil and write masks one byte followed by padding.
//
// Conventions of the GL side, fixed for every shader payload
// (platform/shader_payload.h):
// - Clip control upper-left, depth 0..1: NDC y = 1 is row 0 of a target and of
//   a texture, as the engine expects; front faces are clockwise unless a
//   rasterizer state says otherwise.
// - Constant-buffer slot s of the vertex, geometry and pixel stage is uniform
//   block binding s, 14 + s and 28 + s; pixel output location i is target i.
// - Vertex-buffer slot s is also bound as shader-storage block s, so a vertex
//   shader may pull per-instance data that a layout could not carry in GL's
//   16 attributes.
// Threads: every call runs on the thread whose GL context is current (the
// thread that created the device); nothing is locked.
#pragma once

#include "platform/dxgi.h"

using D3D_FEATURE_LEVEL = int32_t;
// The major version sits in bits 12 to 15 and the minor in bits 8 to 11, so plain integer
// comparison ranks the levels: 10_1 (0xa100) is above 10_0 (0xa000) and below 11_0 (0xb000).
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_1 = 0x9100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_2 = 0x9200;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_3 = 0x9300;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xa000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xa100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xb000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_1 = 0xb100;

constexpr UINT D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr UINT D3D_DRIVER_TYPE_HARDWARE = 1;
constexpr UINT D3D11_SDK_VERSION = 7;

constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
// Also the stride between the uniform binding ranges of the stages: the context computes base =
// stage index * 14. A change here moves the geometry and pixel ranges and has to go together with
// the bindings in the shader payloads.
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;
constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
// OMSetRenderTargets fills a local array of this length while looping over its target slots, so
// the number of slots must not exceed this constant.
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
// A marker for AlignedByteOffset, not a real offset: in Direct3D it places the element straight
// after the previous one of the same slot.
constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFF;
constexpr UINT D3D11_STANDARD_MULTISAMPLE_PATTERN = 0xFFFFFFFF;

// Bind, usage, access, misc and map values.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
// Bind values are single bits, so one resource can combine them, for example 0x8 | 0x20 = 0x28 for
// a texture that is both drawn to and sampled.
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
// Usages are alternatives, not bits, and are compared for equality. Map depends on the choice: it
// hands out a GL buffer pointer for a DYNAMIC buffer, and CPU memory for a staging resource.
constexpr UINT D3D11_USAGE_DEFAULT = 0;
constexpr UINT D3D11_USAGE_IMMUTABLE = 1;
constexpr UINT D3D11_USAGE_DYNAMIC = 2;
constexpr UINT D3D11_USAGE_STAGING = 3;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
// Map types are compared as whole values. For a GL buffer the context accepts just WRITE_DISCARD
// (4) and WRITE_NO_OVERWRITE (5); for staging memory it does not look at the type.
constexpr UINT D3D11_MAP_READ = 1;
constexpr UINT D3D11_MAP_WRITE = 2;
constexpr UINT D3D11_MAP_WRITE_DISCARD = 4;
constexpr UINT D3D11_MAP_WRITE_NO_OVERWRITE = 5;
// These two are bits: 1 | 2 = 3 asks for both planes, which ClearDepthStencilView then clears in a
// single GL call.
constexpr UINT D3D11_CLEAR_DEPTH = 1;
constexpr UINT D3D11_CLEAR_STENCIL = 2;
// Bits of the mask that CheckFormatSupport reports; test them with &, as one format can have
// several.
constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x100;
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;

// These are not GL modes, although some agree: line strip (3), triangle list (4) and triangle
// strip (5) do, but a point list is 1 where GL_POINTS is 0, and a line list is 2, which is
// GL_LINE_LOOP. The value therefore needs a mapping, not a cast, before it serves as the mode of a
// draw.
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;
using D3D11_PRIMITIVE_TOPOLOGY = UINT;

// The explicit 32-bit base type keeps the field at four bytes, as the stored records need. Zero is
// not a valid value here, so a zero-filled record is not the same as a default-constructed one.
enum D3D11_FILL_MODE : int32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
// The context treats the value as two questions: anything but NONE turns culling on, and then
// anything but FRONT culls the back faces.
enum D3D11_CULL_MODE : int32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
// The order is that of GL_NEVER (0x0200) to GL_ALWAYS (0x0207), but counting starts at 1, so a
// zero-filled field names no function.
enum D3D11_COMPARISON_FUNC : int32_t {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8
};
// Not a bit mask in spite of the name: depth is written when the value equals ALL and for no other
// value.
enum D3D11_DEPTH_WRITE_MASK : int32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
// Beware of the GL names when mapping these. The _SAT forms clamp, which GL calls GL_INCR and
// GL_DECR; the plain forms wrap, which GL calls GL_INCR_WRAP and GL_DECR_WRAP. With 8 bits, 255
// stays 255 under INCR_SAT and becomes 0 under INCR.
enum D3D11_STENCIL_OP : int32_t {
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8
};
// Numbering jumps from 11 to 14, so a lookup table indexed by the value must allow for the gap.
// The last two factors read the constant colour passed to OMSetBlendState.
enum D3D11_BLEND : int32_t {
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    // For colour the factor is min(source alpha, 1 - target alpha), and for alpha it is 1. Source
    // alpha 0.75 over target alpha 0.5 gives 0.5.
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15
};
// SUBTRACT is source minus target and REV_SUBTRACT is target minus source: for weighted values
// 0.75 and 0.25 that is 0.5 and -0.5. MIN and MAX ignore the blend factors.
enum D3D11_BLEND_OP : int32_t {
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5
};
// The values are built from bits: 0x1 makes mip filtering linear, 0x4 magnification, 0x10
// minification; 0x40 marks anisotropic and 0x80 comparison filtering. So 0x94 = 0x80 + 0x10 + 0x4
// is a comparison filter, linear for min and mag, with point mips.
enum D3D11_FILTER : int32_t {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5
};
// MIRROR_ONCE mirrors about zero one time and then clamps, so -0.25 reads as 0.25 and -3 reads the
// edge. BORDER is the mode that uses BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE : int32_t {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5
};
// One bit per channel, red in bit 0 up to alpha in bit 3. A mask of 0x7 writes colour and leaves
// the target's alpha as it was.
constexpr UINT8 D3D11_COLOR_WRITE_ENABLE_ALL = 0xF;

// The defaults matter beyond construction: with no rasterizer state bound, the context applies a
// default-constructed record, so changing a default changes such draws. Ten fields of four bytes
// make the 40 bytes checked below.
struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode = D3D11_FILL_SOLID;
    D3D11_CULL_MODE CullMode = D3D11_CULL_BACK;
    BOOL FrontCounterClockwise = FALSE;
    // A whole number of depth steps, passed to GL as the constant term of the polygon offset;
    // SlopeScaledDepthBias is the term multiplied by the slope.
    INT DepthBias = 0;
    FLOAT DepthBiasClamp = 0;
    FLOAT SlopeScaledDepthBias = 0;
    // GL has the opposite switch: TRUE here means depth clamping is off, and FALSE turns it on, so
    // that geometry outside the depth range is flattened onto its ends instead of being cut.
    BOOL DepthClipEnable = TRUE;
    BOOL ScissorEnable = FALSE;
    BOOL MultisampleEnable = FALSE;
    BOOL AntialiasedLineEnable = FALSE;
};

// One of the three operations runs per sample: Fail when the stencil test fails, DepthFail when it
// passes but the depth test does not, Pass when both pass. The record takes 16 bytes.
struct D3D11_DEPTH_STENCILOP_DESC {
    D3D11_STENCIL_OP StencilFailOp = D3D11_STENCIL_OP_KEEP;
    D3D11_STENCIL_OP StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    D3D11_STENCIL_OP StencilPassOp = D3D11_STENCIL_OP_KEEP;
    D3D11_COMPARISON_FUNC StencilFunc = D3D11_COMPARISON_ALWAYS;
};

// Also the fallback when no depth-stencil state is bound: depth test LESS with writes on, and no
// stencil.
struct D3D11_DEPTH_STENCIL_DESC {
    BOOL DepthEnable = TRUE;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    D3D11_COMPARISON_FUNC DepthFunc = D3D11_COMPARISON_LESS;
    BOOL StencilEnable = FALSE;
    // The two masks fill bytes 16 and 17, then two bytes of padding bring FrontFace to offset 20.
    // With two faces of 16 bytes the total is 52.
    UINT8 StencilReadMask = 0xFF;
    UINT8 StencilWriteMask = 0xFF;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// Seven 32-bit fields and one mask byte take 29 bytes, padded to 32. The padding is part of the
// stored layout, so the record must not be packed.
struct D3D11_RENDER_TARGET_BLEND_DESC {
    BOOL BlendEnable = FALSE;
    D3D11_BLEND SrcBlend = D3D11_BLEND_ONE;
    D3D11_BLEND DestBlend = D3D11_BLEND_ZERO;
    D3D11_BLEND_OP BlendOp = D3D11_BLEND_OP_ADD;
    D3D11_BLEND SrcBlendAlpha = D3D11_BLEND_ONE;
    D3D11_BLEND DestBlendAlpha = D3D11_BLEND_ZERO;
    D3D11_BLEND_OP BlendOpAlpha = D3D11_BLEND_OP_ADD;
    UINT8 RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
};

struct D3D11_BLEND_DESC {
    BOOL AlphaToCoverageEnable = FALSE;
    // When FALSE, RenderTarget[0] governs all eight targets and the other entries are not read;
    // when TRUE, entry i governs target i.
    BOOL IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

// Thirteen 32-bit values, with the border colour as four of them, give the 52 bytes checked below.
struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    D3D11_TEXTURE_ADDRESS_MODE AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    D3D11_TEXTURE_ADDRESS_MODE AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    D3D11_TEXTURE_ADDRESS_MODE AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    FLOAT MipLODBias = 0;
    UINT MaxAnisotropy = 1;
    D3D11_COMPARISON_FUNC ComparisonFunc = D3D11_COMPARISON_NEVER;
    FLOAT BorderColor[4] = {1, 1, 1, 1};
    // The two limits default to the whole range of a float, so the level of detail is not clamped
    // until a caller narrows them.
    FLOAT MinLOD = -3.402823466e+38f;
    FLOAT MaxLOD = 3.402823466e+38f;
};

// These checks guard the stored layout: a new field, a reordered mask or an enumeration with
// another base type would otherwise shift every later field of a loaded state without an error.
// 264 is 8 bytes of flags plus 8 * 32.
static_assert(sizeof(D3D11_RASTERIZER_DESC) == 40);
static_assert(sizeof(D3D11_DEPTH_STENCIL_DESC) == 52);
static_assert(sizeof(D3D11_BLEND_DESC) == 264);
static_assert(sizeof(D3D11_SAMPLER_DESC) == 52);

struct D3D11_BUFFER_DESC {
    UINT ByteWidth = 0;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
    UINT StructureByteStride = 0;
};

// Pitches are in bytes. The row pitch is the distance between rows and the slice pitch the
// distance between the depth slices of a 3D texture, so a buffer needs neither.
struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem = nullptr;
    UINT SysMemPitch = 0;
    UINT SysMemSlicePitch = 0;
};

// What Map fills in. Step from row to row by RowPitch, not by width times pixel size, since rows
// may be padded. For a dynamic buffer both pitches hold the buffer's size. The pointer is no
// longer valid after Unmap.
struct D3D11_MAPPED_SUBRESOURCE {
    void* pData = nullptr;
    UINT RowPitch = 0;
    UINT DepthPitch = 0;
};

struct D3D11_TEXTURE1D_DESC {
    UINT Width = 0;
    UINT MipLevels = 1;
    UINT ArraySize = 1;
    DXGI_FORMAT Format = 0;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
};

// Subresources count mips first, then slices: with 4 mips, subresource 6 is mip 2 of slice 1. The
// context relies on this numbering in Map and ResolveSubresource.
struct D3D11_TEXTURE2D_DESC {
    UINT Width = 0;
    UINT Height = 0;
    UINT MipLevels = 1;
    UINT ArraySize = 1;
    DXGI_FORMAT Format = 0;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
};

// There is no array size. Depth shrinks from mip to mip, unlike an array's slice count, so copies
// treat the two differently.
struct D3D11_TEXTURE3D_DESC {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 0;
    UINT MipLevels = 1;
    DXGI_FORMAT Format = 0;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
};

enum D3D11_SRV_DIMENSION : int32_t {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    D3D11_SRV_DIMENSION_BUFFER = 1,
    D3D11_SRV_DIMENSION_TEXTURE1D = 2,
    D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
    D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_SRV_DIMENSION_TEXTURE3D = 8,
    D3D11_SRV_DIMENSION_TEXTURECUBE = 9
};

// The union of the view kinds, as one record: mip range for the mip-mapped
// kinds, slice range for the arrays.
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format = 0;
    D3D11_SRV_DIMENSION ViewDimension = D3D11_SRV_DIMENSION_UNKNOWN;
    // The first mip the view shows; MipLevels then counts from there, so 2 and 3 cover mips 2, 3
    // and 4 of the resource.
    UINT MostDetailedMip = 0;
    UINT MipLevels = 1;
    UINT FirstArraySlice = 0;
    UINT ArraySize = 1;
};

// The numbers match D3D11_SRV_DIMENSION for the same kinds, 4 for 2D and 6 for multisampled 2D.
enum D3D11_RTV_DIMENSION : int32_t {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format = 0;
    D3D11_RTV_DIMENSION ViewDimension = D3D11_RTV_DIMENSION_UNKNOWN;
    // A target view covers one mip level, and the context attaches just that level to the
    // framebuffer.
    UINT MipSlice = 0;
};

// Per-vertex data advances with the vertex index; per-instance data advances with the instance, at
// the pace set by InstanceDataStepRate.
enum D3D11_INPUT_CLASSIFICATION : int32_t {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1
};

struct D3D11_INPUT_ELEMENT_DESC {
    const char* SemanticName = nullptr;
    UINT SemanticIndex = 0;
    DXGI_FORMAT Format = 0;
    UINT InputSlot = 0;
    // Counted in bytes from the start of one vertex or instance in its slot. The start of the data
    // within the buffer is a separate offset, given to IASetVertexBuffers.
    UINT AlignedByteOffset = 0;
    D3D11_INPUT_CLASSIFICATION InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    UINT InstanceDataStepRate = 0;
};

// In pixels, with the origin at the top left. The context passes the values to GL without flipping
// Y, because clip control already has the upper-left origin. Fractions are kept.
struct D3D11_VIEWPORT {
    FLOAT TopLeftX = 0;
    FLOAT TopLeftY = 0;
    FLOAT Width = 0;
    FLOAT Height = 0;
    FLOAT MinDepth = 0;
    FLOAT MaxDepth = 1;
};

enum D3D11_RESOURCE_DIMENSION : int32_t {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4
};

// The values are this layer's own and not the GUIDs of Windows. They must stay distinct, since
// they are what tells one interface from another in a query.
inline constexpr IID IID_ID3D11Device{0x0201};
inline constexpr IID IID_ID3D11Device1{0x0202};
inline constexpr IID IID_ID3D11DeviceContext{0x0203};
inline constexpr IID IID_ID3D11Resource{0x0204};
inline constexpr IID IID_ID3D11Buffer{0x0205};
inline constexpr IID IID_ID3D11Texture1D{0x0206};
inline constexpr IID IID_ID3D11Texture2D{0x0207};
inline constexpr IID IID_ID3D11Texture3D{0x0208};

struct ID3D11Device;

// Base of what a device creates. By COM convention a pointer handed out through an out parameter
// carries a reference that the caller releases.
struct ID3D11DeviceChild : IUnknown {
    virtual void GetDevice(ID3D11Device** device) = 0;
};

// GetType names the concrete kind, so that a caller holding the base can choose the interface to
// ask for.
struct ID3D11Resource : ID3D11DeviceChild {
    virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};
struct ID3D11Buffer : ID3D11Resource {
    virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};
struct ID3D11Texture1D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE1D_DESC* desc) = 0;
};
struct ID3D11Texture2D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
struct ID3D11Texture3D : ID3D11Resource {
    virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
    virtual void GetResource(ID3D11Resource** resource) = 0;
};
struct ID3D11ShaderResourceView : ID3D11View {
    virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
// No methods are needed, but the object's real type matters: the context casts target and depth
// views statically to its own classes, without a check, so a view from another implementation must
// not be passed.
struct ID3D11RenderTargetView : ID3D11View {};
struct ID3D11DepthStencilView : ID3D11View {};

struct ID3D11RasterizerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
struct ID3D11DepthStencilState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
struct ID3D11BlendState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

// Opaque handles to the caller. The context casts layouts and the three shader kinds statically to
// its own classes to reach their GL programs and vertex arrays.
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : ID3D11DeviceChild {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};

// Setters record a binding that later draws use. Constant buffers, viewport and render targets can
// reach GL at once; shaders, vertex input and the rasterizer, depth and blend states are sent by
// the next draw, so their order before it does not matter.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    // Changes slots start to start + count - 1 and leaves the others alone. A null array empties
    // that range, and slots past the end are ignored.
    virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void GSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
    // Views and samplers live in separate slots here; at draw time the pairs listed in the shader
    // payload join them into GL texture units.
    virtual void VSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void GSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetShaderResources(UINT start, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void GSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
    // A null vertex shader is allowed, but draws then do nothing. A null geometry or pixel shader
    // just leaves that stage empty.
    virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                             UINT instance_count) = 0;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    // Strides and offsets are in bytes, one per buffer; a null array counts as zeros.
    virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                    const UINT* strides, const UINT* offsets) = 0;
    // Offset is in bytes and start_index in whole indices; a draw adds the two after scaling the
    // index by 2 or 4 bytes.
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    // The context uses the first viewport of the list and ignores an empty or null list, which
    // leaves the previous viewport in force.
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) = 0;
    // Replaces the whole set: targets from count upward are unbound, and a null depth view removes
    // the depth buffer.
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depth) = 0;
    // Bit i of the mask lets sample i be written; 0xFFFFFFFF keeps them all.
    virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4],
                                 UINT sample_mask) = 0;
    virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) = 0;
    virtual void Draw(UINT vertex_count, UINT start_vertex) = 0;
    // base_vertex is added to every index read from the buffer and may be negative, so several
    // meshes can share one vertex buffer with indices that start at 0.
    virtual void DrawIndexed(UINT index_count, UINT start_index, INT base_vertex) = 0;
    virtual void DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex,
                               UINT start_instance) = 0;
    virtual void DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index,
                                      INT base_vertex, UINT start_instance) = 0;
    // A resource can have one mapping at a time; a second Map before Unmap gives E_INVALIDARG,
    // even for another subresource.
    virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, UINT map_type,
                        UINT map_flags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    // Needed before the GPU uses a mapped dynamic buffer, because GL raises an error for draws
    // that read a buffer still mapped this way. Without a mapping the call has no effect.
    virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                       UINT8 stencil) = 0;
    // Has no result to report: pairs that differ in kind, or textures that differ in size or
    // format, are left uncopied. Buffers may differ in size.
    virtual void CopyResource(ID3D11Resource* target, ID3D11Resource* source) = 0;
    virtual void ResolveSubresource(ID3D11Resource* target, UINT target_subresource,
                                    ID3D11Resource* source, UINT source_subresource,
                                    DXGI_FORMAT format) = 0;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Buffer** buffer) = 0;
    virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture1D** texture) = 0;
    virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data,
                                    ID3D11Texture3D** texture) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** view) = 0;
    // There is no description type for depth views, hence the untyped pointer. The context
    // attaches mip 0 of the view's texture.
    virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource, const void* desc,
                                           ID3D11DepthStencilView** view) = 0;
    // bytecode: a shader payload (platform/shader_payload.h).
    virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                      const void* bytecode, SIZE_T length,
                                      ID3D11InputLayout** layout) = 0;
    virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length,
                                         ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length,
                                      ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** shader) = 0;
    // State objects are made once and bound many times; the context reads their description again
    // when the binding has been marked as changed, not per draw.
    virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                          ID3D11RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                       ID3D11SamplerState** state) = 0;
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count,
                                                  UINT* levels) = 0;
    virtual void GetImmediateContext(ID3D11DeviceContext** context) = 0;
    virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, UINT driver_type, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* levels, UINT level_count, UINT sdk_version,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                          ID3D11DeviceContext** context);
