// What the noter tests share: a machine in the noter's display mode, a view of its screen, and
// runs of the text interpreter on streams of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console.h"
#include "machine.h"
#include "noter.h"
#include "planar_vga.h"
#include "vga.h"

namespace noter_test {

constexpr int screen_width = 360;
constexpr int screen_height = 240;
constexpr int bytes_per_row = 90;

constexpr pc::Key key_esc{27, 0x01};
constexpr pc::Key key_space{32, 0x39};
constexpr pc::Key key_enter{13, 0x1C};
constexpr pc::Key key_x{'x', 0x2D};

inline pc::MachineConfig quiet_config() {
    pc::MachineConfig c;
    c.opl = false;   // the text tests need no sound
    return c;
}

// One picture of page 0 of the noter's mode, with the interpreter's state at that moment.
struct Picture {
    std::vector<uint8_t> pixels;  // 360 x 240
    TextState state{};
    bool gradient = false;
    uint64_t frames = 0;          // retraces since the run began

    uint8_t at(int x, int y) const { return pixels[y * screen_width + x]; }
    // The 64 pixels of the cell whose top-left corner is (x, y).
    std::array<uint8_t, 64> cell(int x, int y) const {
        std::array<uint8_t, 64> c{};
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) c[r * 8 + k] = at(x + k, y + r);
        return c;
    }
    int count(int x1, int y1, int x2, int y2, uint8_t colour) const {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += at(x, y) == colour;
        return n;
    }
};

// The glyph of character c as 64 booleans, from the font image.
inline std::array<bool, 64> glyph_bits(uint8_t c) {
    std::array<bool, 64> g{};
    int base = c <= 71 ? (c - 32) * 8 : 2560 + (c - 72) * 8;
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) g[r * 8 + k] = font_image[base + r * 320 + k] != 0;
    return g;
}

// A machine in mode 6 with the noter's palette and line buffer, ready for the interpreter.
class NoterScreen : public ::testing::Test {
protected:
    explicit NoterScreen(const pc::MachineConfig& config = quiet_config())
        : machine_(config), current_(machine_) {}

    void SetUp() override {
        line_buffer = strip_.data();
        vga_set_mode(6);
        set_noter_palette();
        machine_.on_frame = [this](const pc::Frame&) { ++frames_; };
    }
    void TearDown() override {
        text_stream = nullptr;
        text_stream_size = 0;
        gradient_on = false;
    }

    Picture picture() const {
        Picture p;
        p.pixels.resize(screen_width * screen_height);
        const pc::Vga& vga = const_cast<pc::Machine&>(machine_).vga();
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                p.pixels[y * screen_width + x] = vga.plane(x & 3)[y * bytes_per_row + x / 4];
        p.state = text_state;
        p.gradient = gradient_on;
        p.frames = frames_ - frames_at_start_;
        return p;
    }

    // Runs type_text on `stream` (the end byte is added). Every time the interpreter waits for
    // a key with none waiting, the picture is taken and the next of `wait_keys` is typed
    // (Enter when they run out). Returns the pictures, one per key wait.
    std::vector<Picture> run_stream(std::vector<uint8_t> stream,
                                    std::vector<pc::Key> wait_keys = {}) {
        stream.push_back(0xFF);
        stream_ = std::move(stream);
        text_stream = stream_.data();
        text_stream_size = static_cast<uint16_t>(stream_.size());
        std::vector<Picture> pictures;
        size_t next = 0;
        machine_.on_key_wait = [&] {
            pictures.push_back(picture());
            pc::Key k = next < wait_keys.size() ? wait_keys[next++] : key_enter;
            machine_.push_key(k.ascii, k.scan);
            return true;
        };
        frames_at_start_ = frames_;
        type_text();
        machine_.on_key_wait = nullptr;
        return pictures;
    }

    pc::Machine machine_;
    pc::CurrentMachine current_;
    std::array<uint8_t, line_buffer_size> strip_{};
    std::vector<uint8_t> stream_;
    uint64_t frames_ = 0;
    uint64_t frames_at_start_ = 0;
};

inline std::vector<uint8_t> repeat(uint8_t b, int n) { return std::vector<uint8_t>(n, b); }

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace noter_test
