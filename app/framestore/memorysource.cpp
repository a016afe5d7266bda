#include "framestore/memorysource.h"

#include "application/smallfile.h"

namespace tavrin {

std::optional<std::string> SystemMemorySource::read(const std::string &path) const {
    // A long mountinfo is some tens of KiB; nothing read here comes near this.
    constexpr size_t kCap = 1 << 20;
    return readSmallFile(path, kCap);
}

rlim_t SystemMemorySource::limit(int resource) const {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0) return RLIM_INFINITY;
    return r.rlim_cur;
}

}  // namespace tavrin
