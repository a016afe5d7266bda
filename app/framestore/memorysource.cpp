#include "framestore/memorysource.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

std::optional<std::string> SystemMemorySource::read(const std::string &path) const {
    // The kernel makes these files as they are read, each a few KiB at most
    // (they say their size is 0): read in pages, up to a cap that nothing
    // here comes near.
    constexpr size_t kPage = 4096, kCap = 1 << 20;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    for (;;) {
        size_t got = text.size();
        text.resize(got + kPage);
        ssize_t n = ::read(fd, text.data() + got, kPage);
        if (n < 0 && errno == EINTR) n = 0;
        if (n <= 0 || text.size() > kCap) {
            text.resize(got);
            bool whole = n == 0 && got <= kCap;
            ::close(fd);
            return whole ? std::optional<std::string>(std::move(text)) : std::nullopt;
        }
        text.resize(got + size_t(n));
    }
}

rlim_t SystemMemorySource::limit(int resource) const {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0) return RLIM_INFINITY;
    return r.rlim_cur;
}

}  // namespace tavrin
