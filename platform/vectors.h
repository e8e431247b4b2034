// What runs at a far address. Interrupt vectors hold far addresses; the code behind them is
// either a procedure of the program (given an address in the program's code segment by
// isr_address) or the BIOS's, DOS's or the mouse driver's own code, which in this model is C++
// registered at that service's address.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>

#include "pc.h"

namespace pc {

class Vectors {
public:
    static constexpr uint16_t kProgramCodeSeg = 0x1000;

    // The program procedure's address: kProgramCodeSeg:n*4 for the n-th procedure (n from 1).
    FarAddr program_address(IsrProc proc);
    // Code of a resident service at a fixed address.
    void set_native(FarAddr at, std::function<void(Regs&)> code);

    // Runs what lives at the address. False when nothing does (an empty vector, or one that
    // points into memory holding no code we know): then nothing happens.
    bool call(FarAddr at, Regs& r) const;

private:
    static uint32_t key(FarAddr a) { return (uint32_t(a.seg) << 16) | a.off; }
    std::unordered_map<IsrProc, FarAddr> by_proc_;
    std::unordered_map<uint32_t, IsrProc> procs_;
    std::unordered_map<uint32_t, std::function<void(Regs&)>> natives_;
};

}  // namespace pc
