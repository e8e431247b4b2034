// advert: the animated advertisement in mode 13h. One header for all its parts: the frame buffer
// and blur, the matrix math, the point lattice, the beats, words and dot grid, the glyph capture
// and the program's spine. Plain procedures over static state.
#pragma once

#include <cstdint>

// ---- Program spine -----------------------------------------------------------------------------
constexpr uint16_t frame_bytes = 64640;  // 202 rows of 320
constexpr uint16_t frame_width = 320;
constexpr uint16_t frame_rows = 202;
constexpr uint16_t picture_rows = 200;

extern uint16_t frame_segment;  // DOS block of the frame buffer, 0 = none
extern uint8_t* frame_buffer;   // host view of that block

int advert_main();
uint16_t dos_alloc(uint16_t bytes);  // segment, or 0 on failure
void dos_free(uint16_t segment);
void mouse_hide_confine();

// ---- Frame buffer, palette and rising blur ------------------------------------------------------
// Defined here, as mat4_apply and trunc16 below, so that the per-point loops inline them.
inline void pixel_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer)
{
    if (x < frame_width && y < picture_rows)
        buffer[y * frame_width + x] = colour;
}
void dot_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer);
void palette_init();
// One row of the blur: new row y - 1 (320 bytes into out) from rows y - 1, y and y + 1 of
// buffer, 1 <= y <= 200. Reads only: the plain form of the pass that blur_show makes.
void blur_row(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out);
// The same row 32 or 64 pixels at a time in vector registers (AVX-512 with its byte permutations
// and GFNI where the processor has them, else AVX-512, else AVX2, else SSE2, chosen when the
// program starts): byte for byte what blur_row gives.
void blur_row_wide(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out);
// Each of those builds that the processor runs, 0 (SSE2) to blur_build_count() - 1 (the one
// blur_row_wide uses), for the tests.
int blur_build_count();
void blur_row_build(int build, const uint8_t* __restrict buffer, uint16_t y,
                    uint8_t* __restrict out);
// New rows y - 1 to y + rows - 2 (rows x 320 bytes into out) the same way, from rows y - 1 to
// y + rows of buffer. out is either apart from those rows or their own place one row up
// (buffer + (y - 1) x 320): the pass in place.
void blur_rows_wide(const uint8_t* buffer, uint16_t y, uint16_t rows, uint8_t* out);
void blur_show();

// ---- Matrix and rotation math -------------------------------------------------------------------
struct Mat4 {
    float m[16];  // row-major: (r, c) at 4 r + c
};
struct Vec4 {
    float x, y, z, w;
};

extern Mat4 rotation;

void mat4_clear(Mat4& m);
void mat4_mul(const Mat4& a, const Mat4& b, Mat4& out);
inline void mat4_apply(const Mat4& m, const Vec4& v, Vec4& out)
{
    float t[4];
    for (int r = 0; r < 4; r++) {
        double s = static_cast<double>(m.m[4 * r + 1]) * v.y;
        s += static_cast<double>(m.m[4 * r + 0]) * v.x;
        s += static_cast<double>(m.m[4 * r + 2]) * v.z;
        s += static_cast<double>(m.m[4 * r + 3]) * v.w;
        t[r] = static_cast<float>(s);
    }
    out = Vec4{t[0], t[1], t[2], t[3]};
}
void mat4_rotation(float ax, float ay, float az);

// ---- Point lattice, animation and projection ----------------------------------------------------
struct ModelPoint {
    float x, y, z;
};
struct SceneObject {
    float x, y, z;
    float ax, ay, az;
};
struct CameraAngles {
    float ax, ay, az;
};

constexpr int max_model_points = 500;
extern ModelPoint model_points[max_model_points];
extern int32_t point_count;
extern SceneObject scene_objects[2];
extern CameraAngles camera_angles;
extern float scene_time;
extern Mat4 object_rotation;

void scene_reset();
void lattice_build();
void scene_animate();
void outro_step();
// Projects the points several at a time in vector registers (eight with AVX-512, four with
// AVX2 or the baseline build, the best the processor runs, chosen when the program starts):
// point for point what one at a time gives.
void object_draw(int index, uint8_t* buffer, int16_t colour_low, int16_t colour_high,
                 float depth_scale);
// Each of those builds that the processor runs, 0 (the baseline) to object_draw_build_count() - 1
// (the one object_draw uses); another build number draws nothing.
int object_draw_build_count();
void object_draw_build(int build, int index, uint8_t* buffer, int16_t colour_low,
                       int16_t colour_high, float depth_scale);
// Truncation toward zero into 16 bits; anything outside the range becomes -32768.
inline int16_t trunc16(double v)
{
    if (!(v > -32769.0 && v < 32768.0))
        return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// ---- Beats, words and dot grid ------------------------------------------------------------------
constexpr int text_piece_count = 8;
constexpr int ad_text_size = 464;
constexpr int max_words = 1000;

extern const char* const text_pieces[text_piece_count];
extern char ad_text[ad_text_size];
extern int16_t word_start[max_words];
extern int16_t word_end[max_words];
extern int16_t last_word;
extern int16_t current_word;
extern uint8_t beat_next_row;
extern uint8_t beat_flag;
// Where beat_poll reads the tune's current row (the player's state block).
extern const volatile uint8_t* beat_row_source;

void str_append(char* dest, const char* src);
void text_build();
// Divides ad_text into words at its spaces (the second half of text_build).
void word_table_build();
void beat_reset();
void beat_poll();
void overlay_draw();

// ---- Glyph capture ------------------------------------------------------------------------------
constexpr int glyph_count = 255;  // codes 0 to 254
extern uint8_t glyph_table[glyph_count][64];

void font_capture();
