/*
 * Keeps a pointer state that changes only through driver calls: the function number comes in AX,
 * arguments in CX and DX, and answers go back in the registers.
 */
#include "mouse.h"

#include <algorithm>

namespace pc {

void Mouse::reset() {
    visibility_ = -1;
    x_min_ = 0;
    x_max_ = 639;
    y_min_ = 0;
    y_max_ = 199;
    x_ = 320;
    y_ = 100;
    buttons_ = 0;
}

void Mouse::clamp() {
    x_ = std::clamp(x_, x_min_, x_max_);
    y_ = std::clamp(y_, y_min_, y_max_);
}

void Mouse::int33(Regs& r) {
    ++calls_;
    // Signed, so 0xFFFF means -1 and clamps to the minimum, not the maximum.
    int cx = int16_t(r.cx), dx = int16_t(r.dx);
    switch (r.ax) {
    case 0x0000:
        reset();
        r.ax = 0xFFFF;  // installed
        r.bx = 2;       // two buttons
        break;
    case 0x0001:
        // Stops at 0, while hides add up: two hides from 0 need two shows.
        if (visibility_ < 0) ++visibility_;
        break;
    case 0x0002: --visibility_; break;
    case 0x0003:
        r.bx = buttons_;
        r.cx = uint16_t(x_);
        r.dx = uint16_t(y_);
        break;
    case 0x0004:
        x_ = cx;
        y_ = dx;
        clamp();
        break;
    case 0x0007:
        // Sorted because std::clamp needs the minimum not above the maximum.
        x_min_ = std::min(cx, dx);
        x_max_ = std::max(cx, dx);
        clamp();
        break;
    case 0x0008:
        y_min_ = std::min(cx, dx);
        y_max_ = std::max(cx, dx);
        clamp();
        break;
    default: break;
    }
}

}  // namespace pc
