// The 8259 master interrupt controller at ports 0x20/0x21: request, in-service and mask
// registers, priority (IRQ 0 highest until a rotation moves it), the initialisation words, the
// OCW2 commands (non-specific and specific end of interrupt, with or without rotation, set
// priority, rotation in automatic EOI mode) and OCW3 register reads. Inputs are edge triggered: a rising edge sets the request bit, and a
// request that is still pending absorbs further edges on the same line.
#pragma once

#include <cstdint>

#include "ports.h"

namespace pc {

class Pic final : public PortDevice {
public:
    void raise(int irq);  // a rising edge on input irq (0..7)
    void write(uint16_t port, uint8_t v);
    uint8_t read(uint16_t port) const;
    void port_out8(uint16_t port, uint8_t v, uint64_t) override { write(port, v); }
    uint8_t port_in8(uint16_t port, uint64_t) override { return read(port); }

    // The input that would be delivered now (-1 if none): requested, not masked, and of higher
    // priority than every request in service.
    int pending() const;
    // The processor acknowledges the pending input: request -> in service. Returns its vector.
    uint8_t acknowledge(int irq);

    uint8_t irr() const { return irr_; }
    uint8_t isr() const { return isr_; }
    uint8_t imr() const { return imr_; }
    uint8_t vector_base() const { return base_; }
    int lowest_priority() const { return lowest_; }

private:
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, floppy
    uint8_t base_ = 0x08;
    bool read_isr_ = false;  // OCW3: port 0x20 reads ISR instead of IRR
    int init_step_ = 0;      // ICW2.. expected next (0: operational)
    bool need_icw4_ = false;
    bool single_ = false;
    bool auto_eoi_ = false;
    bool rotate_in_auto_eoi_ = false;
    int lowest_ = 7;  // the input of lowest priority; the next one is highest
    // The input in service with the highest priority (-1: none).
    int highest_in_service() const;
};

}  // namespace pc
