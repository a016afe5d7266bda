// Where the frame store learns how much memory is left: the kernel's files
// (/proc/meminfo, /proc/self/cgroup and mountinfo, the memory cgroups'
// limits and usage) and the process's own limits. Tests put a stand-in in
// its place.
#pragma once

#include <sys/resource.h>

#include <optional>
#include <string>

namespace tavrin {

class MemorySource {
public:
    virtual ~MemorySource() = default;
    // The text of a file of the kernel's (a path under /proc or a cgroup
    // mount); nothing when it cannot be read.
    virtual std::optional<std::string> read(const std::string &path) const = 0;
    // The soft limit of `resource` (RLIMIT_AS, RLIMIT_DATA), RLIM_INFINITY
    // when there is none.
    virtual rlim_t limit(int resource) const = 0;
};

// The machine's own: the files as they are, the limits getrlimit gives.
class SystemMemorySource : public MemorySource {
public:
    std::optional<std::string> read(const std::string &path) const override;
    rlim_t limit(int resource) const override;
};

}  // namespace tavrin
