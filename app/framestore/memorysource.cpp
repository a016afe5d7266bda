#include "framestore/memorysource.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

std::optional<std::string> SystemMemorySource::read(const std::string &path) const {
    // The kernel makes these files as they are read (they say their size is
    // 0), and some grow large: mountinfo with thousands of mounts runs to
    // megabytes. Read to the end, however far.
    constexpr size_t kChunk = 64 * 1024;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    for (;;) {
        size_t got = text.size();
        text.resize(got + kChunk);
        ssize_t n = ::read(fd, text.data() + got, kChunk);
        text.resize(got + size_t(std::max<ssize_t>(n, 0)));
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        ::close(fd);
        if (n < 0) return std::nullopt;
        return text;
    }
}

rlim_t SystemMemorySource::limit(int resource) const {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0) return RLIM_INFINITY;
    return r.rlim_cur;
}

}  // namespace tavrin
