// Nuked OPL3 built for the half of the chip that an OPL2 has (opl2_only.patch, applied to the
// source of Debian's adplug package by opl2_only.cmake): the same samples as the library's Nuked
// for every stream of writes to registers 0x00-0xFF, in about half the time. Its names are its
// own, apart from the library's, which stays linked beside it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct opl2_only_chip;

// A chip after its reset that makes samples at rate (the chip's own 49716 Hz, or resampled by
// Nuked's own linear interpolation as OPL3_GenerateResampled does); NULL when out of memory.
struct opl2_only_chip* opl2_only_create(uint32_t rate);
void opl2_only_destroy(struct opl2_only_chip* chip);
// A write to register reg of the first bank (what OPL3_WriteReg does with reg).
void opl2_only_write(struct opl2_only_chip* chip, uint8_t reg, uint8_t value);
// The next n samples of the chip's output (the left of Nuked's two).
void opl2_only_generate(struct opl2_only_chip* chip, int16_t* out, size_t n);

#ifdef __cplusplus
}
#endif
