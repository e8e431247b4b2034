// DOS's int 21h services that the programs use: character output (02h), direct console input
// (06h with DL = FFh), print string (09h), set and get vector (25h, 35h), and the paragraph
// allocator (48h, 49h, 4Ah) over the conventional memory left for the program. Output goes to
// the host's standard output while a text mode is shown, and to the screen through the BIOS
// teletype (int 10h, AH = 0Eh) in a graphics mode, as DOS's console driver does.
#pragma once

#include <cstdint>
#include <vector>

#include "pc.h"

namespace pc {

class Machine;

class Dos {
public:
    static constexpr FarAddr kEntry{0x0070, 0x0200};
    static constexpr uint16_t kTopOfMemory = 0xA000;  // 640 KB
    static constexpr uint16_t kLowestArena = 0x1100;  // above the program's code segment

    Dos(Machine& m, uint32_t memory_kb);
    void install();
    void int21(Regs& r);

    void put_char(uint8_t c);
    void print_string(const char* text);  // up to "$"
    uint8_t console_poll();               // a waiting code, or 0

    // Paragraph allocator (first fit). Each block costs one paragraph more for its arena header,
    // as DOS's memory control blocks do. alloc returns false with the largest free size.
    bool alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
    bool free(uint16_t segment);
    bool resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);
    uint16_t largest_free() const;
    uint16_t arena_start() const { return arena_start_; }
    uint16_t arena_end() const { return kTopOfMemory; }

private:
    struct Block {
        uint16_t mcb;         // segment of the header; the block starts at mcb + 1
        uint16_t paragraphs;  // size without the header
        bool used;
    };
    void merge_free();
    Machine& m_;
    uint16_t arena_start_;
    std::vector<Block> blocks_;
};

}  // namespace pc
