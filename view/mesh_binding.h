// What the map-object passes share to draw a mesh: whether it can be drawn
// yet, and binding its vertex and index buffers.
//
// Threads: the render thread only.
#pragma once

#include <memory>

#include "render/dxdevice.h"
#include "render/mesh.h"

// A mesh a draw can take its buffers from; one still loading draws nothing.
inline bool GFXMeshDrawable(const GMesh* mesh, bool animated)
{
    return mesh && mesh->is_loaded() && mesh->triangle_count != 0 && mesh->animated == animated;
}

// The mesh's vertices of its kind at slot 0, its tangents at slot 1 when
// normal mapped, and its 16-bit indices.
inline void GFXBindMesh(dxdevice& device, GMesh& mesh, bool animated, bool normal_mapped = false)
{
    const std::shared_ptr<dxvertex_buffer_base> vertices =
        animated ? mesh.GetAnimatedVertexBuffer(device) : mesh.GetStaticVertexBuffer(device);
    device.set_vertex_buffer(0, vertices.get());
    if (normal_mapped)
        device.set_vertex_buffer(1, mesh.GetTangentBuffer(device).get());
    const std::shared_ptr<dxindex_buffer> indices = mesh.GetIndexBuffer(device);
    device.context->IASetIndexBuffer(indices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);
}
