/*
 * Gives the host side plain functions for frames, the chip's sample counts and emulators, and the
 * video card's state, passing each request to the machine's devices.
 */
#include "host_machine.h"

#include "opl2.h"
#include "vga.h"

namespace host {

StillPicture still_picture(const pc::Frame& f) {
    const size_t need = size_t(f.width > 0 ? f.width : 0) * size_t(f.height > 0 ? f.height : 0);
    // A zero or negative side makes need 0, so it ends in the black picture too. Those pixels are
    // static because the result only points at them; otherwise it points into f.
    if (need == 0 || f.pixels.size() < need) {
        static const std::vector<uint8_t> black(640 * 400, 0);
        return {black.data(), 640, 400, {}};
    }
    StillPicture p{f.pixels.data(), f.width, f.height, {}};
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c) p.palette[i][c] = dac_to_8bit(f.palette[i][c]);
    return p;
}

uint64_t sound_samples_before(uint64_t t_ps, uint32_t rate) { return pc::Opl2::samples_before(t_ps, rate); }

std::vector<std::string> chip_emulators() { return pc::Opl2::emulator_names(); }
bool known_chip_emulator(const std::string& name) { return pc::Opl2::known_emulator(name); }
const char* default_chip_emulator() { return pc::Opl2::default_emulator(); }

void read_video_state(pc::Machine& m, const std::function<void(const void* bytes, size_t size)>& take) {
    const pc::Vga& vga = m.vga();
    // One buffer serves all four planes, so take must use the bytes before it returns: the next
    // plane overwrites them.
    std::vector<uint8_t> plane(65536);
    for (int p = 0; p < 4; ++p) {
        vga.read_plane(p, plane.data());
        take(plane.data(), plane.size());
    }
    for (int i = 0; i < 256; ++i) {
        const auto entry = vga.dac(static_cast<uint8_t>(i));
        take(&entry, sizeof entry);
    }
    const uint8_t mask = vga.dac_mask();
    take(&mask, sizeof mask);
}

}  // namespace host
