// A small fixture for the library's tests: one emulated PC, made current, and views of its
// video memory, its port writes and its picture.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "machine.h"
#include "planar_vga.h"
#include "vga.h"

namespace planar_test {

inline pc::MachineConfig quiet_config() {
    pc::MachineConfig c;
    c.opl = false;
    c.mouse = false;
    return c;
}

class Planar : public ::testing::Test {
protected:
    pc::Machine m{quiet_config()};
    pc::CurrentMachine guard{m};

    pc::Vga& vga() { return m.vga(); }

    // Pixel (x, y) of page `page` straight from the planes.
    uint8_t pixel_of_page(int page, int x, int y) {
        const uint16_t off = static_cast<uint16_t>(vga_state.page_start[page] + y * vga_state.bytes_per_row + x / 4);
        return vga().plane(x & 3)[off];
    }
    uint8_t pixel(int x, int y) { return pixel_of_page(vga_state.active_page, x, y); }
    void poke(int x, int y, uint8_t colour) {
        const uint16_t off =
            static_cast<uint16_t>(vga_state.active_base.off + y * vga_state.bytes_per_row + x / 4);
        vga().plane(x & 3)[off] = colour;
    }
    // Every pixel of a w x h area of the active page from (x0, y0), row by row.
    std::vector<uint8_t> area(int x0, int y0, int w, int h) {
        std::vector<uint8_t> out;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) out.push_back(pixel(x, y));
        return out;
    }
    // Fills the active page with a pattern that differs from pixel to pixel (never 0).
    void pattern_page(int page = -1) {
        if (page < 0) page = vga_state.active_page;
        for (uint32_t i = 0; i < vga_state.page_size; ++i)
            for (int p = 0; p < 4; ++p) {
                const uint16_t off = static_cast<uint16_t>(vga_state.page_start[page] + i);
                vga().plane(p)[off] = static_cast<uint8_t>(((i * 4 + p) * 37 + page * 11) % 255 + 1);
            }
    }

    // Recording of the bus while `fn` runs.
    template <typename Fn>
    std::vector<pc::Access> record(Fn fn, bool ports_only = false) {
        auto& r = m.recorder();
        r.ports_only = ports_only;
        r.start();
        fn();
        r.stop();
        return r.log();
    }
};

// Accesses shown compactly in failure messages.
inline std::string describe(const pc::Access& a) {
    static const char* kinds[] = {"out8", "out16", "in8", "in16", "wr8", "rd8"};
    char buf[64];
    snprintf(buf, sizeof buf, "%s %04X=%04X", kinds[a.kind], a.address, a.value);
    return buf;
}

struct Io {
    pc::Access::Kind kind;
    uint32_t address;
    uint16_t value;
};
inline Io out8(uint16_t port, uint8_t v) { return {pc::Access::PortOut8, port, v}; }
inline Io out16(uint16_t port, uint16_t v) { return {pc::Access::PortOut16, port, v}; }
inline Io wr(uint16_t off, uint8_t v) { return {pc::Access::MemWrite8, off, v}; }
inline Io rd(uint16_t off) { return {pc::Access::MemRead8, off, 0}; }

// Compares a log with an expected list (reads compare the address only).
inline ::testing::AssertionResult same_accesses(const std::vector<pc::Access>& got, const std::vector<Io>& want) {
    const size_t n = std::max(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) {
        if (i >= got.size())
            return ::testing::AssertionFailure() << "missing access " << i << " (" << want.size() << " expected, "
                                                 << got.size() << " made)";
        if (i >= want.size()) return ::testing::AssertionFailure() << "extra access " << i << ": " << describe(got[i]);
        const auto& g = got[i];
        const auto& w = want[i];
        const bool value_counts = w.kind != pc::Access::MemRead8 && w.kind != pc::Access::PortIn8;
        if (g.kind != w.kind || g.address != w.address || (value_counts && g.value != w.value)) {
            pc::Access e{0, w.kind, w.address, w.value};
            return ::testing::AssertionFailure() << "access " << i << ": got " << describe(g) << ", expected "
                                                 << describe(e);
        }
    }
    return ::testing::AssertionSuccess();
}

// Only the accesses of some kinds.
inline std::vector<pc::Access> only(const std::vector<pc::Access>& log, std::initializer_list<pc::Access::Kind> kinds) {
    std::vector<pc::Access> out;
    for (const auto& a : log)
        for (auto k : kinds)
            if (a.kind == k) out.push_back(a);
    return out;
}

}  // namespace planar_test
