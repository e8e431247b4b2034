// Helpers of the programs the host tests run on the machine: the emulated time in ms, idling up
// to a moment of it, a key pressed on SDL's queue (the window's keyboard), and the launcher
// started on a command line.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher.h"
#include "machine.h"
#include "pc.h"

namespace test_program {

inline uint64_t now_ms() { return pc::Machine::current()->now_ns() / 1'000'000; }

inline void idle_until_ms(uint64_t ms) {
    while (now_ms() < ms) cpu_work(20000);
}

inline void push_key(SDL_Scancode code, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = code;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// launcher_main for `info` with these arguments, as if started under the name "tiny".
inline int run_launcher(std::vector<std::string> args, const ProgramInfo& info) {
    args.insert(args.begin(), "tiny");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return launcher_main(int(args.size()), argv.data(), info);
}

}  // namespace test_program
