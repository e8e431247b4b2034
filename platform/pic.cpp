#include "pic.h"

namespace pc {

void Pic::raise(int irq) {
    if (irq >= 0 && irq < 8) irr_ |= uint8_t(1u << irq);
}

int Pic::pending() const {
    for (int k = 1; k <= 8; ++k) {
        const int i = (lowest_ + k) & 7;
        const uint8_t bit = uint8_t(1u << i);
        if (isr_ & bit) return -1;  // this one or a higher one is in service
        if ((irr_ & bit) && !(imr_ & bit)) return i;
    }
    return -1;
}

int Pic::highest_in_service() const {
    for (int k = 1; k <= 8; ++k) {
        const int i = (lowest_ + k) & 7;
        if (isr_ & (1u << i)) return i;
    }
    return -1;
}

uint8_t Pic::acknowledge(int irq) {
    uint8_t bit = uint8_t(1u << (irq & 7));
    irr_ &= uint8_t(~bit);
    if (!auto_eoi_)
        isr_ |= bit;
    else if (rotate_in_auto_eoi_)
        lowest_ = irq & 7;
    return uint8_t(base_ + (irq & 7));
}

void Pic::write(uint16_t port, uint8_t v) {
    if ((port & 1) == 0) {
        if (v & 0x10) {  // ICW1: start of initialisation
            init_step_ = 2;
            need_icw4_ = v & 0x01;
            single_ = v & 0x02;
            imr_ = 0;
            isr_ = 0;
            irr_ = 0;
            read_isr_ = false;
            auto_eoi_ = false;
            lowest_ = 7;
            return;
        }
        if ((v & 0x18) == 0x00) {  // OCW2: bits 7-5 rotate, specific level, EOI
            const int level = v & 7;
            switch (v >> 5) {
            case 1:    // non-specific EOI: the highest in service
            case 5: {  // ... and it becomes the lowest priority
                const int i = highest_in_service();
                if (i >= 0) {
                    isr_ &= uint8_t(~(1u << i));
                    if (v >> 5 == 5) lowest_ = i;
                }
                break;
            }
            case 3:  // specific EOI
                isr_ &= uint8_t(~(1u << level));
                break;
            case 7:  // specific EOI, and that level becomes the lowest
                isr_ &= uint8_t(~(1u << level));
                lowest_ = level;
                break;
            case 6:  // set priority: that level becomes the lowest
                lowest_ = level;
                break;
            case 4: rotate_in_auto_eoi_ = true; break;
            case 0: rotate_in_auto_eoi_ = false; break;
            default: break;  // 2: no operation
            }
            return;
        }
        if ((v & 0x18) == 0x08) {  // OCW3
            if (v & 0x02) read_isr_ = v & 0x01;
        }
        return;
    }
    switch (init_step_) {
    case 2:
        base_ = v & 0xF8;
        init_step_ = single_ ? (need_icw4_ ? 4 : 0) : 3;
        return;
    case 3: init_step_ = need_icw4_ ? 4 : 0; return;
    case 4:
        auto_eoi_ = v & 0x02;
        init_step_ = 0;
        return;
    default: imr_ = v;  // OCW1: the mask
    }
}

uint8_t Pic::read(uint16_t port) const {
    if (port & 1) return imr_;
    return read_isr_ ? isr_ : irr_;
}

}  // namespace pc
