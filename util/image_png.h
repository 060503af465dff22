// Writing an 8-bit RGBA, RGB or grey image as a PNG file through libpng
// (compression level 5, rows from y = 0, slice 0 only). Output goes through
// the writer's write; libpng's flushes call the writer's flush.
#pragma once

#include "util/image.h"
#include "util/stream.h"

namespace stx::image {

// image_R8G8B8A8 as colour type 6 (an image_B8G8R8A8 is reordered to RGBA),
// image_R8G8B8 as 2, image_R8 as 0; any other class raises critical_exception
// before anything is written. A libpng failure raises critical_exception
// "libpng error: " + libpng's message.
void write_png(const abstract_image_readable& image, abstract_writer& writer);

} // namespace stx::image
