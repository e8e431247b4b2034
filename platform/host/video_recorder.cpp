// Loading the video recorder's module: found once, then kept for the rest of the process (its
// libraries have threads and state of their own that outlive any one recording).
#include "video_recorder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace host {

namespace {

using Factory = VideoRecorder* (*)(uint32_t);

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Where the module may be, in order.
std::vector<std::string> module_candidates() {
    if (const char* own = std::getenv("NOTER_ADVERT_VIDEO_MODULE"); own && *own) return {own};
    std::vector<std::string> out;
    // Beside the installed program: BINDIR/../LIBDIR/noter-advert, wherever the prefix is.
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0) {
        exe.resize(size_t(n));
        const std::filesystem::path dir = std::filesystem::path(exe).parent_path();
        out.push_back((dir / VIDEO_MODULE_FROM_BINDIR / VIDEO_MODULE_NAME).lexically_normal().string());
    }
#ifdef VIDEO_MODULE_BUILD_PATH
    out.push_back(VIDEO_MODULE_BUILD_PATH);
#endif
    return out;
}

struct Module {
    Factory make = nullptr;
    std::string error;
};

Module load() {
    Module m;
    const std::vector<std::string> where = module_candidates();
    for (const std::string& path : where) {
        if (!is_file(path)) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            m.error = "cannot record video: its module cannot be loaded: " + std::string(why ? why : path);
            return m;
        }
        m.make = reinterpret_cast<Factory>(::dlsym(handle, video_recorder_factory));
        if (!m.make) m.error = "cannot record video: " + path + " is not the video module";
        return m;
    }
    m.error = "cannot record video: its module " VIDEO_MODULE_NAME " is not installed (looked for ";
    for (size_t i = 0; i < where.size(); ++i) m.error += (i ? ", " : "") + where[i];
    m.error += ")";
    return m;
}

}  // namespace

std::unique_ptr<VideoRecorder> make_video_recorder(std::string& error) {
    static const Module module = load();
    if (!module.make) {
        error = module.error;
        return nullptr;
    }
    std::unique_ptr<VideoRecorder> rec(module.make(video_recorder_interface));
    if (!rec) error = "cannot record video: the video module is of another build of the programs";
    return rec;
}

}  // namespace host
