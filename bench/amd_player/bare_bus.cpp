// A bus that does nothing: the machine operations the player calls, each reduced to folding its
// value into a sink, so that a benchmark linked with it measures the player's own work. The
// chip answers the probe (its status reads 0).
#include <cstdint>

#include "pc.h"

namespace {
volatile uint32_t sink = 0;
FarAddr vector8{0xF000, 0xFEA5};
}  // namespace

uint32_t bare_chip_writes = 0;

void outp(uint16_t port, uint8_t value) {
    sink = sink + port + value;
    bare_chip_writes += port == 0x389;
}
uint8_t inp(uint16_t port) {
    sink = sink + port;
    return 0;
}
uint8_t inp_repeat(uint16_t port, uint32_t count) {
    sink = sink + port + count;
    return 0;
}
void cpu_cli() {}
void cpu_sti() {}
void cpu_work(uint32_t units) { sink = sink + units; }
FarAddr isr_address(IsrProc) { return FarAddr{0x1000, 4}; }
FarAddr dos_get_vector(uint8_t) { return vector8; }
void dos_set_vector(uint8_t, FarAddr handler) { vector8 = handler; }
