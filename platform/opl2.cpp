// The OPL2: register file, index latch, status and timers here; the sound from AdPlug's emulators.
#include "opl2.h"

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/wemuopl.h>
#if PC_OPL2_ONLY
#include "opl2_only.h"
#else
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

#include <algorithm>
#include <new>

namespace pc {

namespace {

constexpr uint64_t ps_per_s = 1'000'000'000'000ull;
constexpr uint64_t timer1_step_ps = 80'000'000ull;   // 80 us
constexpr uint64_t timer2_step_ps = 320'000'000ull;  // 320 us
constexpr uint8_t status_low_bits = 0x06;            // what an OPL2 returns below the flags
constexpr size_t chunk_samples = 1024;

bool is_waveform_reg(uint8_t r) { return r >= 0xE0 && r <= 0xF5; }

// One synthesiser behind the register file: takes register writes at once and makes mono samples.
struct Synth {
    virtual ~Synth() = default;
    virtual void write(uint8_t r, uint8_t v) = 0;
    virtual void generate(int16_t* out, size_t n) = 0;
};

// The emulators behind AdPlug's Copl interface that write mono samples when asked to.
class CoplSynth : public Synth {
public:
    explicit CoplSynth(std::unique_ptr<Copl> chip) : chip_(std::move(chip)) { chip_->init(); }
    void write(uint8_t r, uint8_t v) override { chip_->write(r, v); }
    void generate(int16_t* out, size_t n) override { chip_->update(out, static_cast<int>(n)); }

private:
    std::unique_ptr<Copl> chip_;
};

// Nuked, driven directly: AdPlug's wrapper queues every write and applies the queue at two
// samples per write, which would smear the timing of a burst of writes. Nuked is an OPL3 and
// always makes left and right; in the OPL2 mode both carry the same signal, the right one a
// sample later. The left one is the chip's output. Where the build has it, the same Nuked built
// for the OPL2 half alone (opl2_only.h) makes the same samples in about half the time.
#if PC_OPL2_ONLY
class NukedSynth : public Synth {
public:
    explicit NukedSynth(uint32_t rate) : chip_(opl2_only_create(rate)) {
        if (!chip_) throw std::bad_alloc();
    }
    void write(uint8_t r, uint8_t v) override { opl2_only_write(chip_.get(), r, v); }
    void generate(int16_t* out, size_t n) override { opl2_only_generate(chip_.get(), out, n); }

private:
    struct Destroy {
        void operator()(opl2_only_chip* c) const { opl2_only_destroy(c); }
    };
    std::unique_ptr<opl2_only_chip, Destroy> chip_;
};
#else
class NukedSynth : public Synth {
public:
    explicit NukedSynth(uint32_t rate) : chip_(std::make_unique<opl3_chip>()), native_(rate == kOplRate) {
        OPL3_Reset(chip_.get(), rate);
    }
    void write(uint8_t r, uint8_t v) override { OPL3_WriteReg(chip_.get(), r, v); }
    void generate(int16_t* out, size_t n) override {
        int16_t lr[2];
        for (size_t i = 0; i < n; ++i) {
            if (native_)
                OPL3_Generate(chip_.get(), lr);
            else
                OPL3_GenerateResampled(chip_.get(), lr);
            out[i] = lr[0];
        }
    }

private:
    std::unique_ptr<opl3_chip> chip_;
    bool native_;
};
#endif

}  // namespace

struct Opl2::Impl {
    std::unique_ptr<Synth> synth;
    std::vector<int16_t> buf;
};

std::vector<std::string> Opl2::emulator_names() { return {"nuked", "woody", "mame", "ken"}; }

bool Opl2::known_emulator(const std::string& name) {
    const auto names = emulator_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Opl2::Opl2(const std::string& emulator, uint32_t rate)
    : impl_(std::make_unique<Impl>()),
      emulator_(known_emulator(emulator) ? emulator : default_emulator()),
      rate_(rate ? rate : kOplRate) {
    const int r = static_cast<int>(rate_);
    if (emulator_ == "woody") {
        impl_->synth = std::make_unique<CoplSynth>(std::make_unique<CWemuopl>(r, true, false));
    } else if (emulator_ == "mame") {
        impl_->synth = std::make_unique<CoplSynth>(std::make_unique<CEmuopl>(r, true, false));
    } else if (emulator_ == "ken") {
        impl_->synth = std::make_unique<CoplSynth>(std::make_unique<CKemuopl>(r, true, false));
    } else {
        impl_->synth = std::make_unique<NukedSynth>(rate_);
    }
    impl_->buf.assign(chunk_samples, 0);
}

Opl2::~Opl2() = default;

uint64_t Opl2::samples_before(uint64_t t_ps, uint32_t rate) {
    // ceil(t * rate / 1e12) without overflow: whole seconds and the rest apart.
    const uint64_t s = t_ps / ps_per_s, rest = t_ps % ps_per_s;
    return s * rate + (rest * rate + ps_per_s - 1) / ps_per_s;
}

void Opl2::catch_up(uint64_t now_ps) {
    const uint64_t target = samples_before(now_ps);
    if (!on_samples || !listening_) {
        // Nobody listens: the chip's time moves on, the synthesiser makes nothing.
        if (samples_made_ < target) samples_made_ = target;
        return;
    }
    while (samples_made_ < target) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_samples, target - samples_made_));
        impl_->synth->generate(impl_->buf.data(), n);
        samples_made_ += n;
        on_samples(impl_->buf.data(), n);
    }
}

uint64_t Opl2::timer_period_ps(int t) const {
    const uint64_t counts = 256u - regs_[t == 0 ? 2 : 3];
    return counts * (t == 0 ? timer1_step_ps : timer2_step_ps);
}

void Opl2::run_timers(uint64_t now_ps) {
    for (int t = 0; t < 2; ++t) {
        Timer& tm = timers_[t];
        if (!tm.running || now_ps < tm.next_overflow_ps) continue;
        const uint64_t period = timer_period_ps(t);
        const uint64_t overflows = (now_ps - tm.next_overflow_ps) / period + 1;
        tm.next_overflow_ps += overflows * period;
        const bool masked = regs_[4] & (t == 0 ? 0x40 : 0x20);
        if (!masked) tm.flag = true;
    }
}

uint8_t Opl2::status(uint64_t now_ps) {
    run_timers(now_ps);
    uint8_t s = status_low_bits;
    if (timers_[0].flag) s |= 0x40;
    if (timers_[1].flag) s |= 0x20;
    if (s & 0x60) s |= 0x80;
    return s;
}

uint64_t Opl2::next_status_change_ps(uint64_t now_ps) {
    run_timers(now_ps);
    uint64_t next = UINT64_MAX;
    for (int t = 0; t < 2; ++t) {
        const Timer& tm = timers_[t];
        const bool masked = regs_[4] & (t == 0 ? 0x40 : 0x20);
        if (tm.running && !masked && !tm.flag) next = std::min(next, tm.next_overflow_ps);
    }
    return next;
}

void Opl2::port_out8(uint16_t port, uint8_t value, uint64_t now_ps) {
    if (port == 0x388) {
        index_ = value;
    } else if (port == 0x389) {
        if (on_write) on_write(index_, value, now_ps);
        write_reg(index_, value, now_ps);
    }
}

uint64_t Opl2::port_steady_until(uint16_t port, uint8_t, uint64_t now_ps) {
    return port == 0x388 ? next_status_change_ps(now_ps) : UINT64_MAX;
}

uint8_t Opl2::port_in8(uint16_t port, uint64_t now_ps) {
    // Only the status is driven onto the bus; a read of the data port finds nothing.
    return port == 0x388 ? status(now_ps) : 0xFF;
}

void Opl2::synth_write(uint8_t r, uint8_t v) { impl_->synth->write(r, v); }

void Opl2::write_reg(uint8_t r, uint8_t v, uint64_t now_ps) {
    catch_up(now_ps);
    run_timers(now_ps);
    const uint8_t old = regs_[r];
    if (r == 4 && (v & 0x80)) {
        // IRQ reset: clears the flags; the other bits of this write do nothing.
        timers_[0].flag = timers_[1].flag = false;
        return;
    }
    regs_[r] = v;
    switch (r) {
    case 2:
    case 3: return;  // presets: loaded at the next start or overflow
    case 4:
        for (int t = 0; t < 2; ++t) {
            const bool start = v & (t == 0 ? 0x01 : 0x02);
            Timer& tm = timers_[t];
            // Loaded when its bit is set; a start bit written again over a running timer is
            // already set and leaves the count alone.
            if (start && !tm.running) tm.next_overflow_ps = now_ps + timer_period_ps(t);
            tm.running = start;
        }
        return;
    case 1:
        synth_write(r, v);
        if ((old ^ v) & 0x20) {
            // Only the waveforms that were not sine change with the enable bit.
            const bool enabled = v & 0x20;
            for (int w = 0xE0; w <= 0xF5; ++w)
                if (regs_[w] & 3) synth_write(static_cast<uint8_t>(w), enabled ? regs_[w] : 0);
        }
        return;
    default:
        if (is_waveform_reg(r) && !(regs_[1] & 0x20)) v = 0;
        synth_write(r, v);
        return;
    }
}

}  // namespace pc
