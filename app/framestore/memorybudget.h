// How many more frames a capture may hold: the memory left, read from a
// MemorySource before each grab, less what the save pass will need and a
// margin for the rest of the process.
#pragma once

#include "framestore/memorysource.h"

#include <cstdint>

namespace tavrin {

// What the process itself has, in bytes: its anonymous resident memory
// (RssAnon), its size (VmSize) and its data (VmData); 0 where not known.
struct MemoryUse {
    uint64_t resident = 0, size = 0, data = 0;
};

// The memory left, in bytes, by kind of bound; kNoBound where nothing bounds it.
struct MemoryRoom {
    static constexpr uint64_t kNoBound = UINT64_MAX;
    // What may still be made resident: the tightest of the system's
    // available memory (MemAvailable) and, for each memory cgroup of the
    // process and each of its ancestors, v1 and v2, its limit less what it
    // uses (file pages it could drop at once, the inactive ones, not
    // counted as used).
    uint64_t resident = kNoBound;
    // What may still be mapped: RLIMIT_AS less the process's size.
    uint64_t size = kNoBound;
    // What may still be taken as data: RLIMIT_DATA less the process's data.
    uint64_t data = kNoBound;
    MemoryUse own;
};

// The room as `source` tells it now. What cannot be read bounds nothing.
MemoryRoom measureRoom(const MemorySource &source);

// A frame of width x height as the capture holds it: its 24-bit pixels, in
// whole pages.
uint64_t heldFrameBytes(int32_t width, int32_t height);

// What a capture of width x height frames needs besides its frames, in
// bytes, kept back from one kind of room (resident, size or data): for the
// rest of the process while it grabs (the video's buffers, the grabber's
// picture), and for the save pass.
enum class Bound { Resident, Size, Data };
struct KeptBack {
    uint64_t rest = 0, pass = 0;
};
KeptBack keptBack(Bound bound, int32_t width, int32_t height);

// A capture under way: what the process had as it began, and the bytes of
// the frames it holds now.
struct CaptureSoFar {
    MemoryUse atStart;
    uint64_t held = 0;
};

// How many more frames of width x height fit in `room`, with what the save
// pass and the rest of the process need kept back (0 when not even that
// fits). In a capture under way, what the process has grown by above its
// frames since the start is what it took of the rest's part already: only
// what is left of that part is kept back, so that each grab's answer keeps
// to the count asked for at the start.
int64_t framesThatFit(const MemoryRoom &room, int32_t width, int32_t height, const CaptureSoFar *capture = nullptr);

}  // namespace tavrin
