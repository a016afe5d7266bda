// How many more frames a capture may hold: the memory left, read from a
// MemorySource before each grab, less what the save pass will need and a
// margin for the rest of the process.
#pragma once

#include "framestore/memorysource.h"

#include <cstdint>

namespace tavrin {

// The memory left, in bytes, by kind of bound; kNoBound where nothing bounds it.
struct MemoryRoom {
    static constexpr uint64_t kNoBound = UINT64_MAX;
    // What may still be made resident: the tightest of the system's
    // available memory (MemAvailable) and, for each memory cgroup of the
    // process and each of its ancestors, v1 and v2, its limit less what it
    // uses (file pages it could drop at once, the inactive ones, not
    // counted as used).
    uint64_t resident = kNoBound;
    // What may still be mapped: the tighter of RLIMIT_AS less the
    // process's size and RLIMIT_DATA less its data.
    uint64_t address = kNoBound;
};

// The room as `source` tells it now. What cannot be read bounds nothing.
MemoryRoom measureRoom(const MemorySource &source);

// A frame of width x height as the capture holds it: its 24-bit pixels, in
// whole pages.
uint64_t heldFrameBytes(int32_t width, int32_t height);

// How many more frames of width x height fit in `room`, with what the save
// pass needs and the margins kept back (0 when not even that fits).
int64_t framesThatFit(const MemoryRoom &room, int32_t width, int32_t height);

}  // namespace tavrin
