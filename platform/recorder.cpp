/*
 * Picks the port writes out of the log in recorded order, leaving the log unchanged.
 */
#include "recorder.h"

namespace pc {

std::vector<Access> Recorder::port_writes() const {
    std::vector<Access> out;
    for (const auto& a : log_) {
        if (a.kind == Access::PortOut8 || a.kind == Access::PortOut16) out.push_back(a);
    }
    return out;
}

}  // namespace pc
