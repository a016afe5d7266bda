// The platform's main run loop as a host drives it, on a clock of the test's
// own handed to the platform directly (fw_set_clock): the run loop, the idle
// timers and the simulated FireWire decks follow it, with no runtime above
// them. A wait on it (a deck's, CFRunLoopRunInMode's) moves it on at once.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// One at a time; the machine's clock comes back when it goes.
class FwClock {
public:
    FwClock() { fw_set_clock(now, letPass, this); }
    ~FwClock() { fw_set_clock(nullptr, nullptr, nullptr); }
    FwClock(const FwClock &) = delete;
    FwClock &operator=(const FwClock &) = delete;

    uint64_t ns() const { return ns_.load(); }
    void advance(int64_t ms) { ns_ += uint64_t(ms) * 1'000'000u; }
    // Moves it a millisecond at a time, running what is due on the run loop
    // after each.
    void run(int ms) {
        for (int i = 0; i < ms; ++i) {
            advance(1);
            fw_runloop_perform();
        }
    }

private:
    static uint64_t now(void *c) { return static_cast<FwClock *>(c)->ns_.load(); }
    static bool letPass(void *c, int ms) {
        static_cast<FwClock *>(c)->advance(ms);
        return true;
    }
    std::atomic<uint64_t> ns_{1'000'000'000u};
};

// Polls the run-loop fd like a host would, performing work as it becomes
// due, until cond() holds or the time runs out.
inline bool pump_until(const std::function<bool()> &cond, int timeout_ms = 1000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fw_runloop_fd(), POLLIN, 0};
        if (poll(&p, 1, int(left.count())) > 0) fw_runloop_perform();
    }
    return true;
}

// Runs whatever is due right now (nothing waits).
inline int pump_now() {
    pollfd p{fw_runloop_fd(), POLLIN, 0};
    return poll(&p, 1, 0) > 0 ? fw_runloop_perform() : 0;
}
