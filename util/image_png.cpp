// libpng reports errors through a handler that must not return. The handler
// records the message and jumps back to write_with_libpng, which keeps no
// objects with destructors, so no C++ exception ever unwinds through libpng;
// the exception is raised after the libpng structures are destroyed.
#include "util/image_png.h"

#include <png.h>

#include <csetjmp>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "util/exception.h"
#include "util/image_formats.h"

namespace stx::image {

namespace {

// One session lives on write_png's stack and is handed to libpng twice, as error pointer and as
// I/O pointer, so all three callbacks report into the same object.
struct png_session {
    abstract_writer* writer = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string error;                 // libpng's message after a failure
    std::exception_ptr writer_failure;  // what the writer raised, if anything
};

void on_error(png_structp png, png_const_charp message)
{
    auto* session = static_cast<png_session*>(png_get_error_ptr(png));
    // Copied before the jump, because the text may lie in a stack frame that the jump abandons.
    session->error = message ? message : "";
    png_longjmp(png, 1);
}

void on_write(png_structp png, png_bytep bytes, png_size_t length)
{
    auto* session = static_cast<png_session*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        session->writer->write(bytes, static_cast<uint32_t>(length));
    } catch (...) {
        // Kept so that write_png can rethrow the writer's own exception with its type intact.
        session->writer_failure = std::current_exception();
        failed = true;
    }
    // Raised only after the catch block has closed: png_error leaves by a long jump, and jumping
    // out of a handler would skip the end of its exception's handling.
    if (failed)
        png_error(png, "write failed");
}

void on_flush(png_structp png)
{
    auto* session = static_cast<png_session*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        session->writer->flush();
    } catch (...) {
        session->writer_failure = std::current_exception();
        failed = true;
    }
    // As in on_write, the jump has to wait until the handler is finished.
    if (failed)
        png_error(png, "flush failed");
}

int colour_type_of(const abstract_image_readable& image)
{
    if (dynamic_cast<const image_R8G8B8A8*>(&image))
        return PNG_COLOR_TYPE_RGBA;
    if (dynamic_cast<const image_R8G8B8*>(&image))
        return PNG_COLOR_TYPE_RGB;
    if (dynamic_cast<const image_R8*>(&image))
        return PNG_COLOR_TYPE_GRAY;
    throw critical_exception() << "image type incompatable with png format";
}

// Row pointers into the image, or into a reordered copy for BGRA pixels.
std::vector<png_bytep> row_pointers(const abstract_image_readable& image,
                                    std::vector<unsigned char>& reordered)
{
    const int rows = image.height;
    // A negative height gives an empty list, and the loop below then does nothing.
    std::vector<png_bytep> pointers(static_cast<size_t>(std::max(rows, 0)));
    const bool bgra = dynamic_cast<const image_B8G8R8A8*>(&image) != nullptr;
    // The copy keeps the row pitch, padding included, so both cases use the same row offsets and
    // the caller's pixels stay unchanged. The returned pointers lead into this vector, which
    // therefore must outlive them and not be resized.
    if (bgra)
        reordered.assign(image.data, image.data + static_cast<size_t>(image.row_pitch) * pointers.size());
    for (int y = 0; y < rows; ++y) {
        unsigned char* row = bgra ? reordered.data() + static_cast<size_t>(y) * image.row_pitch
                                  : image.data + static_cast<std::ptrdiff_t>(y) * image.row_pitch;
        // Exchanges bytes 0 and 2 of each pixel: B, G, R, A = 10, 20, 30, 255 becomes 30, 20, 10,
        // 255.
        if (bgra)
            for (int x = 0; x < image.width; ++x)
                std::swap(row[4 * x], row[4 * x + 2]);
        pointers[static_cast<size_t>(y)] = row;
    }
    return pointers;
}

// Only trivially destructible locals live here: libpng may jump back to the setjmp.
bool write_with_libpng(png_session& session, const abstract_image_readable& image, int colour_type,
                       png_bytepp rows)
{
    // Returns 0 when first armed and 1 when on_error jumps back, so a failure in any call below
    // ends here as false. It must come before those calls.
    if (setjmp(png_jmpbuf(session.png)))
        return false;
    png_set_write_fn(session.png, &session, on_write, on_flush);
    png_set_compression_level(session.png, 5);
    // libpng refuses a zero height, or a negative one turned into a huge unsigned value, through
    // on_error, so an empty row list is never read.
    png_set_IHDR(session.png, session.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(session.png, session.info);
    png_write_image(session.png, rows);
    png_write_end(session.png, nullptr);
    return true;
}

} // namespace

void write_png(const abstract_image_readable& image, abstract_writer& writer)
{
    // Comes first, so an unsupported class throws before pixels are copied or libpng structures
    // exist.
    const int colour_type = colour_type_of(image);
    // Declared out here because rows may point into it until writing ends.
    std::vector<unsigned char> reordered;
    std::vector<png_bytep> rows = row_pointers(image, reordered);

    png_session session;
    session.writer = &writer;
    session.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, on_error, nullptr);
    if (!session.png)
        throw critical_exception() << "libpng error: " << "cannot create write structure";
    session.info = png_create_info_struct(session.png);
    bool written = false;
    if (!session.info)
        session.error = "cannot create info structure";
    else
        written = write_with_libpng(session, image, colour_type, rows.data());
    // Reached on success and on failure alike, and ahead of every throw below, so neither
    // structure leaks. A null info is accepted.
    png_destroy_write_struct(&session.png, &session.info);
    if (written)
        return;
    // Tested before the libpng message, since a writer failure also leaves "write failed" or
    // "flush failed" in session.error.
    if (session.writer_failure)
        std::rethrow_exception(session.writer_failure);
    throw critical_exception() << "libpng error: " << session.error;
}

} // namespace stx::image
