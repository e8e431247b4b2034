/*
 * Gives each program procedure a lasting far address on first request, and runs whatever procedure
 * or native handler is registered at a called address.
 */
#include "vectors.h"

namespace pc {

FarAddr Vectors::program_address(IsrProc proc) {
    auto it = by_proc_.find(proc);
    if (it != by_proc_.end()) return it->second;
    // Sized before the insert: the first procedure gets offset 4, the third 12.
    FarAddr a{kProgramCodeSeg, uint16_t((by_proc_.size() + 1) * 4)};
    by_proc_.emplace(proc, a);
    procs_.emplace(key(a), proc);
    return a;
}

void Vectors::set_native(FarAddr at, std::function<void(Regs&)> code) { natives_[key(at)] = std::move(code); }

bool Vectors::call(FarAddr at, Regs& r) const {
    uint32_t k = key(at);
    if (auto p = procs_.find(k); p != procs_.end()) {
        // A null procedure still counts as found; procedures get no registers, unlike native code.
        if (p->second) p->second();
        return true;
    }
    if (auto n = natives_.find(k); n != natives_.end()) {
        n->second(r);
        return true;
    }
    return false;
}

}  // namespace pc
