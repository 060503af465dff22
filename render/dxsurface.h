// Everything a shader reads or the pipeline draws into: shader resources,
// textures, render targets and depth buffers, one chain of classes held by
// shared pointers of their own type (no virtual destructor).
//
// A texture made from decoded image contents has no Direct3D objects until
// the first get_view or get_resource, which makes them with the device given
// and drops the contents. Targets keep their identity across re-creation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/d3d11.h"
#include "render/dxcom.h"
#include "util/dds.h"
#include "util/image.h"

class dxdevice;

class dxshader_resource {
public:
    virtual ID3D11ShaderResourceView* get_view(dxdevice& device) { return view.get(); }

    dxcom<ID3D11ShaderResourceView> view;
};

class dxtexture : public dxshader_resource {
public:
    dxtexture() = default;
    // Takes over one reference of each.
    dxtexture(int32_t width, int32_t height, int32_t depth, DXGI_FORMAT format,
              ID3D11Resource* resource, ID3D11ShaderResourceView* view);
    explicit dxtexture(std::shared_ptr<stx::image::abstract_image_readable> image);
    explicit dxtexture(std::shared_ptr<stx::image::file_contents> contents);
    ~dxtexture();

    ID3D11ShaderResourceView* get_view(dxdevice& device) override;
    virtual ID3D11Resource* get_resource(dxdevice& device);
    virtual ID3D11View* get_aux_view(dxdevice& device) { return nullptr; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    DXGI_FORMAT format = 0;
    dxcom<ID3D11Resource> resource;
    std::shared_ptr<stx::image::file_contents> pending_contents;
    std::string name;

protected:
    void make_pending(dxdevice& device);
};

class dxrender_target : public dxtexture {
public:
    // (Re)creates texture and views; false when nothing changed.
    bool create(dxdevice& device, DXGI_FORMAT format, uint32_t sample_count, int32_t width,
                int32_t height);

    dxcom<ID3D11RenderTargetView> render_target_view;
    uint32_t sample_count = 1;
};

class dxdepth_stencil : public dxtexture {
public:
    // (Re)creates the depth buffer (format 45); false when nothing changed.
    bool create(dxdevice& device, uint32_t sample_count, int32_t width, int32_t height);

    dxcom<ID3D11DepthStencilView> depth_stencil_view;
    uint32_t sample_count = 1;
};

// A created resource and its shader-resource view (none without bind flag 8).
struct dxtexture_objects {
    dxcom<ID3D11Resource> resource;
    dxcom<ID3D11ShaderResourceView> view;
};
