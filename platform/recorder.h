// The bus recorder: the port and video memory accesses of a run with their emulated times, for
// tests and tools. Conventional memory (far_read8, far_write8) is not recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

// One access on the bus, as the recorder keeps it.
struct Access {
    enum Kind : uint8_t { PortOut8, PortOut16, PortIn8, PortIn16, MemWrite8, MemRead8 };
    uint64_t time_ns;
    Kind kind;
    uint32_t address;  // port, or offset in the 0xA000 window
    uint16_t value;
};

class Recorder {
public:
    void start() {
        on_ = true;
        log_.clear();
    }
    void stop() { on_ = false; }
    void clear() { log_.clear(); }
    bool on() const { return on_; }
    // Accesses must be seen one by one: the recorder is started or a trace is set.
    bool active() const { return on_ || trace; }
    bool ports_only = false;  // leave video memory accesses out
    const std::vector<Access>& log() const { return log_; }
    void add(const Access& a) {
        if (on_ && (!ports_only || a.kind < Access::MemWrite8)) log_.push_back(a);
    }
    // A copy of the log with only the port writes (8- and 16-bit).
    std::vector<Access> port_writes() const;
    std::function<void(const Access&)> trace;  // called for every access while set
private:
    bool on_ = false;
    std::vector<Access> log_;
};

}  // namespace pc
