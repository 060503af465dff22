// Writing an 8-bit colour or 5-5-5-1 image as an uncompressed Windows bitmap
// (rows bottom-up, slice 0 only). The writer is neither flushed nor closed.
#pragma once

#include "util/image.h"
#include "util/stream.h"

namespace stx::image {

// image_R8G8B8A8 and image_B8G8R8A8 as 32 bits, image_R8G8B8 as 24,
// image_B5G5R5A1 as 16; any other class raises critical_exception before
// anything is written.
void write_bmp(const abstract_image_readable& image, abstract_writer& writer);

} // namespace stx::image
