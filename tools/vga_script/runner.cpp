#include "runner.h"

#include <cinttypes>

#include "pc.h"

namespace vga_script {
namespace {

constexpr uint16_t input_status_1 = 0x3DA;
constexpr uint8_t vertical_retrace = 0x08;

// Polls Input Status 1 as a program would until the retrace bit reads `want`, giving up after
// the first read more than wait_limit_ns (in whole ns) after the start. The machine's poll makes
// the reads of that loop, at their times, without the host work of each one.
bool poll_retrace_bit(bool want) {
    pc::Machine& m = *pc::Machine::current();
    const uint64_t give_up_after_ps = (m.now_ns() + wait_limit_ns + 1) * 1000 - 1;
    const uint8_t bit = want ? vertical_retrace : 0;
    const uint8_t v = m.port_poll(input_status_1, vertical_retrace, bit, UINT64_MAX, give_up_after_ps);
    return (v & vertical_retrace) == bit;
}

std::string where(const Script& s, const Command& c) { return s.file + ":" + std::to_string(c.line) + ": "; }

}  // namespace

std::string run_script(const Script& script) {
    for (const Command& c : script.commands) {
        switch (c.op) {
        case Op::Out: outp(c.port, static_cast<uint8_t>(c.value)); break;
        case Op::OutW: outpw(c.port, c.value); break;
        case Op::In: (void)inp(c.port); break;
        case Op::Int10: {
            Regs r;
            r.ax = c.ax;
            r.bx = c.bx;
            int86(0x10, r);
            break;
        }
        case Op::Write: vmem_write_block(c.offset, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())); break;
        case Op::Read: (void)vmem_read8(c.offset); break;
        case Op::Fill: vmem_fill(c.offset, static_cast<uint8_t>(c.value), c.count); break;
        case Op::WaitRetrace:
        case Op::WaitDisplay:
            if (!poll_retrace_bit(c.op == Op::WaitRetrace)) {
                return where(script, c) + op_name(c.op) + ": Input Status 1 did not change within 1 s of emulated time";
            }
            break;
        case Op::WaitMs: pc::Machine::current()->run_for_ns(uint64_t{c.count} * 1'000'000u); break;
        }
    }
    return {};
}

std::string format_access(const pc::Access& a) {
    const char* name = nullptr;
    bool wide = false;
    switch (a.kind) {
    case pc::Access::PortOut8: name = "out"; break;
    case pc::Access::PortOut16:
        name = "outw";
        wide = true;
        break;
    case pc::Access::PortIn8: name = "in"; break;
    case pc::Access::PortIn16:
        name = "inw";
        wide = true;
        break;
    default: return {};
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%6" PRIu64 ".%06" PRIu64 " ms  %-4s 0x%03X 0x%0*X", a.time_ns / 1'000'000,
                  a.time_ns % 1'000'000, name, static_cast<unsigned>(a.address), wide ? 4 : 2,
                  static_cast<unsigned>(a.value));
    return buf;
}

PortTrace::PortTrace(pc::Machine& m, std::FILE* out, bool (*written)(bool))
    : m_(m), out_(out), previous_(m.recorder().trace) {
    // The script runs in the main flow with interrupts enabled (it has no way to disable them);
    // what runs with the flag clear is an interrupt handler, such as the BIOS timer tick with
    // its end-of-interrupt, which the script did not cause.
    m_.recorder().trace = [out = out_, &m = m_, next = previous_, written](const pc::Access& a) {
        if (next) next(a);
        if (!m.interrupts_enabled()) return;
        std::string line = format_access(a);
        if (line.empty()) return;
        line += '\n';
        const bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
        if (written) written(ok);
    };
}

PortTrace::~PortTrace() {
    m_.recorder().trace = previous_;
    std::fflush(out_);
}

std::optional<pc::Frame> next_frame(pc::Machine& m) {
    std::optional<pc::Frame> got;
    auto previous = m.on_frame;
    struct Restore {
        pc::Machine& m;
        std::function<void(const pc::Frame&)> f;
        std::function<bool(uint64_t)> wants;
        ~Restore() {
            m.on_frame = std::move(f);
            m.wants_picture = std::move(wants);
        }
    } restore{m, previous, m.wants_picture};
    m.wants_picture = nullptr;  // this picture is wanted whatever the shots want
    m.on_frame = [&got, previous](const pc::Frame& f) {
        if (previous) previous(f);
        if (!got) got = f;
    };
    const uint64_t start = m.now_ns();
    while (!got && m.now_ns() - start <= wait_limit_ns) m.run_for_ns(100'000);
    return got;
}

}  // namespace vga_script
