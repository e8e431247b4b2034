// The few machine operations the player uses, for the fuzzer: a chip that always answers the
// probe, and ports, interrupt flag and vectors that only keep what was written.
#include <cstdint>

#include "pc.h"

namespace {
FarAddr vector8{0xF000, 0xFEA5};
uint32_t writes = 0;
}  // namespace

void outp(uint16_t, uint8_t) { writes++; }
uint8_t inp(uint16_t) { return 0x00; }
uint8_t inp_repeat(uint16_t, uint32_t) { return 0x00; }
void cpu_cli() {}
void cpu_sti() {}
void cpu_work(uint32_t) {}
FarAddr isr_address(IsrProc) { return FarAddr{0x1000, 4}; }
FarAddr dos_get_vector(uint8_t) { return vector8; }
void dos_set_vector(uint8_t, FarAddr handler) { vector8 = handler; }
