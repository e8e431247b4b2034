// planar_demo: a tour of the planar VGA library on the emulated PC. Pages flipped behind the
// picture, lines, circles and filled shapes, XOR drawing, blits and latch copies, a wide virtual
// screen panned pixel by pixel under a split-screen status bar, and the ROM font. ESC ends it.
#include "demo.h"
#include "launcher.h"
#include "planar_vga.h"

namespace {

int demo_main() {
    for (;;) {
        if (!scene_pages(420)) break;
        if (!scene_xor_and_blits(420)) break;
        if (!scene_wide_screen(900)) break;
        if (!scene_font(300)) break;
    }
    vga_text_mode();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramInfo info;
    info.name = "planar_demo";
    info.summary = "a tour of the planar VGA library: pages, shapes, blits, panning";
    info.entry = demo_main;
    return launcher_main(argc, argv, info);
}
