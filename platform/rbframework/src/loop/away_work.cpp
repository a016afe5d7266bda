// Blocking work on an OS thread of its own, waited for with the baton given
// up: a cooperative thread parked until the work hands it on, the main
// thread away from the loop.
#include "loop/scheduler.h"

#include <rb/thread.h>

#include <condition_variable>
#include <mutex>

namespace rb {

struct AwayWork::State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr thrown;
    core::Sleeper *waiting = nullptr;  // the cooperative thread parked in wait()
};

AwayWork::AwayWork(std::function<void()> work) : state_(std::make_shared<State>()) {
    os_ = std::thread([state = state_, work = std::move(work)] {
        std::exception_ptr thrown;
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard lk(state->mu);
        state->done = true;
        state->thrown = thrown;
        if (state->waiting) core::handOn(*state->waiting);
        state->cv.notify_all();
    });
}

AwayWork::~AwayWork() {
    if (os_.joinable()) os_.join();
}

void AwayWork::wait() {
    State &s = *state_;
    if (inCooperativeThread()) {
        core::Sleeper me;
        bool parked = false;
        {
            std::lock_guard lk(s.mu);
            if (!s.done) s.waiting = &me, parked = true;
        }
        if (parked) {
            // Not waited on any more, however the wait ends (ThreadStopped).
            struct Gone {
                State &s;
                ~Gone() {
                    std::lock_guard lk(s.mu);
                    s.waiting = nullptr;
                }
            } gone{s};
            core::waitToBeHandedOn(me);
        }
    } else {
        AwayFromLoop away;
        std::unique_lock lk(s.mu);
        s.cv.wait(lk, [&] { return s.done; });
    }
    std::lock_guard lk(s.mu);
    if (s.thrown) std::rethrow_exception(s.thrown);
}

}  // namespace rb
