// A bus that does nothing: the machine operations the library calls, each reduced to folding
// its value into a sink, so that a benchmark linked with it measures the library's own work.
#include <cstdint>

#include "pc.h"

namespace {
volatile uint32_t sink = 0;
uint8_t memory[0x110000];  // the ROM font reads as zeros
// pc.h's inline operations find nothing ever due.
pc::fast::State bare{0, UINT64_MAX, 0, memory};
}  // namespace

pc::fast::State* pc::fast::state = &bare;
uint8_t pc::fast::far_read8_slow(FarAddr a) { return memory[(a.seg * 16u + a.off) % sizeof memory]; }
void pc::fast::far_write8_slow(FarAddr, uint8_t value) { sink = sink + value; }

void outp(uint16_t port, uint8_t value) { sink = sink + port + value; }
void outpw(uint16_t port, uint16_t value) { sink = sink + port + value; }
uint8_t inp(uint16_t port) { return static_cast<uint8_t>(sink + port); }
uint16_t inpw(uint16_t port) { return static_cast<uint16_t>(sink + port); }
uint8_t inp_until(uint16_t port, uint8_t mask, uint8_t want) {
    sink = sink + port;
    return static_cast<uint8_t>((sink & ~mask) | (want & mask));
}
void vmem_write8(uint16_t offset, uint8_t value) { sink = sink + offset + value; }
uint8_t vmem_read8(uint16_t offset) { return static_cast<uint8_t>(sink + offset); }
void vmem_write16(uint16_t offset, uint16_t value) { sink = sink + offset + value; }
void vmem_fill(uint16_t offset, uint8_t value, uint32_t count) { sink = sink + offset + value + count; }
void vmem_latch_copy(uint16_t to, uint16_t from, uint32_t count) { sink = sink + to + from + count; }
void bios_set_mode(uint8_t mode) { sink = sink + mode; }
FarAddr bios_font_address(uint8_t which) { return FarAddr{0, static_cast<uint16_t>(which == 4 ? 1024 : 0)}; }
