// Blocking work on an OS thread of its own, waited for with the baton given
// up: a cooperative thread parked until the work hands it on, the main
// thread away from the loop.
#include "loop/scheduler.h"

#include <rb/thread.h>

#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace rb {

struct AwayWork::State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr thrown;
    core::Sleeper *waiting = nullptr;  // the cooperative thread parked in wait()
    std::function<void()> work;
};

namespace {

// Enough for system calls and the C library's buffered files, with room
// for the sanitizers' larger frames.
constexpr size_t kStackBytes = 512 * 1024;

void *runAway(void *arg) {
    auto *held = static_cast<std::shared_ptr<AwayWork::State> *>(arg);
    std::shared_ptr<AwayWork::State> state = std::move(*held);
    delete held;
    std::exception_ptr thrown;
    try {
        state->work();
    } catch (...) {
        thrown = std::current_exception();
    }
    state->work = nullptr;  // what it holds goes here, away from the baton
    std::lock_guard lk(state->mu);
    state->done = true;
    state->thrown = thrown;
    if (state->waiting) core::handOn(*state->waiting);
    state->cv.notify_all();
    return nullptr;
}

}  // namespace

AwayWork::AwayWork(std::function<void()> work) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    auto *arg = new std::shared_ptr<State>(state_);
    pthread_t os{};
    int rc = pthread_create(&os, &attr, runAway, arg);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
        os_ = os;
        started_ = true;
        return;
    }
    // No thread to be had (no memory for its stack): the work is done here
    // and now rather than not at all.
    delete arg;
    auto *here = new std::shared_ptr<State>(state_);
    runAway(here);
}

AwayWork::~AwayWork() {
    if (started_) pthread_join(pthread_t(os_), nullptr);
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
