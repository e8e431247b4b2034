/*
 * Folds bus accesses, pictures and samples into three separate running hashes as they arrive, each
 * with a count, and turns them into lines of text when the run finishes. attach hooks the
 * recorder, frame and samples are fed as a sink, and finish passes the result of text to the
 * writer, if there is one.
 */
#include "digest.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "host_machine.h"

namespace host {

namespace {

// Hashes the value's bytes as they lie in memory, so its width and byte order count; callers cast
// enums, bools and ints to a fixed width first.
template <typename T>
void add(XXH3_state_t* s, const T& v) {
    XXH3_64bits_update(s, &v, sizeof v);
}

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
    return buf;
}

}  // namespace

// Parts may repeat, but an empty item fails, so "" and "bus," are refused; out is set only on
// success.
bool parse_digest_parts(std::string_view list, DigestParts& out) {
    DigestParts p{false, false, false};
    if (list == "none") {
        out = p;
        return true;
    }
    size_t pos = 0;
    while (true) {
        const size_t comma = list.find(',', pos);
        const std::string_view item =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (item == "bus")
            p.bus = true;
        else if (item == "frames")
            p.frames = true;
        else if (item == "sound")
            p.sound = true;
        else
            return false;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    out = p;
    return true;
}

Digest::Digest(const DigestParts& parts, Writer write) : parts_(parts), write_(std::move(write)) {
    // All three states exist even for parts left out, so the destructor can free them without a
    // check.
    for (Stream* s : {&bus_, &frames_, &sound_}) {
        s->state = XXH3_createState();
        XXH3_64bits_reset(s->state);
    }
}

Digest::~Digest() {
    for (Stream* s : {&bus_, &frames_, &sound_}) XXH3_freeState(s->state);
}

void Digest::attach(pc::Machine& m) {
    if (!parts_.bus) return;
    // next copies the earlier hook before the assignment replaces it; the new one holds this, so
    // the digest must outlive its use.
    m.recorder().trace = [this, next = m.recorder().trace](const pc::Access& a) {
        if (next) next(a);
        add(bus_.state, a.time_ns);
        add(bus_.state, static_cast<uint8_t>(a.kind));
        add(bus_.state, a.address);
        add(bus_.state, a.value);
        ++bus_.count;
    };
}

void Digest::frame(const pc::Frame& f) {
    add(frames_.state, static_cast<int32_t>(f.width));
    add(frames_.state, static_cast<int32_t>(f.height));
    add(frames_.state, static_cast<uint8_t>(f.text_mode));
    add(frames_.state, f.time_ns);
    XXH3_64bits_update(frames_.state, f.pixels.data(), f.pixels.size());
    XXH3_64bits_update(frames_.state, f.palette.data(), sizeof f.palette);
    ++frames_.count;
}

void Digest::samples(const int16_t* s, size_t n) {
    XXH3_64bits_update(sound_.state, s, n * sizeof *s);
    sound_.count += n;
}

bool Digest::finish(pc::Machine& m, const RunEnd&, std::string& error) { return !write_ || write_(text(m), error); }

Digest::Writer digest_file(const std::string& path) {
    return [path](const std::string& text, std::string& error) {
        errno = 0;
        FILE* f = std::fopen(path.c_str(), "w");
        bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // Saved before fclose, which may change errno; fclose also flushes the buffer, so a full
        // disk may show only there.
        int err = errno;
        if (f && std::fclose(f) != 0) {
            if (ok) err = errno;
            ok = false;
        }
        if (!ok) error = "cannot write " + path + (err ? std::string(": ") + std::strerror(err) : "");
        return ok;
    };
}

std::string Digest::text(pc::Machine& m) const {
    std::string t;
    t += "end_ps " + std::to_string(m.now_ps()) + "\n";
    auto stream = [&t](const char* name, const Stream& s) {
        // Taking the digest leaves the state as it was, so text can be called in mid-run and
        // hashing goes on.
        t += std::string(name) + " " + std::to_string(s.count) + " " + hex(XXH3_64bits_digest(s.state)) + "\n";
    };
    if (parts_.bus) stream("bus", bus_);
    if (parts_.frames) stream("frames", frames_);
    if (parts_.sound) stream("sound", sound_);
    XXH3_state_t* st = XXH3_createState();
    XXH3_64bits_reset(st);
    read_video_state(m, [st](const void* bytes, size_t size) { XXH3_64bits_update(st, bytes, size); });
    t += "state " + hex(XXH3_64bits_digest(st)) + "\n";
    XXH3_freeState(st);
    return t;
}

}  // namespace host
