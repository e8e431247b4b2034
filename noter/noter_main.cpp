// The noter's start-up, run and shut-down, in this order: the "/#" switch, the line buffer,
// the music, the display mode, the palette, the timer, the text; then everything back.
#include <cstring>

#include "noter.h"
#include "noter_data.h"
#include "planar_vga.h"
#include "replay_kit.h"

uint8_t* line_buffer = nullptr;
const uint8_t* const text_area = noter_image;
const uint8_t* const tune_data = noter_image + text_area_size;

namespace {

constexpr uint16_t noter_mode = 6;  // 360 x 240, 256 colours

}  // namespace

int noter_main() {
    int count = rt_arg_count();
    if (count > 0 && std::strcmp(rt_arg(count), "/#") == 0) {
        dos_print_string("FUCK YOU - LAMER !!!\r\n$");
    }
    line_buffer = rt_heap_alloc(line_buffer_size);
    replay_init(tune_data);
    replay_start_song(0);
    replay_set_volume(0, 0, 0);
    vga_set_mode(noter_mode);
    set_noter_palette();
    install_timer(isr_address(timer_tick), timer_rate);
    type_text();
    remove_timer();
    replay_reset();
    vga_text_mode();
    return 0;
}
