/*
 * Turns port writes into text lines, keeping between calls the register index and the low divisor
 * byte that a later write completes.
 */
#include "write_dump.h"

#include <cstdio>

std::string WriteDump::feed(const pc::Access& a) {
    if (a.kind != pc::Access::PortOut8) return {};
    char line[48];
    const uint8_t v = static_cast<uint8_t>(a.value);
    switch (a.address) {
    case 0x388: index_ = v; return {};
    case 0x389: std::snprintf(line, sizeof line, "%u opl %02x %02x\n", tick_, index_, v); return line;
    case 0x40:
        // The divisor comes low byte first: A9 then 04 prints 04a9.
        if (!pit_low_seen_) {
            pit_low_ = v;
            pit_low_seen_ = true;
            return {};
        }
        pit_low_seen_ = false;
        std::snprintf(line, sizeof line, "%u pit %04x\n", tick_, unsigned(pit_low_ | (v << 8)));
        return line;
    default: return {};
    }
}
