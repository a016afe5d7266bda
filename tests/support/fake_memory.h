// A stand-in for what the frame store reads to learn how much memory is
// left: the kernel's files by path, and the process's limits.
#pragma once

#include "framestore/memorybudget.h"
#include "framestore/memorysource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct FakeMemory : tavrin::MemorySource {
    std::map<std::string, std::string> files;
    rlim_t addressLimit = RLIM_INFINITY, dataLimit = RLIM_INFINITY;
    // When set, /proc/meminfo's MemAvailable is what it gives at each read.
    std::function<uint64_t()> available;

    std::optional<std::string> read(const std::string &path) const override {
        if (path == "/proc/meminfo" && available) return meminfo(available());
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    rlim_t limit(int resource) const override {
        return resource == RLIMIT_AS ? addressLimit : resource == RLIMIT_DATA ? dataLimit : RLIM_INFINITY;
    }

    // Counted in kB, as the kernel does: rounded up here, so that a room
    // roomForFrames() gave still holds its frames.
    static std::string meminfo(uint64_t availableBytes) {
        return "MemTotal:       16384000 kB\nMemFree:          123456 kB\nMemAvailable:   " +
               std::to_string((availableBytes + 1023) / 1024) + " kB\nBuffers:           1024 kB\n";
    }
};

// The least memory in which `frames` more frames of width x height fit, as
// the budget keeps back what it keeps back, of the bound's kind.
inline uint64_t roomForFrames(int64_t frames, int32_t width, int32_t height,
                              tavrin::Bound bound = tavrin::Bound::Resident) {
    uint64_t lo = 0, hi = uint64_t(1) << 50;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        tavrin::MemoryRoom room;
        (bound == tavrin::Bound::Size ? room.size : bound == tavrin::Bound::Data ? room.data : room.resident) = mid;
        if (tavrin::framesThatFit(room, width, height) >= frames) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}
