/*
 * Holds decoded images in memory and turns them into a device texture only when GetTexture is
 * first called. load, MakeSolidColour and SetView replace what the entry shows, and unload empties
 * it. Sizes come from the decoded contents when there are some, and from the device texture only
 * for an entry that was given a view.
 */
#include "render/texture.h"

#include "render/dxsurface.h"
#include "render/resource_gpu.h"
#include "util/dds.h"
#include "util/image_formats.h"

GTexture::~GTexture()
{
    unload();
}

bool GTexture::load(const std::shared_ptr<stx::abstract_reader>& stream)
{
    std::shared_ptr<stx::image::file_contents> file = stx::image::read_dds(*stream);
    // Nothing of the entry has changed yet, so a file without a first image leaves it as it was.
    if (!file || file->images.empty() || !file->images.front())
        return false;
    const stx::image::abstract_image_readable& first = *file->images.front();
    transparency = first.has_transparency();
    format = first.dxgi_format();
    contents = std::move(file);
    // Drops the device texture of earlier contents; GetTexture would otherwise go on returning it.
    texture.reset();
    return true;
}

void GTexture::unload()
{
    texture.reset();
    contents.reset();
    view_only_ = false;
}

void GTexture::SetView(std::shared_ptr<dxtexture> view)
{
    // The contents must go, or the getters would report their size instead of the view's.
    contents.reset();
    view_only_ = static_cast<bool>(view);
    texture = std::move(view);
}

std::shared_ptr<dxtexture> GTexture::GetTexture()
{
    if (!texture && contents)
        texture = resource_gpu_layer().make_texture(contents);
    return texture;
}

std::shared_ptr<dxtexture> GTexture::GetTextureOf(GTexture* texture)
{
    return texture ? texture->GetTexture() : std::shared_ptr<dxtexture>();
}

int GTexture::GetWidth() const
{
    if (contents)
        return contents->images.front()->width;
    return view_only_ && texture ? texture->width : 0;
}

int GTexture::GetHeight() const
{
    if (contents)
        return contents->images.front()->height;
    return view_only_ && texture ? texture->height : 0;
}

void GTexture::MakeSolidColour(const float colour[4])
{
    auto image = std::make_shared<stx::image::image_R8G8B8A8>(2, 2, 0);
    const stx::math::vector4<float> c{colour[0], colour[1], colour[2], colour[3]};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image->set_vector4(stx::math::vector3<int>{x, y, 0}, c);
    auto file = std::make_shared<stx::image::file_contents_mip_maps>();
    file->images.push_back(image);
    contents = file;
    format = image->dxgi_format();
    transparency = false;
    texture.reset();
}
