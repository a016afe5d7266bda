// The program as a user starts it: its exit status with nothing to do,
// SIGTERM in the middle of a headless capture on an RS-422 deck, with its
// folder there or gone, SIGHUP and SIGINT that it was started with ignored,
// a standard error nobody reads, a script on a display, and the script's
// quit with frames the folder could not take.
#include "own_x_server.h"
#include "pty_deck.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How the program is started besides its environment and limits.
struct Started {
    // Signals it starts with ignored (`nohup`: SIGHUP; a background job of a
    // non-interactive shell: SIGINT). SIGINT, SIGHUP and SIGPIPE are at
    // their defaults otherwise, whatever started the tests.
    std::vector<int> ignoring;
    // Its standard error a pipe nobody reads any more (`2>&1 | tee log`
    // once the terminal, and tee with it, has gone).
    bool stderrReadByNobody = false;
};

// The program, started with exactly `env` and its output in `log`.
class Program {
public:
    // In the process group `group` when given (0: a new one, led by it).
    // `fileSizeLimit`: the largest file it may write, as `ulimit -f` sets it.
    Program(const std::vector<std::string> &env, const fs::path &log, std::optional<pid_t> group = {},
            rlim_t fileSizeLimit = RLIM_INFINITY, const Started &how = {}) {
        std::vector<char *> envp;
        for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int pipeEnds[2] = {-1, -1};
        if (how.stderrReadByNobody && ::pipe2(pipeEnds, O_CLOEXEC) == 0) {
            ::close(pipeEnds[0]);
            posix_spawn_file_actions_adddup2(&files, pipeEnds[1], 2);
        } else {
            posix_spawn_file_actions_adddup2(&files, 1, 2);
        }
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        short flags = POSIX_SPAWN_SETSIGDEF;
        if (group) {
            flags |= POSIX_SPAWN_SETPGROUP;
            posix_spawnattr_setpgroup(&attr, *group);
        }
        posix_spawnattr_setflags(&attr, flags);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGHUP, SIGPIPE})
            if (std::find(how.ignoring.begin(), how.ignoring.end(), sig) == how.ignoring.end())
                sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        char *argv[] = {const_cast<char *>(TAVRIN_PROGRAM), nullptr};
        // The child takes the limit and the ignored signals with it; this
        // process has its own back at once.
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = std::min(fileSizeLimit, before.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limited);
        std::vector<struct sigaction> handled(how.ignoring.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < how.ignoring.size(); ++i) ::sigaction(how.ignoring[i], &ignore, &handled[i]);
        if (posix_spawn(&pid_, TAVRIN_PROGRAM, &files, &attr, argv, envp.data()) != 0) pid_ = -1;
        for (size_t i = 0; i < how.ignoring.size(); ++i) ::sigaction(how.ignoring[i], &handled[i], nullptr);
        ::setrlimit(RLIMIT_FSIZE, &before);
        if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&files);
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const {
        if (!exited_) ::kill(pid_, sig);  // once reaped, its number may be another's
    }
    bool ended() {
        if (!exited_) exited_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return exited_;
    }
    // The exit status as a shell gives it (128 + the signal's number when a
    // signal ended it), or -1 when it has not ended within `limit`.
    int exitStatus(std::chrono::milliseconds limit) {
        waitUntil([&] { return ended(); }, limit);
        if (!exited_) return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tavrin-program-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "prefs");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Headless, with a script that starts a capture of `count` frames into
    // `out` and then runs `rest`: by default it dumps the palette every
    // 200 ms for 20 s.
    std::vector<std::string> captureEnv(const fs::path &out, int count, const std::string &prefix,
                                        std::string rest = {}) const {
        std::string script = "type controlwindow framecount " + std::to_string(count) +
                             "\ntype controlwindow nameprefix " + prefix + "\nanswer folder " + out.string() +
                             "\nclick controlwindow BevelButton1\nanswer ok\nclick controlwindow capturebutton\n";
        if (rest.empty())
            for (int i = 0; i < 100; ++i) rest += "wait 200\ndump controlwindow\n";
        std::ofstream(dir_ / "script") << script << rest;
        std::vector<std::string> env = baseEnv();
        env.push_back("TAVRIN_HEADLESS=1");
        env.push_back("TAVRIN_SCRIPT=" + (dir_ / "script").string());
        return env;
    }
    std::vector<std::string> baseEnv() const {
        std::vector<std::string> env = {"TAVRIN_PREFS_DIR=" + (dir_ / "prefs").string(), "TAVRIN_AVC_UNITS=0",
                                        "XDG_DATA_HOME=" + (dir_ / "data").string()};
        // The sanitizers' settings (a sanitized build's leak suppressions) go along.
        for (const char *name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char *v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        return env;
    }
    fs::path dir_;
};

// The folder that standard error says a quit saved the frames in
// ("tavrin: N frames saved in <folder>, quitting"), and N; an empty path
// when it says none.
fs::path savedInTheUsersData(const std::string &said, int &saved) {
    size_t at = said.find(" frames saved in ");
    size_t begin = said.rfind("tavrin: ", at);
    size_t end = said.find(", quitting\n", at);
    if (at == std::string::npos || begin == std::string::npos || end == std::string::npos) return {};
    saved = std::atoi(said.substr(begin + 8, at - begin - 8).c_str());
    return said.substr(at + 17, end - at - 17);
}

// Whether `folder` holds prefix000.tif to prefix<last>.tif, from `first` on.
::testing::AssertionResult holdsFrames(const fs::path &folder, const std::string &prefix, int first, int last) {
    for (int i = first; i <= last; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.tif", i);
        if (!fs::is_regular_file(folder / (prefix + name)))
            return ::testing::AssertionFailure() << prefix + name << " is not in " << folder;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// With nothing that could ever act (no display, or headless asked for, and
// no script) the program says how to give it a script and ends with 2.
TEST_F(ProgramTest, HeadlessWithoutAScriptEndsWithStatusTwo) {
    for (const char *how : {"TAVRIN_HEADLESS=1", "DISPLAY="}) {
        std::vector<std::string> env = baseEnv();
        env.push_back(how);
        fs::path log = dir_ / "out.txt";
        Program p(env, log);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.exitStatus(20s), 2) << how;
        std::string said = readFile(log);
        EXPECT_NE(said.find("TAVRIN_SCRIPT=<file>"), std::string::npos) << said;
        EXPECT_NE(said.find("no script given"), std::string::npos) << said;
        // Nothing ran: no preferences were written.
        EXPECT_FALSE(fs::exists(dir_ / "prefs" / "Tavrin! 1.0 Prefs")) << how;
    }
}

// Headless nobody sees a window: what a message box said, what a file
// dialog was answered and a deck port that cannot be opened go to standard
// error, so a script's mistakes show.
TEST_F(ProgramTest, HeadlessRunSaysWhatItsWindowsWouldShow) {
    std::ofstream(dir_ / "prefs" / "Tavrin! 1.0 Prefs", std::ios::binary) << std::string{1, 0, 0, 0, 0, 0, 0};
    std::ofstream(dir_ / "script") << "type controlwindow framecount 3\n"
                                      "click controlwindow capturebutton\n"
                                      "click controlwindow BevelButton1\n";
    std::vector<std::string> env = baseEnv();
    env.push_back("TAVRIN_HEADLESS=1");
    env.push_back("TAVRIN_SCRIPT=" + (dir_ / "script").string());
    env.push_back("TAVRIN_SERIAL_PORTS=deck=" + (dir_ / "no-such-tty").string());
    fs::path log = dir_ / "out.txt";
    Program p(env, log);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.exitStatus(30s), 0);
    std::string said = readFile(log);
    for (std::string line : {"tavrin: The serial port deck (" + (dir_ / "no-such-tty").string() +
                                 ") cannot be opened: No such file or directory.\n",
                             std::string("tavrin: message: Please select a folder for the images to be saved in "
                                         "before continuing\n"),
                             std::string("tavrin: folder dialog (Select Images Folder): cancelled\n")})
        EXPECT_NE(said.find(line), std::string::npos) << line << " in:\n" << said;
}

// SIGTERM during a capture: the capture and the deck stop, every frame
// grabbed is saved, then the program ends normally and says how many.
TEST_F(ProgramTest, SigtermDuringACaptureSavesEveryGrabbedFrame) {
    PtyDeck deck;
    std::ofstream(dir_ / "prefs" / "Tavrin! 1.0 Prefs", std::ios::binary) << std::string{1, 0, 0, 0, 0, 0, 0};
    fs::path out = dir_ / "frames";
    fs::create_directories(out);
    std::vector<std::string> env = captureEnv(out, 100, "sig");
    env.push_back("TAVRIN_SERIAL_PORTS=deck=" + deck.path());
    fs::path log = dir_ / "out.txt";
    Program p(env, log);
    ASSERT_TRUE(p.started());

    // Two frames grabbed (an interval of 30 frames is a second): the
    // palette's progress says so in the script's dumps.
    auto grabbed = [&] {
        std::string said = readFile(log);
        return said.find("value=2 max=100") != std::string::npos;
    };
    ASSERT_TRUE(waitUntil(grabbed, 30s)) << readFile(log);
    p.signal(SIGTERM);
    EXPECT_EQ(p.exitStatus(30s), 0);

    std::string said = readFile(log);
    size_t end = said.find(" frames saved in " + out.string() + ", quitting");
    size_t begin = said.rfind("tavrin: ", end);
    ASSERT_TRUE(end != std::string::npos && begin != std::string::npos) << said;
    int saved = std::atoi(said.substr(begin + 8, end - begin - 8).c_str());
    EXPECT_GE(saved, 2);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        ++files;
        std::string head = readFile(e.path()).substr(0, 4);
        EXPECT_TRUE(head == std::string("MM\0*", 4) || head == std::string("II*\0", 4)) << e.path();
    }
    EXPECT_EQ(files, size_t(saved));
    for (int i = 0; i < saved; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sig%03d.tif", i);
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }

    // The deck: stopped and played at the start, stopped at the end.
    std::vector<std::string> lines = deck.commands();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "20 01 21 PLAY");
    EXPECT_EQ(lines.back().substr(0, 8), "20 00 20");
}

// SIGTERM after the capture's folder has gone: nobody can choose another,
// so the frames go to a new folder in the user's data, standard error says
// where, and the program ends normally.
TEST_F(ProgramTest, SigtermWithTheFolderGoneSavesTheFramesInTheUsersData) {
    fs::path out = dir_ / "frames";
    fs::create_directories(out);
    std::vector<std::string> env = captureEnv(out, 20, "gone");
    fs::path log = dir_ / "out.txt";
    Program p(env, log);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find("value=2 max=20") != std::string::npos; }, 30s))
        << readFile(log);
    fs::remove_all(out);
    p.signal(SIGTERM);
    EXPECT_EQ(p.exitStatus(30s), 0);

    std::string said = readFile(log);
    int saved = 0;
    fs::path data = savedInTheUsersData(said, saved);
    ASSERT_FALSE(data.empty()) << said;
    EXPECT_GE(saved, 2);
    EXPECT_EQ(data.parent_path(), dir_ / "data" / "tavrin");
    EXPECT_TRUE(holdsFrames(data, "gone", 0, saved - 1));
    EXPECT_FALSE(fs::exists(out));
}

// Started with SIGHUP ignored (`nohup tavrin`) or SIGINT ignored (a
// background job of a non-interactive shell), the program leaves it so, as
// POSIX tools do: that signal mid-capture changes nothing, the capture
// grabs and writes every frame, and SIGTERM still quits.
class IgnoredAtStart : public ProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredAtStart, StaysIgnoredAndTheCaptureRunsToItsEnd) {
    const int sig = GetParam();
    fs::path out = dir_ / "frames";
    fs::create_directories(out);
    std::string dumps;
    for (int i = 0; i < 300; ++i) dumps += "wait 200\ndump controlwindow\n";
    fs::path log = dir_ / "out.txt";
    Program p(captureEnv(out, 4, "n", dumps), log, {}, RLIM_INFINITY, {{sig}});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find("value=1 max=4") != std::string::npos; }, 30s))
        << readFile(log);
    p.signal(sig);
    auto over = [&] {
        std::string said = readFile(log);
        return said.find("text=\"Done\"") != std::string::npos || p.ended();
    };
    ASSERT_TRUE(waitUntil(over, 60s)) << readFile(log);
    std::string said = readFile(log);
    EXPECT_FALSE(p.ended()) << said;
    EXPECT_EQ(said.find(", quitting"), std::string::npos) << said;
    EXPECT_TRUE(holdsFrames(out, "n", 0, 4));
    p.signal(SIGTERM);
    EXPECT_EQ(p.exitStatus(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart, ::testing::Values(SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return std::string(p.param == SIGHUP ? "Sighup" : "Sigint");
                         });

// Standard error a pipe that nobody reads any more (`tavrin 2>&1 | tee log`,
// and the terminal closed): every message written there fails, and neither
// the capture, the quit's save nor the exit status suffers.
TEST_F(ProgramTest, AStandardErrorNobodyReadsCostsNeitherFramesNorTheStatus) {
    fs::path out = dir_ / "frames";
    fs::create_directories(out);
    fs::path log = dir_ / "out.txt";  // standard output: the script's dumps
    Started how;
    how.stderrReadByNobody = true;
    Program p(captureEnv(out, 100, "pipe"), log, {}, RLIM_INFINITY, how);
    ASSERT_TRUE(p.started());
    auto grabbed = [&] { return readFile(log).find("value=2 max=100") != std::string::npos || p.ended(); };
    ASSERT_TRUE(waitUntil(grabbed, 30s)) << readFile(log);
    ASSERT_FALSE(p.ended()) << "it ended with " << p.exitStatus(0s) << ":\n" << readFile(log);
    p.signal(SIGTERM);
    EXPECT_EQ(p.exitStatus(30s), 0);
    // The quit saved the frames grabbed: from 000 on without a gap, each whole.
    int files = 0;
    for (const auto &e : fs::directory_iterator(out)) {
        ++files;
        std::string head = readFile(e.path()).substr(0, 4);
        EXPECT_TRUE(head == std::string("MM\0*", 4) || head == std::string("II*\0", 4)) << e.path();
    }
    EXPECT_GE(files, 2);
    EXPECT_TRUE(holdsFrames(out, "pipe", 0, files - 1));
}

// On a display (an X server of the test's own) with no video, a script runs
// whatever box start-up shows: the "No video signal" box takes the answer
// at the script's top, else its default (and standard error says it, as
// nobody saw it), and the script's commands then run to its end.
TEST_F(ProgramTest, AScriptOnADisplayGoesPastTheStartUpBox) {
    OwnXServer x;
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    const std::string box = "tavrin: message: No video signal was detected.";
    for (bool answered : {false, true}) {
        std::ofstream(dir_ / "script") << (answered ? "answer ok\n" : "")
                                       << "type controlwindow framecount 7\ndump controlwindow\nquit 3\n";
        std::vector<std::string> env = baseEnv();
        for (std::string e : {"DISPLAY=" + x.display(), std::string("NO_AT_BRIDGE=1"), std::string("TAVRIN_NO_VIDEO=1"),
                              "HOME=" + dir_.string(), "TAVRIN_SCRIPT=" + (dir_ / "script").string()})
            env.push_back(e);
        fs::path log = dir_ / "out.txt";
        Program p(env, log);
        ASSERT_TRUE(p.started());
        EXPECT_EQ(p.exitStatus(60s), 3) << readFile(log);
        std::string said = readFile(log);
        size_t field = said.find("  framecount EditField ");
        ASSERT_NE(field, std::string::npos) << said;
        EXPECT_NE(said.substr(field, said.find('\n', field) - field).find("text=\"7\""), std::string::npos) << said;
        EXPECT_EQ(said.find(box) != std::string::npos, !answered) << said;
    }
}

// A capture whose folder cannot take its first two frames (their names are
// taken by folders, as a full disk would refuse them), then the script's
// quit or its end, whether the capture is over by then or not: the folder
// keeps what it took, the user's data takes the rest, standard error says
// where, and the status is 0 only when every frame found a place.
class ScriptQuit : public ProgramTest, public ::testing::WithParamInterface<const char *> {
protected:
    // Runs the script of a capture of frames 0 to 2 into `out`; the
    // program's exit status, and what it said.
    int quitWithFramesHeld(const fs::path &out, std::string &said) {
        for (const char *taken : {"held000.tif", "held001.tif"}) {
            fs::create_directories(out / taken);
            std::ofstream(out / taken / "someone's") << "kept";
        }
        fs::path log = dir_ / "out.txt";
        Program p(captureEnv(out, 2, "held", std::string("wait 5000\n") + GetParam()), log);
        EXPECT_TRUE(p.started());
        int status = p.exitStatus(60s);
        said = readFile(log);
        return status;
    }
};

TEST_P(ScriptQuit, SavesTheFramesTheFolderCouldNotTakeInTheUsersData) {
    fs::path out = dir_ / "frames";
    std::string said;
    EXPECT_EQ(quitWithFramesHeld(out, said), 0) << said;
    int saved = 0;
    fs::path data = savedInTheUsersData(said, saved);
    ASSERT_FALSE(data.empty()) << said;
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(data.parent_path(), dir_ / "data" / "tavrin");
    EXPECT_TRUE(holdsFrames(data, "held", 0, 1));
    EXPECT_FALSE(fs::exists(data / "held002.tif"));
    EXPECT_TRUE(holdsFrames(out, "held", 2, 2));
}

TEST_P(ScriptQuit, EndsWithStatusOneWhenTheUsersDataCannotTakeThemEither) {
    std::ofstream(dir_ / "data") << "a file where the folder would be";
    std::string said;
    EXPECT_EQ(quitWithFramesHeld(dir_ / "frames", said), 1) << said;
    EXPECT_NE(said.find("tavrin: 2 of 2 frames could not be saved in " + (dir_ / "data" / "tavrin").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("they are lost"), std::string::npos) << said;
}

// Under a file-size limit smaller than a frame (`ulimit -f 500`): no file
// can be written, in the capture's folder or in the user's data. The
// program is not killed for writing past the limit; standard error gives
// the system's reason, and the status is 1.
TEST_F(ProgramTest, AFileSizeLimitIsSaidWithTheSystemsReason) {
    fs::path out = dir_ / "frames";
    fs::create_directories(out);
    fs::path log = dir_ / "out.txt";
    Program p(captureEnv(out, 1, "big", "wait 5000\ndump controlwindow\n"), log, {}, 500 * 1024);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.exitStatus(60s), 1) << readFile(log);
    std::string said = readFile(log);
    EXPECT_NE(said.find("text=\"2 frames could not be saved: choose another folder\""), std::string::npos) << said;
    EXPECT_NE(said.find("tavrin: 2 of 2 frames could not be saved in " + (dir_ / "data" / "tavrin").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" either (File too large); they are lost\n"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(out));
}

INSTANTIATE_TEST_SUITE_P(QuitOrEnd, ScriptQuit, ::testing::Values("quit\n", ""),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             return std::string(*p.param ? "Quit" : "EndOfScript");
                         });

// Two copies, each holding frames that its folder could not take, get
// SIGTERM in one kill (as at a logout) with one user's data, in the same
// second, round after round: each saves its own frames in a folder of its
// own, and says so; no frame replaces another's.
TEST_F(ProgramTest, TwoCopiesQuittingAtOnceEachSaveTheirFramesInAFolderOfTheirOwn) {
    constexpr int kRounds = 6;
    std::set<fs::path> folders;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Program>> copies;
        std::vector<fs::path> logs;
        pid_t group = 0;
        for (int copy = 0; copy < 2; ++copy) {
            // Frames 0 to 2; 0 and 1 are refused, their names being folders.
            fs::path out = dir_ / ("frames-" + std::to_string(round) + "-" + std::to_string(copy));
            for (const char *taken : {"held000.tif", "held001.tif"}) fs::create_directories(out / taken);
            std::string script =
                "type controlwindow framecount 2\ntype controlwindow nameprefix held\n"
                "answer folder " +
                out.string() +
                "\nclick controlwindow BevelButton1\nanswer ok\n"
                "click controlwindow capturebutton\n";
            for (int i = 0; i < 150; ++i) script += "wait 200\ndump controlwindow\n";
            fs::path scriptFile = dir_ / ("script-" + std::to_string(copy));
            std::ofstream(scriptFile) << script;
            std::vector<std::string> env = baseEnv();
            env.push_back("TAVRIN_HEADLESS=1");
            env.push_back("TAVRIN_SCRIPT=" + scriptFile.string());
            logs.push_back(dir_ / ("out-" + std::to_string(copy) + ".txt"));
            copies.push_back(std::make_unique<Program>(env, logs.back(), group));
            ASSERT_TRUE(copies.back()->started());
            if (copy == 0) group = copies.back()->pid();
        }
        auto holding = [&] {
            for (const fs::path &log : logs)
                if (readFile(log).find("2 frames could not be saved: choose another folder") == std::string::npos)
                    return false;
            return true;
        };
        ASSERT_TRUE(waitUntil(holding, 30s)) << readFile(logs[0]) << readFile(logs[1]);
        ASSERT_EQ(::kill(-group, SIGTERM), 0);
        for (int copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(copies[size_t(copy)]->exitStatus(30s), 0);
            std::string said = readFile(logs[size_t(copy)]);
            int saved = 0;
            fs::path data = savedInTheUsersData(said, saved);
            ASSERT_FALSE(data.empty()) << said;
            EXPECT_EQ(saved, 2);
            EXPECT_EQ(data.parent_path(), dir_ / "data" / "tavrin");
            EXPECT_TRUE(folders.insert(data).second) << data << " was taken by both copies, round " << round;
        }
    }
    // Every folder holds its copy's two frames and nothing else.
    for (const fs::path &folder : folders) {
        EXPECT_TRUE(holdsFrames(folder, "held", 0, 1));
        size_t files = 0;
        for (const auto &e : fs::directory_iterator(folder)) files += e.is_regular_file();
        EXPECT_EQ(files, 2u) << folder;
    }
}
