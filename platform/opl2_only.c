// Compiles the patched nukedopl.c (opl2_only.cmake) under names of its own: libadplug exports the
// same file's OPL3_* functions and its table envelope_gen, which stay linked beside it.
#include "opl2_only.h"

#include <stdlib.h>

#define OPL3_Generate opl2_only_nuked_generate
#define OPL3_GenerateResampled opl2_only_nuked_generate_resampled
#define OPL3_Reset opl2_only_nuked_reset
#define OPL3_WriteReg opl2_only_nuked_write_reg
#define OPL3_WriteRegBuffered opl2_only_nuked_write_reg_buffered
#define OPL3_GenerateStream opl2_only_nuked_generate_stream
#define envelope_gen opl2_only_nuked_envelope_gen
#include "nukedopl.c"

struct opl2_only_chip {
    opl3_chip nuked;
    int native;
};

struct opl2_only_chip* opl2_only_create(uint32_t rate) {
    struct opl2_only_chip* chip = malloc(sizeof *chip);
    if (!chip) return NULL;
    OPL3_Reset(&chip->nuked, rate);
    chip->native = rate == 49716;
    return chip;
}

void opl2_only_destroy(struct opl2_only_chip* chip) { free(chip); }

void opl2_only_write(struct opl2_only_chip* chip, uint8_t reg, uint8_t value) {
    OPL3_WriteReg(&chip->nuked, reg, value);
}

void opl2_only_generate(struct opl2_only_chip* chip, int16_t* out, size_t n) {
    int16_t lr[2];
    for (size_t i = 0; i < n; ++i) {
        if (chip->native)
            OPL3_Generate(&chip->nuked, lr);
        else
            OPL3_GenerateResampled(&chip->nuked, lr);
        out[i] = lr[0];
    }
}
