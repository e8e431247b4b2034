// The programs' language run-time: the heap (blocks from conventional memory through DOS, never
// given back; running out ends the program with exit code 203), the command line as the
// run-time splits it (blanks and tabs), and the exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class Dos;
class Memory;

class Runtime {
public:
    static constexpr int kHeapOverflow = 203;
    static constexpr size_t kCommandTailMax = 126;  // what fits into the PSP

    Runtime(Dos& dos, Memory& mem, const std::vector<std::string>& args);

    // A block of at least `bytes`; when there is no room, prints "Runtime error 203: heap
    // overflow" through DOS and throws ProgramExit{203}, changing nothing else.
    uint8_t* heap_alloc(uint16_t bytes);
    uint32_t heap_used_bytes() const { return used_; }

    int arg_count() const { return int(args_.size()); }
    const char* arg(int i) const;  // 1-based; 0 is the program's path

private:
    Dos& dos_;
    Memory& mem_;
    std::string tail_;
    std::vector<std::string> args_;
    uint32_t used_ = 0;
};

}  // namespace pc
