// Text manifests of effect containers. One line per item, '#' starts a
// comment, words are separated by blanks, settings are key=value:
//
//   rasterizer NAME fill= cull= front_ccw= depth_bias= bias_clamp= slope_bias=
//              depth_clip= scissor= multisample= line_aa=
//   depth_stencil NAME depth= write= func= stencil= read_mask= write_mask=
//              front=FAIL,DEPTH_FAIL,PASS,FUNC back=FAIL,DEPTH_FAIL,PASS,FUNC
//   blend NAME alpha_to_coverage= independent=
//              target=INDEX:ENABLE,SRC,DEST,OP,SRC_A,DEST_A,OP_A,MASK
//              (the same settings for every target unless independent=1)
//   sampler NAME filter= address=U[,V,W] lod_bias= max_anisotropy= comparison=
//              border=R,G,B,A min_lod= max_lod=
//   drop rasterizer|depth_stencil|blend|sampler NAME
//   vertex_shader|geometry_shader|pixel_shader NAME source=FILE.glsl
//     input SEMANTIC INDEX FORMAT LOCATION     (vertex shaders)
//     cbuffer NAME SLOT BYTES
//     texture NAME FIRST_SLOT COUNT
//     sampler_slot NAME SLOT
//     sampling TEXTURE SAMPLER UNIT             (GLSL binding = UNIT)
//   technique NAME order=
//     pass NAME topology=list|strip|N rasterizer= depth_stencil= blend=
//          stencil_ref= sample_mask= blend_factor=A,B,C,D vs= gs= ps=
//
// A state named again replaces the earlier one, so an effect's manifest can
// change a state of the shared one. Lines of a shader or technique belong to
// the last one opened. Errors throw std::runtime_error with file and line.
#pragma once

#include <string>

#include "tools/effect_container.h"

namespace fxtool {

// Adds the manifest's items to the container; GLSL sources are read from
// the manifest's folder.
void read_manifest(const std::string& path, container& into);

} // namespace fxtool
