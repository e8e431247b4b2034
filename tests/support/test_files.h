// Small helpers of the tests that run programs: a temporary directory, whole files, PNGs read back.
#pragma once

#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_files {

// Gives tests a scratch directory that lives as long as its object, and reads back the files that
// programs leave behind, either as raw bytes or as decoded PNGs. The readers report failure
// through their result: no bytes, or a Png whose ok is false.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "host-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a
        // null. If it fails, dir_ stays empty.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        dir_ = mkdtemp(buf.data()) ? buf.data() : "";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// A file that cannot be opened gives an empty vector, just as an empty file does.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Png {
    bool ok = false;
    int width = 0, height = 0, bit_depth = 0, color_type = 0;
    std::vector<std::array<uint8_t, 3>> palette;
    // Row after row without padding, one byte per pixel: palette indices in an 8-bit palette
    // image.
    std::vector<uint8_t> pixels;
};

inline Png read_png(const std::string& path) {
    Png out;
    // Declared before setjmp, so a jump back from libpng does not skip its destructor.
    std::vector<png_bytep> rows;
    // The simplified API does not give the raw palette indices; use the full one.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors in the libpng calls below land here; the caller gets a fresh Png, not a half-filled
    // one.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return Png{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n))
        for (int i = 0; i < n; ++i) out.palette.push_back({pal[i].red, pal[i].green, pal[i].blue});
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    rows.resize(size_t(out.height));
    // The row pointers lead into out.pixels, so the image is decoded straight into the result.
    for (int y = 0; y < out.height; ++y) rows[size_t(y)] = out.pixels.data() + size_t(y) * size_t(out.width);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.ok = true;
    return out;
}

}  // namespace test_files
