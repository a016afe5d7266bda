#include "framestore/memorybudget.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kPage = 4096;

// What a capture needs besides its frames, in bytes a pixel of the frame
// (in eighths) and bytes, for the rest of the process while it grabs and
// for the save pass.
//
// Measured with the program itself, headless, the test pattern at each
// size (TAVRIN_VIDEO_SIZE), in a memory cgroup v1 of its own without a
// limit: Every 30, Stop Capture half a second after the Nth grab (N from
// 3 to 15, several runs each), the frames saved to a disk. Every 4 ms the
// cgroup's usage less its inactive file pages, and the process's VmRSS,
// VmSize and VmData; the frames held from the palette, dumped every
// 250 ms. Above the frames held, from the moment Start asks, the most
// seen, in MiB:
//
//                frame   resident: held  at a grab  pass   all   size  data
//   720x480       0.99             2.1        3.0    3.2    4.9    2.7   4.4
//   1280x720      2.64             3.9        6.3    8.1   12.0    4.4  11.5
//   1920x1080     5.93             8.5       16.1   18.4   26.8   15.8  25.8
//   2560x1440    10.55            14.6       28.3   21.4   35.7   28.2  35.3
//   3840x2160    23.73            33.3       64.7   48.5   81.3   63.4  79.9
//   7680x4320    94.92             2.7      161.1  219.6  222.3  285.0 285.3
//
// "Held" stays while the frames are held (the grabber's last picture, the
// video's buffers); "at a grab" is the most while grabbing, a grab's own
// picture and its conversion included; the pass is above what was held
// as it began (a frame's picture and the TIFF bytes of the frames being
// written: two to three frames, as the blocks are reused or not). "All"
// is the most of the three. The capture thread's and the writer's stacks
// and arenas are there before Start asks (rb::keepThreadReady), so they
// are in the base.
//
// Kept back, of each kind: 10.75 bytes a pixel + 7 MiB in all, which holds
// every "all" above (1920x1080: 28.3 MiB, 4.8 frames; 3840x2160: 92.0,
// 3.9 frames; 7680x4320: 347, 3.7 frames); of it the rest's share, which
// a running capture's own growth may take up, is 4.25 bytes a pixel +
// 1 MiB, at least what is held at each size, and what is left without it
// holds each pass.
struct Need {
    uint64_t eighthsPerPixel, bytes;
    uint64_t of(uint64_t pixels) const { return pixels * eighthsPerPixel / 8 + bytes; }
};
struct Needs {
    Need rest, pass;
};
// The same figures hold each kind of bound: resident, VmSize and VmData
// ("all", "size" and "data" above).
constexpr Needs kNeeds{{34, kMiB}, {52, 6 * kMiB}};

// Cgroup v1 says "no limit" with the largest count of pages it keeps
// (9223372036854771712 with 4 KiB pages); nothing has a limit this high.
constexpr uint64_t kNoLimitV1 = uint64_t(1) << 62;

std::optional<uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return v;
}

// The value of "key" in a file of "key value" lines (memory.stat), or of
// "key: value kB" lines (meminfo, status: then in bytes).
std::optional<uint64_t> field(const std::string &text, std::string_view key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::string_view l(line);
        if (l.size() <= key.size() || l.substr(0, key.size()) != key) continue;
        l.remove_prefix(key.size());
        bool kB = l.front() == ':';
        if (kB) l.remove_prefix(1);
        else if (l.front() != ' ') continue;
        std::optional<uint64_t> v = number(l);
        if (v && kB) *v *= 1024;
        return v;
    }
    return std::nullopt;
}

std::optional<uint64_t> fileNumber(const MemorySource &source, const std::string &path) {
    std::optional<std::string> text = source.read(path);
    return text ? number(*text) : std::nullopt;
}

// A path of mountinfo with its \ooo escapes undone.
std::string unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char c = s[i + k];
                octal = octal && c >= '0' && c <= '7';
                v = v * 8 + (c - '0');
            }
            if (octal) {
                out += char(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::vector<std::string_view> words(std::string_view line, char sep) {
    std::vector<std::string_view> out;
    size_t at = 0;
    for (;;) {
        size_t next = line.find(sep, at);
        out.push_back(line.substr(at, next - at));
        if (next == std::string_view::npos) return out;
        at = next + 1;
    }
}

struct Mount {
    std::string root, point;
};

// The mounts of memory cgroups: cgroup2 ones, or v1 ones with the memory
// controller.
std::vector<Mount> cgroupMounts(const std::string &mountinfo, bool v2) {
    std::vector<Mount> out;
    std::istringstream in(mountinfo);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string_view> w = words(line, ' ');
        auto dash = std::find(w.begin(), w.end(), "-");
        if (w.size() < 5 || dash == w.end() || w.end() - dash < 4) continue;
        std::string_view type = dash[1];
        bool fits = v2 ? type == "cgroup2" : type == "cgroup";
        if (!v2 && fits) {
            std::vector<std::string_view> options = words(dash[3], ',');
            fits = std::find(options.begin(), options.end(), "memory") != options.end();
        }
        if (fits) out.push_back({unescape(w[3]), unescape(w[4])});
    }
    return out;
}

// The folder of the cgroup at `path` (as /proc/self/cgroup names it) under
// a mount of its hierarchy; empty when the mount does not reach it.
std::string cgroupFolder(const Mount &m, const std::string &path) {
    if (m.root == "/") return m.point + (path == "/" ? "" : path);
    if (path == m.root) return m.point;
    if (path.size() > m.root.size() && path.compare(0, m.root.size(), m.root) == 0 && path[m.root.size()] == '/')
        return m.point + path.substr(m.root.size());
    return {};
}

// The room in the cgroup at `folder` and in each of its ancestors up to the
// mount point `top`.
uint64_t cgroupRoom(const MemorySource &source, std::string folder, const std::string &top, bool v2) {
    uint64_t room = MemoryRoom::kNoBound;
    for (;;) {
        std::optional<std::string> max = source.read(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
        std::optional<uint64_t> limit = max ? number(*max) : std::nullopt;  // v2's "max": none
        if (limit && *limit >= kNoLimitV1) limit.reset();
        std::optional<uint64_t> usage =
            limit ? fileNumber(source, folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes")) : std::nullopt;
        if (limit && usage) {
            std::optional<std::string> stat = source.read(folder + "/memory.stat");
            uint64_t inactive = stat ? field(*stat, v2 ? "inactive_file" : "total_inactive_file").value_or(0) : 0;
            uint64_t used = *usage - std::min(*usage, inactive);
            room = std::min(room, *limit - std::min(*limit, used));
        }
        if (folder.size() <= top.size()) return room;
        folder.erase(folder.rfind('/'));
        if (folder.size() < top.size()) return room;
    }
}

// The tightest room of the process's memory cgroups, v1 and v2.
uint64_t cgroupsRoom(const MemorySource &source) {
    std::optional<std::string> cgroups = source.read("/proc/self/cgroup");
    std::optional<std::string> mountinfo = source.read("/proc/self/mountinfo");
    if (!cgroups || !mountinfo) return MemoryRoom::kNoBound;
    uint64_t room = MemoryRoom::kNoBound;
    std::istringstream in(*cgroups);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string_view> w = words(line, ':');
        if (w.size() < 3) continue;
        std::string path(line.substr(w[0].size() + w[1].size() + 2));  // a path may hold ':'
        bool v2 = w[0] == "0" && w[1].empty();
        std::vector<std::string_view> controllers = words(w[1], ',');
        if (!v2 && std::find(controllers.begin(), controllers.end(), "memory") == controllers.end()) continue;
        for (const Mount &m : cgroupMounts(*mountinfo, v2)) {
            std::string folder = cgroupFolder(m, path);
            if (folder.empty()) continue;
            room = std::min(room, cgroupRoom(source, folder, m.point, v2));
            break;
        }
    }
    return room;
}

// The room a limit leaves above what the process has of it ("VmSize" or
// "VmData" of its status).
uint64_t limitRoom(const MemorySource &source, int resource, const std::optional<std::string> &status,
                   std::string_view key) {
    rlim_t limit = source.limit(resource);
    if (limit == RLIM_INFINITY) return MemoryRoom::kNoBound;
    std::optional<uint64_t> has = status ? field(*status, key) : std::nullopt;
    if (!has) return MemoryRoom::kNoBound;
    return uint64_t(limit) - std::min<uint64_t>(limit, *has);
}

}  // namespace

MemoryRoom measureRoom(const MemorySource &source) {
    MemoryRoom room;
    if (std::optional<std::string> meminfo = source.read("/proc/meminfo"))
        room.resident = field(*meminfo, "MemAvailable").value_or(MemoryRoom::kNoBound);
    room.resident = std::min(room.resident, cgroupsRoom(source));
    std::optional<std::string> status = source.read("/proc/self/status");
    room.size = limitRoom(source, RLIMIT_AS, status, "VmSize");
    room.data = limitRoom(source, RLIMIT_DATA, status, "VmData");
    if (status) {
        room.own.resident = field(*status, "RssAnon").value_or(0);
        room.own.size = field(*status, "VmSize").value_or(0);
        room.own.data = field(*status, "VmData").value_or(0);
    }
    return room;
}

uint64_t heldFrameBytes(int32_t width, int32_t height) {
    uint64_t bytes = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 3;
    return (bytes + kPage - 1) / kPage * kPage;
}

namespace {

uint64_t pixelsOf(int32_t width, int32_t height) {
    return uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
}

}  // namespace

KeptBack keptBack(Bound, int32_t width, int32_t height) {
    uint64_t pixels = pixelsOf(width, height);
    return {kNeeds.rest.of(pixels), kNeeds.pass.of(pixels)};
}

int64_t framesThatFit(const MemoryRoom &room, int32_t width, int32_t height, const CaptureSoFar *capture) {
    uint64_t frame = heldFrameBytes(width, height);
    if (frame == 0) return INT64_MAX;
    // What the process has grown by above its frames since the capture
    // began (nothing when a figure is not known).
    auto grown = [capture](uint64_t now, uint64_t then) -> uint64_t {
        if (!capture || then == 0 || now <= then + capture->held) return 0;
        return now - then - capture->held;
    };
    auto fit = [frame](uint64_t left, KeptBack keep, uint64_t taken) -> int64_t {
        if (left == MemoryRoom::kNoBound) return INT64_MAX;
        uint64_t keptBack = keep.pass + keep.rest - std::min(keep.rest, taken);
        return left > keptBack ? int64_t((left - keptBack) / frame) : 0;
    };
    const MemoryUse now = room.own, then = capture ? capture->atStart : MemoryUse{};
    return std::min({fit(room.resident, keptBack(Bound::Resident, width, height), grown(now.resident, then.resident)),
                     fit(room.size, keptBack(Bound::Size, width, height), grown(now.size, then.size)),
                     fit(room.data, keptBack(Bound::Data, width, height), grown(now.data, then.data))});
}

}  // namespace tavrin
