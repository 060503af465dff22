// A texture of the texture manager: a DDS file decoded into memory at load;
// the device texture over it is made the first time the renderer asks.
#pragma once

#include <memory>
#include <utility>

#include "render/resource.h"

class dxtexture;
namespace stx::image {
class file_contents;
}

class GTexture : public CResourceManaged {
public:
    ~GTexture() override;

    bool load(const std::shared_ptr<stx::abstract_reader>& stream) override;
    bool is_loaded() const override { return contents || view_only_; }
    void unload() override;

    // A new reference to the device texture, made on first use (render
    // thread); empty while not loaded.
    std::shared_ptr<dxtexture> GetTexture();
    static std::shared_ptr<dxtexture> GetTextureOf(GTexture* texture);
    std::pair<int, int> GetSize() const { return {GetWidth(), GetHeight()}; }
    int GetWidth() const;
    int GetHeight() const;

    // A 2 x 2 R8G8B8A8 image of one colour, not transparent.
    void MakeSolidColour(const float colour[4]);
    // Shows a texture made in code (a render target) under this entry's
    // name, with no file behind it: loaded while it has the view, its size
    // the view's. None empties the entry. Under the manager's lock.
    void SetView(std::shared_ptr<dxtexture> view);

    std::shared_ptr<dxtexture> texture;
    bool transparency = true;
    // The decoded file: every mip level, slice and cube face in file order.
    std::shared_ptr<stx::image::file_contents> contents;
    int format = 0; // DXGI format of the first image

private:
    bool view_only_ = false;
};
