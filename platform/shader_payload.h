// What the graphics layer takes as shader "bytecode": a payload of our own.
//
//   "BRXS" | u32 version (1) | u32 stage (0 vertex, 1 geometry, 2 pixel)
//   | u32 n, n x (u32 name length, name bytes, u32 semantic index,
//                 u32 format, u32 location)          vertex inputs
//   | u32 n, n x (u32 texture slot, u32 sampler slot, u32 unit)   samplings
//   | u32 length, GLSL 4.50 text (no terminating zero)
//
// All numbers little-endian. Inputs are matched against input-layout elements
// by semantic name (case-insensitive) and index and read at
// `layout(location = L)`. Each sampling binds the view of the texture slot and
// the sampler of the sampler slot to texture unit `unit`, which the GLSL
// names with `layout(binding = unit)`; units are shared by all stages, so the
// stages of one pass use distinct units. The text is compiled as a separable
// program of its stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct shader_input {
    std::string semantic;
    uint32_t index = 0;
    int32_t format = 0;
    uint32_t location = 0;
};

struct shader_sampling {
    uint32_t texture_slot = 0;
    uint32_t sampler_slot = 0;
    uint32_t unit = 0;
};

enum class shader_stage : uint32_t { vertex = 0, geometry = 1, pixel = 2 };

struct shader_payload {
    shader_stage stage = shader_stage::vertex;
    std::vector<shader_input> inputs;
    std::vector<shader_sampling> samplings;
    std::string glsl;
};

std::vector<unsigned char> write_shader_payload(const shader_payload& payload);
// False when the bytes are not a whole, well-formed payload.
bool read_shader_payload(const void* bytes, size_t length, shader_payload& out);

// The GLSL log of the last shader that failed to compile.
const std::string& last_shader_log();

} // namespace platform
