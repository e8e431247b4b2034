// Loading the video recorder's module: found once, then kept for the rest of the process (its
// libraries have threads and state of their own that outlive any one recording).
#include "video_recorder.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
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

// The recordings being made, for exit() and a second signal. The handler of a signal reads a
// slot's line only while `ready` is set, and a slot is written only while it is not.
struct Slot {
    std::atomic<bool> ready{false};
    VideoRecorder* rec = nullptr;  // under slots_mu
    uint64_t last_ns = 0;
    char line[4400] = {};  // ": stopped at once: ...\n"
    size_t length = 0;
};
std::array<Slot, 8> slots;
std::mutex slots_mu;

// At exit() with a recording open: finished as at the end of a run, at its last picture.
extern "C" void finish_videos_at_exit() {
    std::lock_guard<std::mutex> lock(slots_mu);
    for (Slot& s : slots)
        if (s.rec) {
            s.ready = false;
            std::string ignored;
            s.rec->close(s.last_ns, ignored);
            s.rec = nullptr;
        }
}

// The module's recorder, known to the slots while it is open.
class Tracked final : public VideoRecorder {
public:
    explicit Tracked(VideoRecorder* inner) : inner_(inner) {}
    ~Tracked() override { abandon(); }

    bool open(const std::string& path, const Settings& settings, uint64_t origin_ns, std::string& error) override {
        if (!inner_->open(path, settings, origin_ns, error)) return false;
        static const bool registered = std::atexit(finish_videos_at_exit) == 0;
        std::lock_guard<std::mutex> lock(slots_mu);
        for (Slot& s : slots) {
            if (!registered || s.rec) continue;
            s.rec = inner_.get();
            s.last_ns = origin_ns;
            const std::string line = ": stopped at once: the recording so far is in " + inner_->part_path() + "\n";
            s.length = std::min(line.size(), sizeof s.line);
            std::memcpy(s.line, line.data(), s.length);
            s.ready = true;
            slot_ = &s;
            break;
        }
        return true;
    }
    void add_frame(const pc::Frame& frame) override {
        if (slot_) slot_->last_ns = frame.time_ns;
        inner_->add_frame(frame);
    }
    void add_samples(const int16_t* samples, size_t count) override { inner_->add_samples(samples, count); }
    bool close(uint64_t end_ns, std::string& error) override {
        const bool ok = inner_->close(end_ns, error);
        release();
        return ok;
    }
    void abandon() override {
        inner_->abandon();
        release();
    }
    bool is_open() const override { return inner_->is_open(); }
    bool failed() const override { return inner_->failed(); }
    const std::string& path() const override { return inner_->path(); }
    const std::string& part_path() const override { return inner_->part_path(); }
    uint64_t bytes_written() const override { return inner_->bytes_written(); }

private:
    void release() {
        if (!slot_) return;
        std::lock_guard<std::mutex> lock(slots_mu);
        slot_->ready = false;
        slot_->rec = nullptr;
        slot_ = nullptr;
    }

    std::unique_ptr<VideoRecorder> inner_;
    Slot* slot_ = nullptr;
};

}  // namespace

std::unique_ptr<VideoRecorder> make_video_recorder(std::string& error) {
    static const Module module = load();
    if (!module.make) {
        error = module.error;
        return nullptr;
    }
    VideoRecorder* rec = module.make(video_recorder_interface);
    if (!rec) {
        error = "cannot record video: the video module is of another build of the programs";
        return nullptr;
    }
    return std::make_unique<Tracked>(rec);
}

void tell_unfinished_videos(const char* program) {
    for (const Slot& s : slots) {
        if (!s.ready) continue;
        ssize_t ignored = ::write(STDERR_FILENO, program, std::strlen(program));
        ignored = ::write(STDERR_FILENO, s.line, s.length);
        (void)ignored;
    }
}

}  // namespace host
