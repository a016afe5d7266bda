// The Carbon services: the Frameworks folder and System.framework, Gestalt,
// DebugStr, and the event-loop (idle) timers on the main run loop.
#include "run_loop_clock.h"

#include <Carbon/Carbon.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shared between idle_proc and the tests: every message the proc gets, in order of arrival, the
// timer reference the install call writes back, and whether the proc removes its own timer on the
// first idling message.
struct IdleLog {
    std::vector<int> messages;
    EventLoopTimerRef timer = nullptr;
    bool removeOnIdle = false;
};

// Matches the idle timer callback signature, so it can be installed either raw or wrapped in a
// UPP; data is the IdleLog given at installation.
void idle_proc(EventLoopTimerRef t, EventLoopIdleTimerMessage m, void *data) {
    auto *log = static_cast<IdleLog *>(data);
    log->messages.push_back(m);
    if (log->removeOnIdle && m == kEventLoopIdleTimerIdling) {
        // Removal from inside the callback. The field is cleared so the test can tell the timer
        // went away and does not remove it a second time.
        RemoveEventLoopTimer(t);
        log->timer = nullptr;
    }
}

TEST(Frameworks, SystemFrameworkResolvesPrintAndIdleTimerMaker) {
    // FSFindFolder resolves the Frameworks folder from this variable, so the test points it at the
    // build's frameworks directory and unsets it at the end.
    setenv("TAVRIN_FRAMEWORKS_DIR", FW_FRAMEWORKS_DIR, 1);
    FSRef ref;
    ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kFrameworksFolderType, 1, &ref), noErr);
    CFURLRef folder = CFURLCreateFromFSRef(nullptr, &ref);
    CFURLRef url = CFURLCreateCopyAppendingPathComponent(nullptr, folder, CFSTR("System.framework"), 0);
    CFBundleRef b = CFBundleCreate(nullptr, url);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(CFBundleLoadExecutable(b));
    // Finding a C library symbol through the bundle shows that System.framework reaches the
    // process's own libraries.
    EXPECT_NE(CFBundleGetFunctionPointerForName(b, CFSTR("printf")), nullptr);
    void *maker = CFBundleGetFunctionPointerForName(b, CFSTR("NewEventLoopIdleTimerUPP"));
    // The bundle's symbol must be the very function this test links against.
    EXPECT_EQ(maker, reinterpret_cast<void *>(&NewEventLoopIdleTimerUPP));
    // Released in the reverse order of creation.
    CFRelease(b);
    CFRelease(url);
    CFRelease(folder);
    unsetenv("TAVRIN_FRAMEWORKS_DIR");
}

TEST(Frameworks, FolderIsCreatedOnlyWhenAsked) {
    char tmpl[] = "/tmp/fwtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = std::string(tmpl) + "/Library/Frameworks";
    setenv("TAVRIN_FRAMEWORKS_DIR", dir.c_str(), 1);
    FSRef ref;
    // With the create flag at 0, a missing folder gives fnfErr. With 1, the folder is made and its
    // path is reported: the mkdtemp directory plus /Library/Frameworks.
    EXPECT_EQ(FSFindFolder(kUserDomain, kFrameworksFolderType, 0, &ref), fnfErr);
    ASSERT_EQ(FSFindFolder(kUserDomain, kFrameworksFolderType, 1, &ref), noErr);
    EXPECT_EQ(std::string(ref.path), dir);
    // Only the Frameworks type is known, so asking to create another type still fails.
    EXPECT_EQ(FSFindFolder(kUserDomain, FW_FOURCC("pref"), 1, &ref), fnfErr);
    unsetenv("TAVRIN_FRAMEWORKS_DIR");
    std::string cleanup = "rm -rf " + std::string(tmpl);
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(Carbon, GestaltAnswersSystemVersionUnlessMadeToFail) {
    SInt32 v = 0;
    ASSERT_EQ(Gestalt(gestaltSystemVersion, &v), noErr);
    EXPECT_EQ(v, 0x1048);
    EXPECT_EQ(Gestalt(FW_FOURCC("xxxx"), &v), gestaltUndefSelectorErr);
    // fw_gestalt_fail makes Gestalt return the given code without touching its output; 0 switches
    // that off again.
    fw_gestalt_fail(-1);
    v = 7;
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), -1);
    EXPECT_EQ(v, 7);
    fw_gestalt_fail(0);
    EXPECT_EQ(Gestalt(gestaltSystemVersion, &v), noErr);
}

TEST(Carbon, DebugStrHandsTheLengthPrefixedTextToTheHook) {
    std::string got;
    fw_set_debugstr_hook([](const char *t, size_t n, void *ctx) { static_cast<std::string *>(ctx)->assign(t, n); },
                         &got);
    // A Pascal string: byte 0 holds the length, here the full 255, and byte i holds 'a' + i % 26,
    // so the first character (i = 1) is 'b'.
    Str255 s;
    s[0] = 255;
    for (int i = 1; i <= 255; ++i) s[i] = static_cast<unsigned char>('a' + i % 26);
    DebugStr(s);
    // The hook gets the text without its length byte.
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got[0], 'b');
    const unsigned char empty[1] = {0};
    // A zero-length string still calls the hook, which empties what the long string left in got.
    DebugStr(empty);
    EXPECT_EQ(got, "");
    fw_set_debugstr_hook(nullptr, nullptr);
}

TEST(IdleTimer, StartsIdlesAndStopsOnUserActivity) {
    FwClock clock;
    IdleLog log;
    // The delay is 20 ms and the interval 10 ms.
    ASSERT_EQ(InstallEventLoopIdleTimer(GetMainEventLoop(), 0.02, 0.01, NewEventLoopIdleTimerUPP(idle_proc), &log,
                                        &log.timer),
              noErr);
    // The delay counts from the installation, then an interval each.
    clock.run(19);
    EXPECT_TRUE(log.messages.empty());
    clock.run(1);
    // The started message arrives exactly at 20 ms.
    EXPECT_EQ(log.messages, (std::vector<int>{kEventLoopIdleTimerStarted}));
    clock.run(20);
    // The started message, then idling messages at 30 and 40 ms.
    EXPECT_EQ(log.messages, (std::vector<int>{1, 2, 2}));
    log.messages.clear();
    // User activity stops an idle timer at its next turn of the loop. The delay then counts again
    // from that moment, so the timer starts again 20 ms later.
    fw_note_user_activity();
    clock.run(1);
    EXPECT_EQ(log.messages, (std::vector<int>{kEventLoopIdleTimerStopped}));
    clock.run(19);
    EXPECT_EQ(log.messages.size(), 1u);
    clock.run(1);  // idle again after the delay
    EXPECT_EQ(log.messages, (std::vector<int>{kEventLoopIdleTimerStopped, kEventLoopIdleTimerStarted}));
    // After removal, nothing arrives however long the loop runs.
    EXPECT_EQ(RemoveEventLoopTimer(log.timer), noErr);
    log.messages.clear();
    clock.run(40);
    EXPECT_TRUE(log.messages.empty());
}

TEST(IdleTimer, NextFireTimeForeverSilencesAndRemovalInsideTheProcIsSafe) {
    FwClock clock;
    IdleLog quiet;
    ASSERT_EQ(InstallEventLoopIdleTimer(GetCurrentEventLoop(), 0.01, 0.01, idle_proc, &quiet, &quiet.timer), noErr);
    // kEventDurationForever parks the timer: it stays installed and sends nothing.
    EXPECT_EQ(SetEventLoopTimerNextFireTime(quiet.timer, kEventDurationForever), noErr);
    IdleLog selfRemoving;
    selfRemoving.removeOnIdle = true;
    // At 5 ms this timer starts, and at 10 ms it idles and removes itself, so its log ends with
    // exactly those two messages.
    ASSERT_EQ(
        InstallEventLoopIdleTimer(GetCurrentEventLoop(), 0.005, 0.005, idle_proc, &selfRemoving, &selfRemoving.timer),
        noErr);
    clock.run(60);
    EXPECT_TRUE(quiet.messages.empty());
    EXPECT_EQ(selfRemoving.messages, (std::vector<int>{1, 2}));
    EXPECT_EQ(selfRemoving.timer, nullptr);
    EXPECT_EQ(RemoveEventLoopTimer(quiet.timer), noErr);
    // A null timer is refused with paramErr.
    EXPECT_EQ(RemoveEventLoopTimer(nullptr), paramErr);
}

// A one-shot timer 5 ms from now that counts its firings in *fired.
EventLoopTimerRef countingTimer(int *fired) {
    // EXPECT is used rather than ASSERT, since ASSERT needs a void function. On failure, t stays
    // null.
    EventLoopTimerRef t = nullptr;
    EXPECT_EQ(
        InstallEventLoopTimer(
            GetMainEventLoop(), 0.005, 0, [](EventLoopTimerRef, void *d) { ++*static_cast<int *>(d); }, fired, &t),
        noErr);
    return t;
}

TEST(EventLoopTimer, PlainTimerFiresOnce) {
    FwClock clock;
    int fired = 0;
    EventLoopTimerRef t = countingTimer(&fired);
    clock.run(4);
    EXPECT_EQ(fired, 0);
    // An interval of 0 makes the timer one-shot: 36 more ms bring no second firing.
    clock.run(36);
    EXPECT_EQ(fired, 1);
    // A one-shot timer stays installed after it fires, so it still has to be removed.
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
}

// Carbon's event loop on the machine's own clock: it runs the timers due
// meanwhile and returns once its time is over, not before.
TEST(RealTime, RunCurrentEventLoopWaitsAndReturns) {
    int fired = 0;
    EventLoopTimerRef t = countingTimer(&fired);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCurrentEventLoop(0.02), noErr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(fired, 1);
    EXPECT_GE(ms, 20);
    // The upper bound only catches a loop that waits far too long; it is wide to allow for slow
    // machines.
    EXPECT_LT(ms, 500);
    EXPECT_EQ(RemoveEventLoopTimer(t), noErr);
}

}  // namespace
