// The advertisement text and its words, the beat detector that follows the tune's row, and the
// overlay of each frame: the pulsing dot grid and, on a beat, the next word at double size.
#include <cmath>

#include "advert.h"

char ad_text[ad_text_size];
int16_t word_start[max_words];
int16_t word_end[max_words];
int16_t last_word = 0;
int16_t current_word = 0;
uint8_t beat_next_row = 0;
uint8_t beat_flag = 0;
const volatile uint8_t* beat_row_source = nullptr;
uint8_t glyph_table[glyph_count][64];  // filled once by font_capture

constexpr uint8_t grid_colour = 25;
constexpr uint8_t word_colour = 49;
constexpr int16_t word_top = 180;

void str_append(char* dest, const char* src)
{
    while (*dest != 0)
        dest++;
    while ((*dest++ = *src++) != 0) {}
}

void text_build()
{
    ad_text[0] = 0;
    int used = 0;
    for (const char* piece : text_pieces) {
        int len = 0;
        while (piece[len] != 0)
            len++;
        if (used + len >= ad_text_size)
            break;  // the pieces are made to fit; never cut one
        str_append(ad_text, piece);
        used += len;
    }
    word_table_build();
}

// Only a space closes a word, so text after the last space is left out. With spaces at 0 and 3,
// word 0 is empty, word 1 covers 1 and 2, and last_word is 1.
void word_table_build()
{
    word_start[0] = 0;
    int16_t n = 0;
    // The limit keeps word_start[n + 1] inside the table.
    for (int16_t p = 0; ad_text[p] != 0 && n < max_words - 1; p++) {
        if (ad_text[p] == ' ') {
            word_end[n] = p;
            word_start[n + 1] = static_cast<int16_t>(p + 1);
            n++;
        }
    }
    last_word = static_cast<int16_t>(n - 1);
    current_word = 0;
}

void beat_reset()
{
    beat_next_row = 0;
    beat_flag = 0;
}

// Raises beat_flag for a single poll at rows 0, 4 and so on up to 60, then wraps. The match is
// exact: if a row passes between two polls, the beats wait until it comes round again.
void beat_poll()
{
    uint8_t row = beat_row_source != nullptr ? *beat_row_source : 0;
    if (row == beat_next_row && beat_flag == 0) {
        beat_flag = 1;
        beat_next_row = static_cast<uint8_t>(beat_next_row + 4);
    } else {
        beat_flag = 0;
    }
    if (beat_next_row > 63)
        beat_next_row = 0;
}

static void word_draw(int16_t w)
{
    if (w < 0 || w >= max_words)
        return;
    int16_t first = word_start[w];
    int16_t len = static_cast<int16_t>(word_end[w] - first);
    // Letters are 16 pixels wide, so half a word is 8 len: seven letters start at column 104.
    int16_t x0 = static_cast<int16_t>(160 - 8 * len);
    for (int16_t i = 0; i < len; i++) {
        int q = first + i;
        if (q < 0 || q >= ad_text_size)
            return;
        uint8_t g = static_cast<uint8_t>(ad_text[q]);
        if (g >= glyph_count)
            continue;
        const uint8_t* glyph = glyph_table[g];
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                if (glyph[8 * r + k] != 0)
                    dot_plot(static_cast<uint16_t>(x0 + 16 * i + 2 * k),
                             static_cast<uint16_t>(word_top + 2 * r), word_colour, frame_buffer);
    }
}

void overlay_draw()
{
    float step =
        static_cast<float>(5.0 + 5.0 / std::fabs(std::sin(0.5 * static_cast<double>(scene_time))));
    // Every column has the same rows: their positions once, those inside the picture (the step is
    // at least 10, so at most 20 of them).
    uint16_t rows[40];
    int row_count = 0;
    for (float gy = -50.0f; gy < 280.0f && row_count < 40; gy += step) {
        uint16_t y = static_cast<uint16_t>(trunc16(gy));
        if (y < picture_rows)
            rows[row_count++] = y;
    }
    for (float gx = -50.0f; gx < 380.0f; gx += step) {
        uint16_t x = static_cast<uint16_t>(trunc16(gx));
        if (x >= frame_width)
            continue;
        for (int r = 0; r < row_count; r++)
            frame_buffer[rows[r] * frame_width + x] = grid_colour;
    }

    if (beat_flag == 1) {
        word_draw(current_word);
        current_word++;
        if (current_word > last_word)
            current_word = 0;
    }
}
