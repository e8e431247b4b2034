/*
 * Handles int 21h by AH, and offers output and memory services as direct methods too. Characters
 * from both routes meet in put_char, which picks the screen or the host's output by the VGA's
 * current mode. Memory is a list of blocks in address order that tile the arena without gaps, each
 * with a header paragraph in front; alloc, free and resize split and join neighbours and keep that
 * order. int21 turns a refusal into carry and an error code in AX.
 */
#include "dos.h"

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "machine.h"
#include "memory.h"
#include "vectors.h"
#include "vga.h"

namespace pc {

// Sizes are in paragraphs of 16 bytes, 64 to the kilobyte: 512 KB is 32768, so the arena starts at
// 2000h and its one free block holds 32767 after the header. The arena is capped at 8F00h
// paragraphs, and 0 KB still leaves a header with an empty block.
Dos::Dos(Machine& m, uint32_t memory_kb) : m_(m) {
    uint32_t most = kTopOfMemory - kLowestArena;
    uint32_t paragraphs = std::min<uint32_t>(memory_kb * 64u, most);
    if (paragraphs < 1) paragraphs = 1;
    arena_start_ = uint16_t(kTopOfMemory - paragraphs);
    blocks_.push_back(Block{arena_start_, uint16_t(paragraphs - 1), false});
}

void Dos::install() {
    m_.vectors().set_native(kEntry, [this](Regs& r) { int21(r); });
    m_.memory().set_vector(0x21, kEntry);
}

void Dos::int21(Regs& r) {
    uint8_t ah = uint8_t(r.ax >> 8);
    uint8_t al = uint8_t(r.ax);
    auto set_al = [&](uint8_t v) { r.ax = uint16_t((r.ax & 0xFF00) | v); };
    switch (ah) {
    case 0x02:
        put_char(uint8_t(r.dx));
        set_al(uint8_t(r.dx));
        break;
    case 0x06:
        if ((r.dx & 0xFF) == 0xFF) {
            set_al(console_poll());
        } else {
            put_char(uint8_t(r.dx));
            set_al(uint8_t(r.dx));
        }
        break;
    case 0x09: {
        Memory& mem = m_.memory();
        uint32_t base = uint32_t(r.ds) << 4;
        // The offset wraps inside DS after FFFFh, and the count ends a string that has no "$"
        // after 64 KB.
        for (uint32_t i = 0; i < 0x10000; ++i) {
            uint8_t c = mem.read8(base + uint16_t(r.dx + i));
            if (c == '$') break;
            put_char(c);
        }
        set_al('$');
        break;
    }
    case 0x25: m_.memory().set_vector(al, FarAddr{r.ds, r.dx}); break;
    case 0x30:
        r.ax = 0x0005;  // DOS 5.0
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x35: {
        FarAddr a = m_.memory().vector(al);
        r.es = a.seg;
        r.bx = a.off;
        break;
    }
    case 0x48: {
        uint16_t seg = 0, largest = 0;
        if (alloc(r.bx, &seg, &largest)) {
            r.ax = seg;
            r.carry = false;
        } else {
            r.ax = 8;  // insufficient memory
            r.bx = largest;
            r.carry = true;
        }
        break;
    }
    case 0x49:
        if (free(r.es)) {
            r.carry = false;
        } else {
            r.ax = 9;  // invalid memory block address
            r.carry = true;
        }
        break;
    case 0x4A: {
        uint16_t largest = 0;
        if (resize(r.es, r.bx, &largest)) {
            r.carry = false;
        } else {
            r.ax = 8;
            r.bx = largest;
            r.carry = true;
        }
        break;
    }
    case 0x4C: throw ProgramExit{al};
    default: break;
    }
}

void Dos::put_char(uint8_t c) {
    if (m_.vga().gc(6) & 0x01) {
        // A graphics mode: the console driver draws through the BIOS teletype.
        Regs r;
        r.ax = uint16_t(0x0E00 | c);
        r.bx = 0x0007;
        m_.int86(0x10, r);
        return;
    }
    if (m_.on_stdout) {
        m_.on_stdout(c);
    } else {
        std::fputc(c, stdout);
        if (c == '\n') std::fflush(stdout);
    }
}

void Dos::print_string(const char* text) {
    if (!text) return;
    for (size_t i = 0; i < 0x10000 && text[i] != '$' && text[i] != '\0'; ++i) {
        put_char(uint8_t(text[i]));
    }
}

uint8_t Dos::console_poll() {
    Console& con = m_.console();
    return con.code_waiting() ? con.take_code() : 0;
}

uint16_t Dos::largest_free() const {
    uint16_t best = 0;
    for (const auto& b : blocks_) {
        if (!b.used) best = std::max(best, b.paragraphs);
    }
    return best;
}

bool Dos::alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* largest) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (b.used || b.paragraphs < paragraphs) continue;
        if (b.paragraphs > paragraphs) {  // split: the rest gets its own header
            uint32_t rest = uint32_t(b.paragraphs) - paragraphs;
            if (rest >= 1) {
                // Taking 30 from a free block of 100 leaves 70: one paragraph becomes the tail's
                // header at mcb + 31 and 69 stay free. A rest of 1 makes a tail of size 0, kept so
                // that the blocks still tile the arena.
                Block tail{uint16_t(b.mcb + 1 + paragraphs), uint16_t(rest - 1), false};
                b.paragraphs = paragraphs;
                blocks_.insert(blocks_.begin() + long(i) + 1, tail);
            }
        }
        // Looked up again because the insert may have moved the vector's storage and left b
        // dangling.
        Block& got = blocks_[i];
        got.used = true;
        if (segment) *segment = uint16_t(got.mcb + 1);
        return true;
    }
    if (largest) *largest = largest_free();
    return false;
}

// Only the exact start of a block in use matches; an address inside a block, or a block already
// free, returns false.
bool Dos::free(uint16_t segment) {
    for (auto& b : blocks_) {
        if (b.used && uint16_t(b.mcb + 1) == segment) {
            b.used = false;
            merge_free();
            return true;
        }
    }
    return false;
}

bool Dos::resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
        if (!b.used || uint16_t(b.mcb + 1) != segment) continue;
        // Room is what the block can reach without moving: its own size plus a free neighbour and
        // that neighbour's header. merge_free leaves no two free blocks side by side, so checking
        // one neighbour is enough. With 10 in use and 20 free behind it, room is 31; asking for 15
        // leaves a tail of 31 - 15 - 1 = 15.
        uint32_t room = b.paragraphs;
        if (i + 1 < blocks_.size() && !blocks_[i + 1].used) room += 1u + blocks_[i + 1].paragraphs;
        if (paragraphs > room) {
            if (largest) *largest = uint16_t(room);
            return false;
        }
        if (i + 1 < blocks_.size() && !blocks_[i + 1].used) blocks_.erase(blocks_.begin() + long(i) + 1);
        Block& me = blocks_[i];
        me.paragraphs = uint16_t(room);
        if (room > paragraphs) {
            Block tail{uint16_t(me.mcb + 1 + paragraphs), uint16_t(room - paragraphs - 1), false};
            me.paragraphs = paragraphs;
            blocks_.insert(blocks_.begin() + long(i) + 1, tail);
        }
        merge_free();
        return true;
    }
    if (largest) *largest = 0;
    return false;
}

// The index stays put after a join, so a run of three free blocks collapses in one pass. The
// absorbed header becomes usable space: 5 and 7 make 13.
void Dos::merge_free() {
    for (size_t i = 0; i + 1 < blocks_.size();) {
        if (!blocks_[i].used && !blocks_[i + 1].used) {
            blocks_[i].paragraphs = uint16_t(blocks_[i].paragraphs + 1 + blocks_[i + 1].paragraphs);
            blocks_.erase(blocks_.begin() + long(i) + 1);
        } else {
            ++i;
        }
    }
}

}  // namespace pc
