// The I/O port space as the devices claim it: each device answers for its own ports, and the
// machine finds the device of a port in one table look-up. The ISA bus decodes ten address bits
// but the model's devices sit at their full 16-bit addresses; ports from 0x400 up answer nothing.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    // Every access carries the emulated time at which it happens.
    virtual void port_out8(uint16_t port, uint8_t value, uint64_t now_ps) = 0;
    virtual uint8_t port_in8(uint16_t port, uint64_t now_ps) = 0;
    // A time until which reads of this port give the same bits under `mask` as a read at now
    // and change nothing a read at now has not already changed, so that a loop polling the port
    // may be carried out in one step up to it; now_ps when the device cannot say.
    virtual uint64_t port_steady_until(uint16_t /*port*/, uint8_t /*mask*/, uint64_t now_ps) { return now_ps; }
};

// Ports that read a fixed value and ignore writes (a port nothing answers reads 0xFF).
class FixedPorts final : public PortDevice {
public:
    explicit FixedPorts(uint8_t value) : value_(value) {}
    void port_out8(uint16_t, uint8_t, uint64_t) override {}
    uint8_t port_in8(uint16_t, uint64_t) override { return value_; }
    uint64_t port_steady_until(uint16_t, uint8_t, uint64_t) override { return UINT64_MAX; }

private:
    uint8_t value_;
};

class PortTable {
public:
    static constexpr uint32_t kPorts = 0x400;
    PortTable() { claims_.fill(none_); }
    // What a write to a port does to the machine's timing besides the device's own work: part of
    // the device's claim, so that the machine knows no port by number.
    enum Effect : uint8_t {
        Plain = 0,
        // It can move the device's next event (a timer reload, an interrupt request or mask):
        // the machine works out its deadline again after the write.
        MovesEvents = 1,
        // It can let a waiting interrupt request through (an end of interrupt, a mask): a safe
        // point follows the write, as the processor samples its interrupt line after each
        // instruction.
        InterruptLine = 2,
    };
    // The device answers for ports first..last (a later claim replaces an earlier one).
    void claim(uint16_t first, uint16_t last, PortDevice& device, unsigned effects = Plain) {
        for (uint32_t p = first; p <= last && p < kPorts; ++p) claims_[p] = {&device, effects};
    }
    struct Claim {
        PortDevice* device;
        unsigned effects;
    };
    // The device of a port and the effects of a write to it, in one look-up.
    const Claim& at(uint16_t port) const { return port < kPorts ? claims_[port] : none_; }
    PortDevice& operator[](uint16_t port) const { return *at(port).device; }
    unsigned effects(uint16_t port) const { return at(port).effects; }

private:
    mutable FixedPorts nothing_{0xFF};
    Claim none_{&nothing_, Plain};
    std::array<Claim, kPorts> claims_{};
};

}  // namespace pc
