// hello_vga: a program of one's own on the emulated PC. It sets the planar 360 x 240 mode, draws
// a title, a frame and a sunset of palette ramps, then moves a ball on two pages flipped at the
// vertical retrace, for ten seconds or until a key is pressed. The launcher gives it a window
// and sound, or --headless, --shot, --video, --wav and the rest of its options (--help).
#include "launcher.h"
#include "planar_vga.h"

namespace {

constexpr uint8_t white = 15, yellow = 14, light_blue = 9;
constexpr uint8_t sky = 64;  // 64 entries, deep blue to orange

void draw_scene() {
    for (uint16_t i = 0; i < 64; ++i) vga_set_dac(sky + i, i, i / 2, 40 - i * 5 / 8);
    for (uint16_t y = 0; y < 240; ++y) vga_line(0, y, 359, y, static_cast<uint8_t>(sky + y * 64 / 240));
    vga_fill_circle(180, 190, 40, yellow);
    vga_line(0, 0, 359, 0, light_blue);
    vga_line(0, 239, 359, 239, light_blue);
    vga_line(0, 0, 0, 239, light_blue);
    vga_line(359, 0, 359, 239, light_blue);
    static const uint8_t title[] = "\x15HELLO FROM MY PROGRAM";  // a length byte, then the text
    vga_draw_string(title, 96, 12, white);
}

int hello_main() {
    if (!vga_set_mode_ex(6, 360, 240, 3)) return 1;
    // Page 2 keeps the scene; each frame copies it to the hidden page, draws the ball there
    // and shows that page at the next retrace: 600 frames of 60 Hz are ten seconds.
    vga_set_active_page(2);
    draw_scene();
    int16_t x = 40, y = 60, dx = 3, dy = 2;
    for (uint16_t frame = 0; frame < 600 && !rt_key_pressed(); ++frame) {
        const uint16_t page = frame & 1;
        vga_copy_page(2, page);
        vga_set_active_page(page);
        vga_fill_circle(static_cast<uint16_t>(x), static_cast<uint16_t>(y), 10, white);
        vga_show_page(page);  // returns at the start of the retrace that shows it
        if (x + dx < 12 || x + dx > 347) dx = static_cast<int16_t>(-dx);
        if (y + dy < 24 || y + dy > 227) dy = static_cast<int16_t>(-dy);
        x = static_cast<int16_t>(x + dx);
        y = static_cast<int16_t>(y + dy);
    }
    while (rt_key_pressed()) (void)rt_read_key();
    vga_text_mode();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramInfo info;
    info.name = "hello_vga";
    info.version = "0.1";
    info.summary = "a ball over a sunset on the planar 360 x 240 VGA mode";
    info.entry = hello_main;
    return launcher_main(argc, argv, info);
}
