/*
 * Writes an indexed picture through libpng and turns a failure into one error line.
 * write_frame_png reduces a frame to a still picture and hands it to write_indexed_png, which owns
 * the file and the libpng structures, while encode makes the calls that can jump out on an error.
 * A failed write removes the file, so no partial picture stays behind.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

struct PngError {
    std::string message;
};

// libpng requires that an error handler not return. The message goes first into the PngError in
// write_indexed_png's frame, which outlives the jump back into encode.
void on_png_error(png_structp png, png_const_charp msg) {
    static_cast<PngError*>(png_get_error_ptr(png))->message = msg;
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The part that may longjmp: no objects with destructors live here.
bool encode(FILE* f, png_structp png, png_infop info, int width, int height, const uint8_t* pixels,
            const png_color* colours) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    // One byte a pixel and no padding: row y starts at y * width, computed in size_t so that a
    // large picture does not overflow int.
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width)));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool write_indexed_png(const std::string& path, int width, int height, const uint8_t* pixels, const Palette8& palette,
                       std::string& error) {
    // Refused before the file is opened, so an existing file at this path is left alone.
    if (width <= 0 || height <= 0) {
        error = "cannot write " + path + ": empty picture";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    PngError pe;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &pe, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    // Cleared so that an old errno is not reported; when it stays 0, libpng's own message is used.
    errno = 0;
    bool ok = png && info && encode(f, png, info, width, height, pixels, colours);
    int err = ok ? 0 : errno;  // a failed write leaves the system's reason (a full disk)
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only here, so closing can fail after a good encode. An
    // earlier failure keeps its own reason.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        error = "cannot write " + path +
                (err                  ? std::string(": ") + std::strerror(err)
                 : pe.message.empty() ? ""
                                      : ": " + pe.message);
        std::remove(path.c_str());
    }
    return ok;
}

bool write_frame_png(const std::string& path, const pc::Frame& frame, std::string& error) {
    const StillPicture p = still_picture(frame);
    return write_indexed_png(path, p.width, p.height, p.pixels, p.palette, error);
}

}  // namespace host
