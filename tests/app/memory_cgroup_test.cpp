// The program in a memory cgroup of its own, capturing the HD test pattern
// far past what the cgroup's limit holds: the capture ends by itself before
// the kernel would end the process, every frame held is written, the
// palette and standard error say how many are missing, and the status is 0.
// A cgroup v2 is used where its memory controller can be had, else v1;
// without either the test is skipped with the reason.
#include "fake_memory.h"
#include "sanitizers.h"
#include "wait_until.h"

#include "framestore/memorybudget.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
// The child's status when it could not enter the cgroup.
constexpr int kCannotEnter = 126;

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool writeFile(const fs::path &p, const std::string &text) {
    std::ofstream out(p);
    out << text;
    out.flush();
    return bool(out);
}

uint64_t number(const std::string &text) { return std::strtoull(text.c_str(), nullptr, 10); }

// A memory cgroup made for the test, removed again with it.
class MemoryCgroup {
public:
    // Makes one, v2 where it can, else v1; `why` says why none could be made.
    static std::optional<MemoryCgroup> make(const std::string &name, std::string &why) {
        std::string cgroups = readFile("/proc/self/cgroup"), mounts = readFile("/proc/self/mountinfo");
        std::vector<std::string> tried;
        for (bool v2 : {true, false}) {
            std::optional<std::string> own = ownPath(cgroups, v2);
            fs::path point = mountPoint(mounts, v2);
            if (point.empty() || !own) {
                tried.push_back(std::string(v2 ? "no cgroup2" : "no cgroup v1 memory controller") + " mounted");
                continue;
            }
            // Beside the process's own cgroup, else at the hierarchy's top.
            for (const fs::path &parent : {fs::path(point.string() + *own), point}) {
                MemoryCgroup cg(parent / name, v2);
                std::error_code ec;
                if (!fs::create_directory(cg.dir_, ec)) {
                    tried.push_back("cannot make " + cg.dir_.string() + " (" + ec.message() + ")");
                    continue;
                }
                if (v2 && !fs::exists(cg.dir_ / "memory.max")) {
                    writeFile(parent / "cgroup.subtree_control", "+memory");
                    if (!fs::exists(cg.dir_ / "memory.max")) {
                        tried.push_back("no memory controller for " + cg.dir_.string());
                        continue;
                    }
                }
                return cg;
            }
        }
        for (const std::string &t : tried) why += (why.empty() ? "" : "; ") + t;
        return std::nullopt;
    }
    MemoryCgroup(MemoryCgroup &&o) noexcept : dir_(std::move(o.dir_)), v2_(o.v2_) { o.dir_.clear(); }
    ~MemoryCgroup() {
        if (dir_.empty()) return;
        // Empty once the program has ended; rmdir, not remove_all: its
        // files are the kernel's.
        for (int i = 0; i < 100 && ::rmdir(dir_.c_str()) != 0 && errno == EBUSY; ++i) std::this_thread::sleep_for(50ms);
    }

    bool v2() const { return v2_; }
    const fs::path &dir() const { return dir_; }
    fs::path procs() const { return dir_ / "cgroup.procs"; }
    bool limit(uint64_t bytes) const {
        return writeFile(dir_ / (v2_ ? "memory.max" : "memory.limit_in_bytes"), std::to_string(bytes));
    }
    // What the cgroup uses that it could not drop at once (the budget's view).
    uint64_t used() const {
        uint64_t usage = number(readFile(dir_ / (v2_ ? "memory.current" : "memory.usage_in_bytes")));
        std::istringstream stat(readFile(dir_ / "memory.stat"));
        std::string key;
        uint64_t value = 0, inactive = 0;
        while (stat >> key >> value)
            if (key == (v2_ ? "inactive_file" : "total_inactive_file")) inactive = value;
        return usage - std::min(usage, inactive);
    }
    // How often the kernel ended a process in it for want of memory.
    uint64_t oomKills() const {
        std::istringstream in(readFile(dir_ / (v2_ ? "memory.events" : "memory.oom_control")));
        std::string key;
        uint64_t value = 0;
        while (in >> key >> value)
            if (key == "oom_kill") return value;
        return 0;
    }

private:
    MemoryCgroup(fs::path dir, bool v2) : dir_(std::move(dir)), v2_(v2) {}

    // The process's cgroup ("" for the top), nothing when it has none there.
    static std::optional<std::string> ownPath(const std::string &cgroups, bool v2) {
        std::istringstream in(cgroups);
        for (std::string line; std::getline(in, line);) {
            size_t a = line.find(':'), b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string controllers = ",";
            controllers.append(line, a + 1, b - a - 1) += ",";
            if (v2 ? line.compare(0, 3, "0::") == 0 : controllers.find(",memory,") != std::string::npos)
                return line.substr(b + 1) == "/" ? "" : line.substr(b + 1);
        }
        return std::nullopt;
    }
    // The mount of the whole hierarchy (root "/"), where one can make cgroups.
    static fs::path mountPoint(const std::string &mounts, bool v2) {
        std::istringstream in(mounts);
        for (std::string line; std::getline(in, line);) {
            std::istringstream w(line);
            std::vector<std::string> f;
            for (std::string s; w >> s;) f.push_back(s);
            auto dash = std::find(f.begin(), f.end(), "-");
            if (f.size() < 5 || dash == f.end() || f.end() - dash < 4 || f[3] != "/") continue;
            if (v2 ? dash[1] == "cgroup2" : dash[1] == "cgroup" && ("," + dash[3] + ",").find(",memory,") != npos)
                return f[4];
        }
        return {};
    }
    static constexpr size_t npos = std::string::npos;

    fs::path dir_;
    bool v2_ = false;
};

// The program, headless with the HD test pattern and `script`, started
// inside `cgroup`; what it says goes to `log`.
class CgroupProgram {
public:
    CgroupProgram(const MemoryCgroup &cgroup, const fs::path &dir, const std::string &script, const fs::path &log) {
        writeFile(dir / "script", script);
        std::vector<std::string> env = {
            "TAVRIN_HEADLESS=1",
            "TAVRIN_SCRIPT=" + (dir / "script").string(),
            "TAVRIN_PREFS_DIR=" + (dir / "prefs").string(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "TAVRIN_AVC_UNITS=0",
            "TAVRIN_VIDEO_SOURCE=videotestsrc ! video/x-raw,width=" + std::to_string(kWidth) +
                ",height=" + std::to_string(kHeight) + ",framerate=30/1",
        };
        for (const char *name : {"PATH", "HOME", "XDG_CACHE_HOME", "GST_REGISTRY", "GST_PLUGIN_SYSTEM_PATH"})
            if (const char *v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        std::vector<char *> envp;
        for (std::string &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string procs = cgroup.procs().string(), logPath = log.string();
        char *argv[] = {const_cast<char *>(TAVRIN_PROGRAM), nullptr};
        pid_ = ::fork();
        if (pid_ == 0) {
            // Into the cgroup before the program exists: all it takes is counted.
            int fd = ::open(procs.c_str(), O_WRONLY);
            if (fd < 0 || ::write(fd, "0", 1) != 1) ::_exit(kCannotEnter);
            ::close(fd);
            int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0) ::_exit(125);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execve(TAVRIN_PROGRAM, argv, envp.data());
            ::_exit(127);
        }
    }
    ~CgroupProgram() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // Calls `meanwhile` every 5 ms until the program ends; its wait status,
    // or -1 when it has not ended within `limit`.
    template <class F> int wait(std::chrono::milliseconds limit, F &&meanwhile) {
        int status = 0;
        waitUntil(
            [&] {
                meanwhile();
                return ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
            },
            limit);
        return ended_ ? status : -1;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

bool inMemory(const fs::path &dir) {
    struct statfs s {};
    constexpr long kTmpfs = 0x01021994, kRamfs = 0x858458f6;
    return ::statfs(dir.c_str(), &s) == 0 && (long(s.f_type) == kTmpfs || long(s.f_type) == kRamfs);
}

}  // namespace

TEST(MemoryCgroup, AnHdCaptureEndsByItselfAndWritesEveryFrameHeld) {
    if (kAddressSanitizer || kThreadSanitizer)
        GTEST_SKIP() << "a sanitizer's own memory (shadow, freed blocks kept) is not the program's";
    std::string why;
    std::string name = "tavrin-test-" + std::to_string(::getpid());
    std::optional<MemoryCgroup> idle = MemoryCgroup::make(name + "-idle", why);
    if (!idle) GTEST_SKIP() << "no memory cgroup can be made here: " << why;

    // The frames go to a disk: files in memory would be the cgroup's too.
    fs::path base = inMemory(fs::temp_directory_path()) ? fs::current_path() : fs::temp_directory_path();
    fs::path dir = base / name, out = dir / "frames";
    fs::create_directories(out);
    fs::create_directories(dir / "prefs");
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup{dir};

    // What the program takes before it captures, with the test pattern
    // running: the most the cgroup used that it could not drop.
    uint64_t idleUse = 0;
    {
        CgroupProgram p(*idle, dir, "wait 2000\n", dir / "idle.txt");
        ASSERT_TRUE(p.started());
        int status = p.wait(60s, [&] { idleUse = std::max(idleUse, idle->used()); });
        if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotEnter)
            GTEST_SKIP() << "a process cannot be put into " << idle->dir();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << readFile(dir / "idle.txt");
    }
    ASSERT_GT(idleUse, 0u);

    // A limit that holds that, a few frames and what the budget keeps back
    // beside them; the capture asks for 501, once the video runs (as the
    // idle run measured it).
    std::optional<MemoryCgroup> cg = MemoryCgroup::make(name, why);
    ASSERT_TRUE(cg) << why;
    const uint64_t limit = idleUse + roomForFrames(5, kWidth, kHeight) + (2u << 20);
    ASSERT_TRUE(cg->limit(limit)) << cg->dir();
    std::string script =
        "wait 2000\ntype controlwindow interval 30\ntype controlwindow framecount 500\ntype controlwindow nameprefix "
        "hd\n"
        "answer folder " +
        out.string() +
        "\nclick controlwindow BevelButton1\n"
        "answer ok\nclick controlwindow capturebutton\nwait 12000\ndump controlwindow\n";
    CgroupProgram p(*cg, dir, script, dir / "out.txt");
    ASSERT_TRUE(p.started());
    int status = p.wait(120s, [] {});
    std::string said = readFile(dir / "out.txt");
    ASSERT_NE(status, -1) << said;
    EXPECT_EQ(cg->oomKills(), 0u) << said;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;

    // Asked at Start: 501 frames do not fit, and how many do.
    const std::string asked = "tavrin: message: The memory available now holds ";
    size_t q = said.find(asked);
    ASSERT_NE(q, std::string::npos) << said;
    const int promised = std::atoi(said.c_str() + q + asked.size());
    size_t at = said.find(" frames missing (out of memory)\n");
    size_t begin = said.rfind("tavrin: ", at);
    ASSERT_TRUE(at != std::string::npos && begin != std::string::npos) << said;
    int missing = std::atoi(said.substr(begin + 8, at - begin - 8).c_str());
    EXPECT_NE(said.find("text=\"" + std::to_string(missing) + " frames missing (out of memory)\""), std::string::npos)
        << said;
    const int held = 501 - missing;
    EXPECT_GE(held, 1) << said;
    EXPECT_NEAR(held, promised, 1) << said;
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        ++files;
        EXPECT_GT(fs::file_size(e.path()), uint64_t(kWidth) * kHeight * 3) << e.path();
    }
    EXPECT_EQ(files, size_t(held)) << said;
    for (int i = 0; i < held; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "hd%03d.tif", i);
        EXPECT_TRUE(fs::exists(out / file)) << file;
    }
    std::printf("cgroup %s (%s): %.1f MiB used idle, limit %.1f MiB, %d frames held and written, %d missing\n",
                cg->dir().c_str(), cg->v2() ? "v2" : "v1", double(idleUse) / (1 << 20), double(limit) / (1 << 20), held,
                missing);
}
