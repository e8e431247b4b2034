// The mouse driver behind int 33h: reset (0), show (1), hide (2), position and buttons (3), set
// position (4), horizontal and vertical range (7, 8). The pointer is never drawn; the state is
// kept so that tests and the host can see what the program asked for.
#pragma once

#include <cstdint>

#include "pc.h"

namespace pc {

class Mouse {
public:
    static constexpr FarAddr kEntry{0x0D00, 0x0010};

    void int33(Regs& r);

    int visibility() const { return visibility_; }  // shown when 0, hidden below
    int x_min() const { return x_min_; }
    int x_max() const { return x_max_; }
    int y_min() const { return y_min_; }
    int y_max() const { return y_max_; }
    int x() const { return x_; }
    int y() const { return y_; }
    uint16_t buttons() const { return buttons_; }
    uint32_t calls() const { return calls_; }

private:
    void reset();
    void clamp();
    int visibility_ = -1;
    int x_min_ = 0, x_max_ = 639, y_min_ = 0, y_max_ = 199;
    int x_ = 320, y_ = 100;
    uint16_t buttons_ = 0;
    uint32_t calls_ = 0;
};

}  // namespace pc
