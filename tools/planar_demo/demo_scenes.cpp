// The scenes of the demonstration. Every scene sets its own mode, so each starts from a clean
// screen and the BIOS's default palette, to which it adds two ramps of its own.
#include <cmath>
#include <cstring>

#include "demo.h"
#include "pc.h"
#include "planar_vga.h"

namespace {

// Palette indexes of the default palette and of the ramps set below.
constexpr uint8_t black = 0, blue = 1, green = 2, red = 4, brown = 6, grey = 7, dark_grey = 8, light_blue = 9,
                  light_green = 10, light_red = 12, yellow = 14, white = 15;
constexpr uint8_t sky = 128;   // 64 entries, deep blue to pale gold
constexpr uint8_t fire = 192;  // 64 entries, dark red to yellow

int16_t sine[256];  // sin(2 pi i / 256) * 256

void make_tables() {
    for (int i = 0; i < 256; ++i)
        sine[i] = static_cast<int16_t>(std::lround(std::sin(i * 6.283185307179586 / 256) * 256));
}
int16_t cosine(int i) { return sine[(i + 64) & 255]; }

void set_ramps() {
    for (uint16_t i = 0; i < 64; ++i) {
        vga_set_dac(sky + i, i / 2, i * 3 / 4 + 4 > 63 ? 63 : i * 3 / 4 + 4, 40 + i / 3 > 63 ? 63 : 40 + i / 3);
        vga_set_dac(fire + i, 20 + i * 43 / 63, i, i / 4);
    }
}

// A bouncing coordinate: 0 .. span .. 0.
uint16_t bounce(uint32_t t, uint16_t span) {
    const uint32_t m = t % (2u * span);
    return static_cast<uint16_t>(m < span ? m : 2u * span - m);
}

// Length-prefixed copies of C strings, two at a time.
const uint8_t* text(const char* s) {
    static uint8_t buffers[2][256];
    static int next = 0;
    uint8_t* b = buffers[next++ & 1];
    const size_t n = std::strlen(s) < 255 ? std::strlen(s) : 255;
    b[0] = static_cast<uint8_t>(n);
    std::memcpy(b + 1, s, n);  // NOLINT(bugprone-not-null-terminated-result): a length byte, no terminator
    return b;
}

// "label" followed by a number, right-aligned in `digits` places.
const uint8_t* text_number(const char* label, uint32_t value, int digits) {
    char s[64];
    size_t n = std::strlen(label) < 40 ? std::strlen(label) : 40;
    std::memcpy(s, label, n);
    for (int d = digits - 1; d >= 0; --d, value /= 10)
        s[n + d] = value || d == digits - 1 ? static_cast<char>('0' + value % 10) : ' ';
    s[n + digits] = 0;
    return text(s);
}

void title_bar(const char* title, const char* subtitle) {
    vga_fill_rect(0, 0, 359, 19, blue);
    vga_line(0, 20, 359, 20, light_blue);
    vga_draw_string(text(title), 8, 2, white);
    vga_draw_string(text(subtitle), 8, 11, yellow);
}

}  // namespace

bool escape_pressed() {
    while (rt_key_pressed()) {
        const uint8_t key = rt_read_key();
        if (key == 0) {
            (void)rt_read_key();  // the scan code of an extended key
            continue;
        }
        if (key == 27) return true;
    }
    return false;
}

// Double buffering over three pages: page 2 keeps the background, each frame copies it through
// the latches onto the hidden page, draws there and flips.
bool scene_pages(uint16_t frames) {
    make_tables();
    vga_set_mode(6);
    set_ramps();
    vga_set_active_page(2);
    vga_clear(16 + 2);
    title_bar("PAGES AND FLIPPING", "draw on a hidden page, show it at retrace");
    for (uint16_t x = 0; x < 360; x += 30) vga_line(x, 21, x, 239, 16 + 5);
    for (uint16_t y = 30; y < 240; y += 30) vga_line(0, y, 359, y, 16 + 5);
    for (uint16_t i = 0; i < 8; ++i)
        vga_fill_rect(8 + i * 12, 222, 17 + i * 12, 233, static_cast<uint8_t>(fire + i * 8));

    for (uint16_t f = 0; f < frames; ++f) {
        const uint16_t back = f & 1;
        vga_copy_page(2, back);
        vga_set_active_page(back);
        // A fan of lines turning about the centre.
        for (int i = 0; i < 24; ++i) {
            const int a = f * 2 + i * 256 / 24;
            vga_line(180, 130, static_cast<uint16_t>(180 + cosine(a) * 88 / 256),
                     static_cast<uint16_t>(130 + sine[a & 255] * 88 / 256), static_cast<uint8_t>(sky + 16 + i * 2));
        }
        // Rings that breathe, and a filled ball that bounces.
        const uint16_t r = static_cast<uint16_t>(18 + (sine[(f * 3) & 255] + 256) * 12 / 512);
        vga_circle(52, 130, r, light_green);
        vga_circle(52, 130, static_cast<uint16_t>(r / 2), green);
        vga_fill_circle(static_cast<uint16_t>(286 + bounce(f * 2u, 52)),
                        static_cast<uint16_t>(48 + bounce(f * 3u, 160)), 14, static_cast<uint8_t>(fire + 40));
        vga_fill_rect(static_cast<uint16_t>(120 + bounce(f, 100)), 200, static_cast<uint16_t>(150 + bounce(f, 100)),
                      212, light_red);
        vga_draw_string(text_number("drawn on page ", back, 1), 200, 222, white);
        vga_draw_string(text_number("frame ", f, 5), 200, 231, grey);
        vga_show_page(back);
        if (escape_pressed()) return false;
    }
    return true;
}

namespace {

constexpr uint16_t sprite_size = 32;
uint8_t sprite[sprite_size * sprite_size];

// A shaded ball with a transparent (colour 0) surround and a ring cut out of it.
void make_sprite() {
    for (int y = 0; y < sprite_size; ++y)
        for (int x = 0; x < sprite_size; ++x) {
            const int dx = x - 15, dy = y - 15, d2 = dx * dx + dy * dy;
            uint8_t c = 0;
            if (d2 <= 15 * 15 && !(d2 >= 8 * 8 && d2 < 10 * 10)) {
                const int light = 63 - ((x - 10) * (x - 10) + (y - 9) * (y - 9)) / 8;
                c = static_cast<uint8_t>(fire + (light < 0 ? 0 : light));
            }
            sprite[y * sprite_size + x] = c;
        }
}

struct XorShapes {
    uint16_t x, y, r;
};

void draw_xor_shapes(const XorShapes& s) {
    vga_op_xor();
    vga_fill_rect_op(s.x, s.y, static_cast<uint16_t>(s.x + 40), static_cast<uint16_t>(s.y + 24), 0x2F);
    vga_circle_op(static_cast<uint16_t>(s.x + 20), static_cast<uint16_t>(s.y + 12), s.r, 0x1F);
    vga_draw_string_op(text("XOR"), static_cast<uint16_t>(s.x + 8), static_cast<uint16_t>(s.y + 8), 0x3F);
    vga_op_replace();
}

}  // namespace

// XOR shapes that erase themselves by being drawn again, and a sprite blitted with colour 0
// transparent whose old place is restored from a clean copy of the background on page 1.
bool scene_xor_and_blits(uint16_t frames) {
    make_tables();
    make_sprite();
    vga_set_mode(6);
    set_ramps();
    vga_set_active_page(1);
    for (uint16_t y = 21; y < 240; ++y) vga_fill_rect(0, y, 359, y, static_cast<uint8_t>(sky + (y - 21) * 63 / 218));
    for (uint16_t x = 0; x < 360; x += 16) vga_line(x, 239, static_cast<uint16_t>(x / 2 + 90), 120, 16 + 9);
    vga_fill_rect(170, 21, 173, 239, dark_grey);
    title_bar("XOR DRAWING AND BLITS", "left: XOR twice; right: transparent blits");
    for (int i = 0; i < 4; ++i)
        vga_blit_opaque(sprite, static_cast<uint16_t>(8 + i * 37), 200, sprite_size, sprite_size);
    vga_copy_page(1, 0);
    vga_set_active_page(0);
    vga_show_page(0);

    XorShapes old{};
    uint16_t ox = 0, oy = 0;
    for (uint16_t f = 0; f < frames; ++f) {
        const XorShapes now{static_cast<uint16_t>(4 + bounce(f * 2u, 118)),
                            static_cast<uint16_t>(26 + bounce(f * 3u, 140)), static_cast<uint16_t>(6 + bounce(f, 14))};
        const uint16_t nx = static_cast<uint16_t>(180 + bounce(f * 3u, 144)),
                       ny = static_cast<uint16_t>(24 + bounce(f * 2u, 180));
        vga_wait_retrace();
        if (f > 0) {
            draw_xor_shapes(old);  // the second XOR gives the background back
            vga_copy_rect(1, ox & ~3u, oy, static_cast<uint16_t>((ox & ~3u) + sprite_size + 3),
                          static_cast<uint16_t>(oy + sprite_size - 1), 0, ox & ~3u, oy);
        }
        draw_xor_shapes(now);
        vga_blit(sprite, nx, ny, sprite_size, sprite_size);
        old = now;
        ox = nx;
        oy = ny;
        if (escape_pressed()) return false;
    }
    return true;
}

// A virtual screen of 720 x 360 panned pixel by pixel in both directions, with a status bar
// below a split screen that shows video memory from offset 0: the bar at rows 0-39.
bool scene_wide_screen(uint16_t frames) {
    make_tables();
    vga_set_mode_ex(6, 720, 360, 1);
    set_ramps();
    for (uint16_t y = 40; y < 300; ++y) vga_fill_rect(0, y, 719, y, static_cast<uint8_t>(sky + (y - 40) * 63 / 259));
    vga_fill_circle(560, 110, 36, static_cast<uint8_t>(fire + 60));
    vga_circle(560, 110, 44, static_cast<uint8_t>(fire + 40));
    vga_circle(560, 110, 50, static_cast<uint8_t>(fire + 20));
    // Mountains: runs of lines up and down.
    uint16_t px = 0, py = 250;
    for (int i = 0; px < 719; ++i) {
        const uint16_t nx = static_cast<uint16_t>(px + 30 + (i * 37) % 50 > 719 ? 719 : px + 30 + (i * 37) % 50);
        const uint16_t ny = static_cast<uint16_t>(i & 1 ? 250 + (i * 13) % 40 : 150 + (i * 29) % 70);
        for (uint16_t k = 0; k < 40; ++k)
            vga_line(px, static_cast<uint16_t>(py + k), nx, static_cast<uint16_t>(ny + k),
                     static_cast<uint8_t>(16 + 4 + k / 8));
        px = nx;
        py = ny;
    }
    for (uint16_t x = 0; x < 720; x += 20)
        vga_fill_rect(x, 300, static_cast<uint16_t>(x + 19), 359, (x / 20) & 1 ? green : brown);
    for (uint16_t x = 0; x < 720; x += 80) {
        vga_draw_string_opaque(text_number("x ", x, 3), static_cast<uint16_t>(x + 4), 306, white, black);
        vga_line(x, 300, x, 359, yellow);
    }
    vga_draw_string_opaque(text("the virtual screen is 720 x 360 pixels"), 40, 60, white, blue);
    vga_draw_string_opaque(text("the window shows 360 x 200 of it"), 400, 250, white, red);
    // The status bar, where the split screen finds it. The pel panning moves the picture below
    // the split as well (as on a VGA), so the bar reaches 3 pixels past the visible width.
    vga_fill_rect(0, 0, 363, 39, blue);
    vga_line(0, 0, 363, 0, light_blue);
    vga_draw_string(text("SPLIT SCREEN: THIS BAR DOES NOT SCROLL"), 8, 6, yellow);
    vga_split_screen(200);

    for (uint16_t f = 0; f < frames; ++f) {
        const uint16_t x = bounce(f, 360), y = static_cast<uint16_t>(40 + bounce(f, 80));
        vga_draw_string_opaque(text_number("window x ", x, 3), 8, 20, white, blue);
        vga_draw_string_opaque(text_number("y ", y, 3), 112, 20, white, blue);
        vga_draw_string_opaque(text_number("panning ", (x & 3) * 2, 1), 168, 20, light_green, blue);
        vga_show_window(0, x, y);  // returns in the retrace
        if (escape_pressed()) return false;
    }
    return true;
}

namespace {

uint8_t upside_down[1024];

void draw_font_grid(uint16_t top, uint8_t first_code) {
    for (uint16_t row = 0; row < 8; ++row)
        for (uint16_t col = 0; col < 16; ++col) {
            const uint8_t code = static_cast<uint8_t>(first_code + row * 16 + col);
            vga_draw_char_opaque(code, static_cast<uint16_t>(30 + col * 19), static_cast<uint16_t>(top + row * 11),
                                 white, static_cast<uint8_t>(sky + row * 6 + col));
        }
}

}  // namespace

// The ROM's 8 x 8 font, both halves, at every x mod 4; then the upper half replaced.
bool scene_font(uint16_t frames) {
    vga_set_mode(6);
    set_ramps();
    vga_clear(16 + 1);
    title_bar("THE ROM FONT", "codes 0-127 and 128-255, opaque, at any x");
    draw_font_grid(26, 0);
    draw_font_grid(118, 128);
    vga_draw_string(text("vga_draw_string: transparent, on any pixel"), 9, 212, light_green);
    for (uint16_t f = 0; f < frames; ++f) {
        if (f == frames / 2) {
            const FarAddr rom = vga_state.font_high.rom;
            for (uint16_t g = 0; g < 128; ++g)
                for (uint16_t r = 0; r < 8; ++r)
                    upside_down[g * 8 + r] =
                        far_read8(FarAddr{rom.seg, static_cast<uint16_t>(rom.off + g * 8 + 7 - r)});
            vga_set_font(upside_down, 1);
            draw_font_grid(118, 128);
            vga_fill_rect(0, 224, 359, 239, 16 + 1);
            vga_draw_string(text("vga_set_font: 128-255 now upside down"), 9, 226, yellow);
        }
        vga_wait_retrace();
        if (escape_pressed()) return false;
    }
    return true;
}
