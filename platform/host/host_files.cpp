#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "options.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// What identifies a file for the collision check: "i DEV INO" for one that exists, "p PATH" for
// one that does not exist yet (PATH absolute, normalised, every link on the way followed).
std::string file_key(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    if (ec) p = name;
    // A link may lead to a link: as many as the system itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return "i " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // A dangling link: the file it would create is the one it points at.
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path normal = fs::weakly_canonical(p, ec);
    return "p " + (ec ? p.lexically_normal() : normal).string();
}

std::string shown(const NamedPath& p) {
    constexpr size_t most = 1024;
    return (p.option.empty() ? "" : p.option + " ") + escaped(p.path, most);
}

// Why the shot directory cannot be made, or "": it is a directory, or the nearest part of its
// name that exists is one, and the system takes the name.
std::string shot_dir_problem(const std::string& dir) {
    fs::path p = dir;
    while (true) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return "";
            return p == fs::path(dir) ? "is not a directory" : escaped(p.string(), 1024) + " is not a directory";
        }
        if (errno != ENOENT && errno != ENOTDIR) return std::strerror(errno);
        const fs::path parent = p.parent_path();
        if (parent.empty() || parent == p) return "";
        p = parent;
    }
}

}  // namespace

void MadeFiles::directory(const std::string& path) {
    std::vector<std::string> parts;
    std::error_code ec;
    for (fs::path p = fs::path(path).lexically_normal(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        parts.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    made_.insert(made_.end(), parts.rbegin(), parts.rend());
}

void MadeFiles::remove_all() {
    std::error_code ec;
    for (auto p = made_.rbegin(); p != made_.rend(); ++p) fs::remove(*p, ec);  // a directory only when empty
    made_.clear();
}

bool same_file(const std::string& a, const std::string& b) { return file_key(a) == file_key(b); }

std::string clash(const std::vector<NamedPath>& outputs, const std::vector<std::string>& inputs) {
    constexpr size_t most = 1024;
    std::unordered_map<std::string, size_t> input_at, output_at;
    for (size_t i = 0; i < inputs.size(); ++i) input_at.emplace(file_key(inputs[i]), i);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string key = file_key(outputs[i].path);
        if (const auto in = input_at.find(key); in != input_at.end())
            return shown(outputs[i]) + " would overwrite the input " + escaped(inputs[in->second], most);
        const auto [out, fresh] = output_at.emplace(key, i);
        if (!fresh) return shown(outputs[i]) + " is the same file as " + shown(outputs[out->second]);
    }
    return "";
}

std::vector<NamedPath> outputs_of(const Options& opt, const ProgramInfo& info) {
    std::vector<NamedPath> out;
    if (!opt.wav.empty()) out.push_back({"--wav", opt.wav});
    if (!opt.digest.empty()) out.push_back({"--digest", opt.digest});
    if (!opt.opl_log.empty()) out.push_back({"--opl-log", opt.opl_log});
    if (!opt.record_keys.empty()) out.push_back({"--record-keys", opt.record_keys});
    if (!opt.video.empty()) out.push_back({"--video", opt.video});
    const bool window = info.window && !opt.headless;
    if (!opt.shots_ms.empty() || window) out.push_back({"--shot-dir", opt.shot_dir});
    for (uint64_t ms : opt.shots_ms)
        out.push_back({"--shot", (fs::path(opt.shot_dir) / ("shot-" + std::to_string(ms) + ".png")).string()});
    if (info.outputs)
        for (NamedPath& p : info.outputs()) out.push_back(std::move(p));
    return out;
}

std::vector<std::string> inputs_of(const Options& opt, const ProgramInfo& info) {
    std::vector<std::string> in = info.inputs ? info.inputs() : std::vector<std::string>{};
    in.insert(in.end(), opt.key_files.begin(), opt.key_files.end());
    return in;
}

std::string check_outputs(const Options& opt, const ProgramInfo& info) {
    const bool window = info.window && !opt.headless;
    if (!opt.shots_ms.empty() || window) {
        const std::string problem = shot_dir_problem(opt.shot_dir);
        if (!problem.empty()) return "--shot-dir " + escaped(opt.shot_dir, 1024) + ": " + problem + "; nothing written";
    }
    const std::string error = clash(outputs_of(opt, info), inputs_of(opt, info));
    return error.empty() ? "" : error + "; nothing written";
}

std::string stopped_early(const std::string& why, uint64_t end_ns, const std::vector<std::string>& written) {
    if (written.empty()) return "";
    char at[64];
    std::snprintf(at, sizeof at, "%.3f", double(end_ns) / 1e9);
    std::string line = "stopped early by " + why + " at " + at + " s of emulated time; complete up to there: ";
    for (size_t i = 0; i < written.size(); ++i) line += (i ? ", " : "") + written[i];
    return line;
}

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace host

// A sanitizer build's leak check leaves out the memory that is not ours, as .ci/lsan.supp does
// for the tests: the system's D-Bus library (which SDL's video and input code uses) keeps its
// connection data until the process ends. Every program links this file, so that a plain run of
// a window program is clean without the file at hand (and quiet: LSAN_OPTIONS still adds to it).
#if defined(__SANITIZE_ADDRESS__)
#define HOST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_LEAK_CHECK 1
#endif
#endif
#ifdef HOST_LEAK_CHECK
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
// Without the table of what was left out at the end of every run.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
