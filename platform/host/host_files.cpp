#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "options.h"

namespace host {

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    const bool ha = ::stat(a.c_str(), &sa) == 0, hb = ::stat(b.c_str(), &sb) == 0;
    if (ha && hb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (ha != hb) return false;
    std::error_code ea, eb;
    const auto pa = std::filesystem::weakly_canonical(a, ea), pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

std::string clash(const std::vector<NamedPath>& outputs, const std::vector<std::string>& inputs) {
    constexpr size_t most = 1024;
    auto name = [](const NamedPath& p) { return (p.option.empty() ? "" : p.option + " ") + escaped(p.path, most); };
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (const std::string& in : inputs)
            if (same_file(outputs[i].path, in))
                return name(outputs[i]) + " would overwrite the input " + escaped(in, most);
        for (size_t j = 0; j < i; ++j)
            if (same_file(outputs[i].path, outputs[j].path))
                return name(outputs[i]) + " is the same file as " + name(outputs[j]);
    }
    return "";
}

void reopen_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

}  // namespace host
