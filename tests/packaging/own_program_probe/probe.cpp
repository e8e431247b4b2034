// own_program_probe: a program of one's own that plays a module (--module FILE) with the AMD
// player until the machine is switched off or a key is pressed; with the launcher's --wav it
// shows that the kit's player and machine make the same sound as the tree's.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "amd_player.h"
#include "launcher.h"

namespace {

std::string module_path;
std::vector<uint8_t> module_image;
AmdPlayerState player_state;

int probe_main() {
    amd_start_sized(module_image.data(), static_cast<uint16_t>(module_image.size()), &player_state, 0);
    (void)rt_read_key();
    amd_stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramInfo info;
    info.name = "own_program_probe";
    info.version = "0.1";
    info.summary = "plays a module with the AMD player";
    info.window = false;
    info.entry = probe_main;
    info.extra_option = [](const std::vector<std::string>& args, size_t i, std::string& error) {
        if (args[i] != "--module") return 0;
        if (i + 1 >= args.size()) {
            error = "--module needs a file";
            return -1;
        }
        module_path = args[i + 1];
        return 2;
    };
    info.check = [](std::string& error) {
        std::ifstream in(module_path, std::ios::binary);
        if (in) module_image.assign(std::istreambuf_iterator<char>(in), {});
        if (module_image.empty() || module_image.size() > 65535 ||
            amd_check_image(module_image.data(), module_image.size())) {
            error = "--module needs a module file";
            return false;
        }
        return true;
    };
    info.inputs = [] { return std::vector<std::string>{module_path}; };
    return launcher_main(argc, argv, info);
}
