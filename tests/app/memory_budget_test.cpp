// The frame store's budget against a stand-in for the kernel's figures:
// the system's available memory, memory cgroups of each version and their
// ancestors, the process's limits, and what is kept back of it all.
#include "fake_memory.h"

#include "framestore/memorybudget.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace tavrin;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

// A desktop session's slice under cgroup v2, with its mount as systemd
// makes it.
FakeMemory sessionUnderV2() {
    FakeMemory m;
    m.files["/proc/meminfo"] = FakeMemory::meminfo(8192 * MiB);
    m.files["/proc/self/cgroup"] = "0::/user.slice/user-1000.slice/session-2.scope\n";
    m.files["/proc/self/mountinfo"] =
        "24 29 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:13 - proc proc rw\n"
        "25 30 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
        "rw,nsdelegate,memory_recursiveprot\n";
    const std::string slice = "/sys/fs/cgroup/user.slice";
    m.files[slice + "/memory.max"] = "max\n";
    m.files[slice + "/memory.current"] = "3221225472\n";
    m.files[slice + "/user-1000.slice/memory.max"] = "max\n";
    m.files[slice + "/user-1000.slice/memory.current"] = "1610612736\n";
    m.files[slice + "/user-1000.slice/session-2.scope/memory.max"] = "max\n";
    m.files[slice + "/user-1000.slice/session-2.scope/memory.current"] = "1073741824\n";
    return m;
}

// The process in a memory cgroup v1 of its own below another, as on these
// machines, with an empty cgroup2 hierarchy mounted beside it.
FakeMemory processUnderV1() {
    FakeMemory m;
    m.files["/proc/meminfo"] = FakeMemory::meminfo(20000 * MiB);
    m.files["/proc/self/cgroup"] =
        "9:name=systemd:/\n5:devices:/\n4:memory:/process_api/c0f8/capture\n3:cpuset:/\n0::/\n";
    m.files["/proc/self/mountinfo"] =
        "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
    const std::string top = "/sys/fs/cgroup/memory";
    const std::string none = "9223372036854771712\n";  // v1's "no limit"
    for (const std::string &level : {top, top + "/process_api", top + "/process_api/c0f8"}) {
        m.files[level + "/memory.limit_in_bytes"] = none;
        m.files[level + "/memory.usage_in_bytes"] = "2911887360\n";
    }
    m.files[top + "/process_api/c0f8/capture/memory.limit_in_bytes"] = std::to_string(300 * MiB) + "\n";
    m.files[top + "/process_api/c0f8/capture/memory.usage_in_bytes"] = std::to_string(100 * MiB) + "\n";
    return m;
}

}  // namespace

TEST(MemoryBudget, TheSystemsAvailableMemoryBoundsWhatMayBeResident) {
    FakeMemory m;
    m.files["/proc/meminfo"] = FakeMemory::meminfo(700 * MiB);
    MemoryRoom room = measureRoom(m);
    EXPECT_EQ(room.resident, 700 * MiB);
    EXPECT_EQ(room.size, MemoryRoom::kNoBound);
}

// Cgroup v2: each level's memory.max less its memory.current, the tightest
// of the process's own cgroup and its ancestors. File pages it could drop
// at once (the inactive ones) are not counted as used.
TEST(MemoryBudget, ACgroupV2AndItsAncestorsBoundIt) {
    FakeMemory m = sessionUnderV2();
    EXPECT_EQ(measureRoom(m).resident, 8192 * MiB) << "no cgroup has a limit";

    m.files["/sys/fs/cgroup/user.slice/user-1000.slice/memory.max"] = std::to_string(2048 * MiB) + "\n";
    EXPECT_EQ(measureRoom(m).resident, 512 * MiB);
    m.files["/sys/fs/cgroup/user.slice/user-1000.slice/memory.stat"] =
        "anon 1048576000\nfile 314572800\nactive_file 46137344\ninactive_file 268435456\n";
    EXPECT_EQ(measureRoom(m).resident, 768 * MiB);

    // The process's own scope tighter still; then the slice above all.
    m.files["/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope/memory.max"] = std::to_string(1200 * MiB) + "\n";
    EXPECT_EQ(measureRoom(m).resident, 176 * MiB);
    m.files["/sys/fs/cgroup/user.slice/memory.max"] = std::to_string(3100 * MiB) + "\n";
    EXPECT_EQ(measureRoom(m).resident, 28 * MiB);

    // Using more than the limit (it was lowered) leaves nothing.
    m.files["/sys/fs/cgroup/user.slice/memory.max"] = std::to_string(1024 * MiB) + "\n";
    EXPECT_EQ(measureRoom(m).resident, 0u);
}

TEST(MemoryBudget, ACgroupV1AndItsAncestorsBoundIt) {
    FakeMemory m = processUnderV1();
    EXPECT_EQ(measureRoom(m).resident, 200 * MiB);
    m.files["/sys/fs/cgroup/memory/process_api/c0f8/capture/memory.stat"] =
        "cache 41943040\nrss 62914560\ninactive_file 1048576\ntotal_cache 41943040\ntotal_inactive_file 31457280\n";
    EXPECT_EQ(measureRoom(m).resident, 230 * MiB);
    // An ancestor with less room left than the process's own cgroup.
    m.files["/sys/fs/cgroup/memory/process_api/memory.limit_in_bytes"] = "3000000000\n";
    EXPECT_EQ(measureRoom(m).resident, 3000000000u - 2911887360u);
    // The system with less still.
    m.files["/proc/meminfo"] = FakeMemory::meminfo(64 * MiB);
    EXPECT_EQ(measureRoom(m).resident, 64 * MiB);
}

// In a container the hierarchy is mounted from the container's own cgroup
// down; a mount that does not reach the process's cgroup tells nothing.
TEST(MemoryBudget, AMountBelowTheHierarchysRootIsFollowedFromItsRoot) {
    FakeMemory m;
    m.files["/proc/self/cgroup"] = "0::/docker/abc/app\n4:memory:/docker/abc/app\n";
    m.files["/proc/self/mountinfo"] =
        "700 690 0:40 /docker/abc /sys/fs/cgroup/memory\\040v1 ro,nosuid - cgroup cgroup rw,memory\n"
        "701 690 0:41 /elsewhere /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n";
    const std::string top = "/sys/fs/cgroup/memory v1";
    m.files[top + "/app/memory.limit_in_bytes"] = std::to_string(512 * MiB);
    m.files[top + "/app/memory.usage_in_bytes"] = std::to_string(500 * MiB);
    m.files["/sys/fs/cgroup/memory.max"] = "1\n";  // the cgroup2 mount's, not the process's
    m.files["/sys/fs/cgroup/memory.current"] = "0\n";
    EXPECT_EQ(measureRoom(m).resident, 12 * MiB);
    // The container's own cgroup, at the mount point, tighter.
    m.files[top + "/memory.limit_in_bytes"] = std::to_string(1024 * MiB);
    m.files[top + "/memory.usage_in_bytes"] = std::to_string(1019 * MiB);
    EXPECT_EQ(measureRoom(m).resident, 5 * MiB);
    // The process in the container's own cgroup: the mount point is its folder.
    m.files["/proc/self/cgroup"] = "4:memory:/docker/abc\n";
    EXPECT_EQ(measureRoom(m).resident, 5 * MiB);
}

// The kernel's files are read whole, however large (mountinfo with
// thousands of mounts runs to megabytes).
TEST(MemoryBudget, TheSystemsFilesAreReadWhole) {
    std::string big(3 * MiB, 'm'), path = ::testing::TempDir() + "/mountinfo-" + std::to_string(::getpid());
    std::ofstream(path) << big;
    EXPECT_EQ(SystemMemorySource().read(path), big);
    std::remove(path.c_str());
}

// What cannot be read or makes no sense bounds nothing: the capture is
// not stopped by a figure nobody gave.
TEST(MemoryBudget, WhatCannotBeReadBoundsNothing) {
    FakeMemory none;
    MemoryRoom room = measureRoom(none);
    EXPECT_EQ(room.resident, MemoryRoom::kNoBound);
    EXPECT_EQ(room.size, MemoryRoom::kNoBound);
    EXPECT_EQ(room.data, MemoryRoom::kNoBound);
    EXPECT_EQ(framesThatFit(room, 1920, 1080), INT64_MAX);

    FakeMemory garbage = processUnderV1();
    garbage.files["/proc/meminfo"] = "MemAvailable: lots\nMemAvailableX: 1 kB\n";
    garbage.files["/sys/fs/cgroup/memory/process_api/c0f8/capture/memory.limit_in_bytes"] = "-1\n";
    garbage.files["/proc/self/mountinfo"] += "garbage\n- - -\n";
    garbage.files["/proc/self/cgroup"] += "garbage\n::\n";
    EXPECT_GT(measureRoom(garbage).resident, uint64_t(1) << 62) << "only the unlimited levels count";

    // A limit on the size with no size to set against it.
    FakeMemory limited;
    limited.addressLimit = 1024 * MiB;
    EXPECT_EQ(measureRoom(limited).size, MemoryRoom::kNoBound);
}

// RLIMIT_AS (ulimit -v) against the process's size, RLIMIT_DATA against
// its data.
TEST(MemoryBudget, TheProcesssLimitsBoundWhatMayBeMapped) {
    FakeMemory m;
    m.files["/proc/self/status"] =
        "Name:\ttavrin\nVmPeak:\t 1000000 kB\nVmSize:\t  786432 kB\nVmData:\t  262144 kB\nRssAnon:\t  1024 kB\n";
    m.addressLimit = 1024 * MiB;
    MemoryRoom room = measureRoom(m);
    EXPECT_EQ(room.size, 256 * MiB);
    EXPECT_EQ(room.data, MemoryRoom::kNoBound);
    EXPECT_EQ(room.own.size + room.own.data + room.own.resident, 1025 * MiB);
    m.dataLimit = 400 * MiB;
    EXPECT_EQ(measureRoom(m).data, 144 * MiB);
    m.dataLimit = 100 * MiB;  // below what it has already
    EXPECT_EQ(measureRoom(m).data, 0u);
}

TEST(MemoryBudget, AHeldFrameIsItsPixelsInWholePages) {
    EXPECT_EQ(heldFrameBytes(720, 480), 1040384u);
    EXPECT_EQ(heldFrameBytes(1920, 1080), 6221824u);
    EXPECT_EQ(heldFrameBytes(1, 1), 4096u);
    EXPECT_EQ(heldFrameBytes(0, 1080), 0u);
}

// What is kept back holds what the program was seen to need above its
// frames, in MiB (memorybudget.cpp says how it was measured), of each
// kind of room; and once a capture's own growth has taken up the rest's
// share, what is left holds the save pass.
TEST(MemoryBudget, WhatIsKeptBackHoldsWhatTheProgramWasSeenToNeed) {
    struct Seen {
        int32_t w, h;
        double held, pass, all, size, data;
    };
    for (Seen s : {Seen{720, 480, 2.1, 3.2, 4.9, 2.7, 4.4}, Seen{1280, 720, 3.9, 8.1, 12.0, 4.4, 11.5},
                   Seen{1920, 1080, 8.5, 18.4, 26.8, 15.8, 25.8}, Seen{2560, 1440, 14.6, 21.4, 35.7, 28.2, 35.3},
                   Seen{3840, 2160, 33.3, 48.5, 81.3, 63.4, 79.9}, Seen{7680, 4320, 2.7, 285.3, 285.3, 285.0, 285.3}}) {
        auto mib = [](KeptBack k) { return double(k.rest + k.pass) / MiB; };
        KeptBack r = keptBack(Bound::Resident, s.w, s.h);
        EXPECT_GE(double(r.rest) / MiB, s.held) << s.w;
        EXPECT_GE(mib(r) - s.held, s.pass) << s.w;
        EXPECT_GE(mib(r), s.all) << s.w;
        EXPECT_GE(mib(keptBack(Bound::Size, s.w, s.h)), s.size) << s.w;
        EXPECT_GE(mib(keptBack(Bound::Data, s.w, s.h)), s.data) << s.w;
    }
}

// Ten 1920x1080 frames and what is kept back beside them, to the byte: one
// byte less holds nine. The tightest kind of room counts.
TEST(MemoryBudget, FramesFitWhatIsLeftOnceTheSavePassAndTheRestAreKeptBack) {
    MemoryRoom room;
    room.resident = 91849472;
    EXPECT_EQ(framesThatFit(room, 1920, 1080), 10);
    room.resident -= 1;
    EXPECT_EQ(framesThatFit(room, 1920, 1080), 9);
    room.size = 91849472;
    room.data = 1000;
    EXPECT_EQ(framesThatFit(room, 1920, 1080), 0);
}

// In a capture under way, what the process grew by above its frames is the
// rest's part taken already, up to that part: each grab's answer keeps to
// the count Start gave. A neighbour's growth is not the process's.
TEST(MemoryBudget, ACaptureKeepsToTheCountAskedForAtItsStart) {
    const uint64_t frame = heldFrameBytes(1920, 1080);
    // Ten fit at the start; three frames are held now, the grabber's picture beside them.
    CaptureSoFar capture{{100 * MiB, 900 * MiB, 400 * MiB}, 3 * frame};
    auto grown = [&](uint64_t by, uint64_t others) {
        MemoryRoom now;
        now.resident = 91849472 - by - others;
        now.own = {100 * MiB + by, 900 * MiB + by, 400 * MiB + by};
        return framesThatFit(now, 1920, 1080, &capture);
    };
    EXPECT_EQ(grown(3 * frame + 8 * MiB, 0), 7);
    EXPECT_EQ(grown(3 * frame + 8 * MiB, 2 * frame), 5);
    EXPECT_EQ(grown(3 * frame + 40 * MiB, 0), 1);
}
