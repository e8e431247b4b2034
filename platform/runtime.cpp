#include "runtime.h"

#include "dos.h"
#include "machine.h"
#include "memory.h"

namespace pc {

Runtime::Runtime(Dos& dos, Memory& mem, const std::vector<std::string>& args) : dos_(dos), mem_(mem) {
    // DOS hands the program one command tail; the run-time splits it at blanks and tabs.
    for (const auto& a : args) {
        if (!tail_.empty()) tail_ += ' ';
        tail_ += a;
    }
    if (tail_.size() > kCommandTailMax) tail_.resize(kCommandTailMax);
    std::string cur;
    for (char c : tail_) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) args_.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) args_.push_back(cur);
}

const char* Runtime::arg(int i) const {
    if (i >= 1 && i <= arg_count()) return args_[size_t(i - 1)].c_str();
    return "";
}

uint8_t* Runtime::heap_alloc(uint16_t bytes) {
    uint16_t paragraphs = uint16_t((uint32_t(bytes) + 15) / 16);
    uint16_t seg = 0, largest = 0;
    if (!dos_.alloc(paragraphs, &seg, &largest)) {
        // As a DOS run-time reports it, on standard output, before the program ends.
        dos_.print_string("Runtime error 203: heap overflow\r\n$");
        throw ProgramExit{kHeapOverflow};
    }
    used_ += uint32_t(paragraphs) * 16;
    return mem_.data() + (uint32_t(seg) << 4);
}

}  // namespace pc
