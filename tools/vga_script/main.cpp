// vga_script: reads a register script, carries it out on the emulated PC and shows the result in
// a window, or, headless, writes the picture at the next vertical retrace as final.png.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host_files.h"
#include "launcher.h"
#include "machine.h"
#include "options.h"
#include "png_writer.h"
#include "runner.h"
#include "script.h"

namespace {

constexpr int exit_bad_script = 2;
constexpr int exit_failed = 1;

// What the command line asked of the tool; the program entry has no arguments, so it lives here.
struct ToolState {
    std::string script_path;
    bool trace = false;
    bool headless = false;
    std::string shot_dir = ".";
    std::vector<uint64_t> shots_ms;
    vga_script::Script script;
};
ToolState g_tool;

int take_option(const std::vector<std::string>& args, size_t i, std::string& error) {
    const std::string& a = args[i];
    if (a == "--trace") {
        g_tool.trace = true;
        return 1;
    }
    if (a.rfind("--", 0) == 0) return 0;  // the launcher reports it as unknown
    if (!g_tool.script_path.empty()) {
        error = "one script at a time: got " + host::quoted(g_tool.script_path) + " and " + host::quoted(a);
        return -1;
    }
    g_tool.script_path = a;
    return 1;
}

int write_final_png(pc::Machine& m) {
    std::optional<pc::Frame> frame = vga_script::next_frame(m);
    std::string error;
    if (!frame) {
        std::fprintf(stderr, "vga_script: no vertical retrace within 1 s after the script; final.png not written\n");
        return exit_failed;
    }
    std::error_code ec;
    std::filesystem::create_directories(g_tool.shot_dir, ec);
    const std::string path = (std::filesystem::path(g_tool.shot_dir) / "final.png").string();
    if (!host::write_frame_png(path, *frame, error)) {
        std::fprintf(stderr, "vga_script: %s\n", error.c_str());
        return exit_failed;
    }
    return 0;
}

int script_entry() {
    pc::Machine& m = *pc::Machine::current();
    std::string error;
    {
        std::optional<vga_script::PortTrace> trace;
        if (g_tool.trace) trace.emplace(m, stdout, stdout_result);
        error = vga_script::run_script(g_tool.script);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return exit_failed;
    }
    if (!g_tool.headless) {
        // The window shows the machine as it goes on, frame by frame; closing it switches the
        // machine off. Timings that give no retrace would leave the window without pictures.
        for (;;) {
            if (!vga_script::next_frame(m)) {
                std::fprintf(stderr, "vga_script: the display makes no vertical retrace after the script; stopped\n");
                return exit_failed;
            }
        }
    }
    if (int status = write_final_png(m)) return status;
    // Shots asked for after the end of the script: let the machine run on until the last one.
    uint64_t last_ms = 0;
    for (uint64_t ms : g_tool.shots_ms) last_ms = std::max(last_ms, ms);
    if (last_ms * 1'000'000 > m.now_ns()) {
        m.run_for_ns(last_ms * 1'000'000 - m.now_ns());
        (void)vga_script::next_frame(m);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output (--trace | head) is a failed write: told once, status 1.
    std::signal(SIGPIPE, SIG_IGN);
    ProgramInfo info;
    info.name = "vga_script";
    info.summary = "carry out a VGA register script and show or capture the picture";
    info.entry = script_entry;
    info.extra_option = take_option;
    info.inputs = [] { return std::vector<std::string>{g_tool.script_path}; };
    // Headless, the picture after the script is written as final.png: never over the script.
    info.check = [](std::string& error) {
        if (!g_tool.headless) return true;
        // The folder of final.png is there (or made) before the script runs, not found wanting
        // after it.
        std::error_code ec;
        std::filesystem::create_directories(g_tool.shot_dir, ec);
        std::error_code dir_ec;
        if (!std::filesystem::is_directory(g_tool.shot_dir, dir_ec)) {
            error = "cannot make the shot directory " + host::escaped(g_tool.shot_dir, 1024) +
                    (ec ? ": " + ec.message() : ": a file of that name is in the way") + "; nothing run";
            return false;
        }
        const std::string final_png = (std::filesystem::path(g_tool.shot_dir) / "final.png").string();
        error = host::clash({{"", final_png}}, {g_tool.script_path});
        if (!error.empty()) error += "; nothing written";
        return error.empty();
    };
    // The script's commands keep their lines (help2man shows them as they are).
    info.extra_usage =
        "  SCRIPT              the register script to carry out (one command per line):\n"
        "                        out PORT VALUE | outw PORT VALUE | in PORT\n"
        "                        int10 AX [BX] | write OFFSET VALUE... | read OFFSET\n"
        "                        fill OFFSET COUNT VALUE\n"
        "                        wait retrace | wait display | wait ms N\n"
        "                      '#' starts a comment; numbers are decimal or 0x hex\n" +
        host::usage_item("--trace",
                         "print every port access of the script with its emulated time (one per line on stdout; "
                         "for inputs, the value read)") +
        "\n" +
        host::usage_paragraph(
            "After the script the window keeps showing the machine. Headless, the next picture "
            "(taken where the frame after a vertical retrace begins, with what was written "
            "inside the retrace) is written as final.png into --shot-dir, and the machine runs "
            "on until the last --shot that lies later.") +
        host::usage_paragraph("A script line that cannot be read: FILE:LINE: reason, exit status 2, nothing run.") +
        host::usage_paragraph(
            "A wait that does not end within 1 s of emulated time: FILE:LINE: reason, exit "
            "status 1.");

    // Read the command line once here to learn the script and the capture settings before the
    // machine is built; the launcher reads it again when it runs.
    std::vector<std::string> args(argv + 1, argv + argc);
    host::Options opt;
    std::string error;
    if (host::parse_options(args, info, opt, error) == host::Parsed::Run) {
        if (g_tool.script_path.empty()) {
            std::fprintf(stderr, "vga_script: no script given (usage: vga_script [OPTION]... SCRIPT; see --help)\n");
            return exit_bad_script;
        }
        if (!opt.machine.args.empty()) {
            std::fprintf(stderr, "vga_script: one script at a time: got %s and %s\n",
                         host::quoted(g_tool.script_path).c_str(), host::quoted(opt.machine.args.front()).c_str());
            return exit_bad_script;
        }
        vga_script::ParseResult parsed;
        try {
            parsed = vga_script::load_script(g_tool.script_path);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "vga_script: out of memory reading the script\n");
            return exit_failed;
        }
        if (!parsed.ok) {
            // A line that cannot be read is named FILE:LINE as it stands; a file that cannot be
            // read at all is the tool's own complaint.
            std::fprintf(stderr, "%s%s\n", parsed.unreadable ? "vga_script: " : "", parsed.error.c_str());
            return exit_bad_script;
        }
        g_tool.script = std::move(parsed.script);
        g_tool.headless = opt.headless;
        g_tool.shot_dir = opt.shot_dir;
        g_tool.shots_ms = opt.shots_ms;
    }
    // The launcher's own reading calls take_option again.
    g_tool.script_path.clear();
    g_tool.trace = false;
    return launcher_main(argc, argv, info);
}
