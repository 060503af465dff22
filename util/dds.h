// Reading DirectDraw Surface files into images: one image per mip level, six
// faces of such lists for a cube map. Pixel bytes are copied as they are; the
// class of the images follows the header's pixel format.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "util/image.h"
#include "util/stream.h"

namespace stx::image {

// The images of one file. Every image owns its storage.
class file_contents {
public:
    virtual ~file_contents() = default;
    std::vector<std::shared_ptr<abstract_image_readable>> images;
};

// A 2-D or volume texture: images[i] is mip level i.
class file_contents_mip_maps : public file_contents {};

// A cube map: images[face * mip_count + level], faces in file order.
class file_contents_cube : public file_contents {
public:
    int32_t mip_count = 0;
};

// Reads a DDS file forward from the reader's current position and leaves the
// reader after the last image. A malformed header raises critical_exception
// naming the failed condition; pixel data shorter than the header announces
// raises the reader's past_end_exception before anything is allocated for it.
std::shared_ptr<file_contents> read_dds(abstract_reader& reader);

} // namespace stx::image
