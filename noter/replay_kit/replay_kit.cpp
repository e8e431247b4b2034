// The AdLib replay kit over AdPlug: the module is read from memory through a file provider
// of its own, and the player's register writes go to the chip through the emulated ports,
// with the access delays an AdLib card needs.
#include "replay_kit.h"

#include <adplug/opl.h>
#include <adplug/s3m.h>
#include <binstr.h>

#include <memory>
#include <string>

#include "pc.h"

namespace {

constexpr uint16_t opl_index_port = 0x388;
constexpr uint16_t opl_data_port = 0x389;
constexpr int index_delay_reads = 6;  // 3.3 us after the index
constexpr int data_delay_reads = 35;  // 23 us after the data

void chip_write(uint8_t reg, uint8_t value) {
    outp(opl_index_port, reg);
    inp_repeat(opl_index_port, index_delay_reads);
    outp(opl_data_port, value);
    inp_repeat(opl_index_port, data_delay_reads);
}

// Key off and full attenuation on all nine voices.
void silence_voices() {
    static constexpr uint8_t operator_offsets[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    for (uint8_t ch = 0; ch < 9; ++ch) {
        chip_write(static_cast<uint8_t>(0xB0 + ch), 0x00);
        chip_write(static_cast<uint8_t>(0x40 + operator_offsets[ch]), 0x3F);
        chip_write(static_cast<uint8_t>(0x43 + operator_offsets[ch]), 0x3F);
    }
}

void reset_globals() {
    chip_write(0x01, 0x00);  // test register, waveform select off
    chip_write(0x04, 0x60);  // both timers masked
    chip_write(0x04, 0x80);  // their flags cleared
    chip_write(0x08, 0x00);  // FM music mode, no keyboard split
    chip_write(0xBD, 0x00);  // melodic mode, no depth
}

// The chip as AdPlug's player sees it. Only the first chip exists on an AdLib card; writes to
// a second one (which this player does not make) are dropped.
class PortOpl : public Copl {
public:
    uint8_t attenuation = 0;

    void write(int reg, int val) override {
        if (currChip != 0 || reg < 0 || reg > 0xFF) return;
        uint8_t value = static_cast<uint8_t>(val);
        if (attenuation != 0 && reg >= 0x40 && reg <= 0x55) {
            int level = (value & 0x3F) + attenuation;
            value = static_cast<uint8_t>((value & 0xC0) | (level > 0x3F ? 0x3F : level));
        }
        chip_write(static_cast<uint8_t>(reg), value);
    }
    void init() override {
        silence_voices();
        reset_globals();
    }
};

// Hands the player the module from memory under the name it asks for.
class MemoryProvider : public CFileProvider {
public:
    MemoryProvider(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    binistream* open(std::string) const override { return new binisstream(const_cast<uint8_t*>(data_), size_); }
    void close(binistream* f) const override { delete f; }

private:
    const uint8_t* data_;
    uint32_t size_;
};

struct Kit {
    PortOpl chip;
    std::unique_ptr<Cs3mPlayer> player;
};

// The kit's own data, as the replay routine keeps it inside the program that links it.
Kit& kit() {
    static Kit k;
    return k;
}

}  // namespace

void replay_init(const uint8_t* module) {
    Kit& k = kit();
    k.player.reset();
    k.chip.init();
    if (module == nullptr) return;
    uint32_t size = static_cast<uint32_t>(module[0]) | (static_cast<uint32_t>(module[1]) << 8) |
                    (static_cast<uint32_t>(module[2]) << 16) | (static_cast<uint32_t>(module[3]) << 24);
    auto player = std::make_unique<Cs3mPlayer>(&k.chip);
    MemoryProvider provider(module + 4, size);
    if (player->load("tune.s3m", provider)) k.player = std::move(player);
}

void replay_start_song(uint16_t song) {
    Kit& k = kit();
    if (k.player) k.player->rewind(song);
}

void replay_set_volume(uint8_t music, uint8_t, uint8_t) {
    kit().chip.attenuation = static_cast<uint8_t>(music > 0x3F ? 0x3F : music);
}

void replay_tick() {
    Kit& k = kit();
    if (k.player) k.player->update();
}

void replay_reset() {
    Kit& k = kit();
    k.player.reset();
    silence_voices();
}
