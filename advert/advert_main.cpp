// The program's spine: start-up in its fixed order, the unpaced frame loop, the closing flight
// after ESC and the shut-down.
#include <cstring>

#include "advert.h"
#include "advert_tune.h"
#include "pc.h"

constexpr uint8_t key_esc = 27;
constexpr float flight_end_z = 200.0f;
constexpr int exit_no_memory = 8;

uint16_t dos_alloc(uint16_t bytes)
{
    uint16_t segment = 0;
    if (!dos_alloc_paragraphs(static_cast<uint16_t>(bytes / 16), &segment))
        return 0;
    return segment;
}

void dos_free(uint16_t segment)
{
    dos_free_segment(segment);
}

void mouse_hide_confine()
{
    if (!mouse_driver_present())
        return;
    mouse_call(2, 0, 0);
    mouse_call(7, 0, 319);
    mouse_call(8, 0, 200);
}

int advert_main()
{
    font_capture();
    mouse_hide_confine();

    frame_segment = dos_alloc(frame_bytes);
    if (frame_segment == 0) {
        // Without its frame buffer the program draws nothing: back to text mode, timer untouched,
        // and it says why, with DOS's code for too little memory.
        frame_buffer = nullptr;
        bios_set_mode(0x03);
        dos_print_string("Not enough memory\r\n$");
        return exit_no_memory;
    }
    frame_buffer = far_ptr(FarAddr{frame_segment, 0});
    std::memset(frame_buffer, 0, frame_bytes);

    scene_reset();
    lattice_build();
    beat_reset();
    text_build();
    palette_init();

    beat_row_source = &advert_music_area.state.row;
    amd_start(advert_music_area.module, &advert_music_area.state, 0);

    for (;;) {
        if (dos_console_poll() == key_esc)
            break;
        beat_poll();
        scene_animate();
        overlay_draw();
        blur_show();
    }

    while (scene_objects[0].z < flight_end_z) {
        outro_step();
        blur_show();
    }

    amd_stop();
    dos_free(frame_segment);
    frame_segment = 0;
    frame_buffer = nullptr;
    bios_set_mode(0x03);
    return 0;
}
