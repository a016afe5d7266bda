// Blocking work on the runtime's away thread, an OS thread of its own,
// waited for with the baton given up: a cooperative thread parked until the
// work hands it on, the main thread away from the loop.
#include "core.h"
#include "loop/scheduler.h"

#include <rb/thread.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace rb {

struct AwayWork::State {
    std::function<void()> work;
    bool done = false;  // under the away thread's lock, as the rest
    std::exception_ptr thrown;
    core::Sleeper *waiting = nullptr;  // the cooperative thread parked in wait()
};

namespace {

// One thread for all the work, made as the runtime starts: its stack, and
// the memory arena the C library gives it, are the process's from then on,
// not taken anew by each save (an address-space limit sees them at once).
class AwayThread {
public:
    static AwayThread &get() {
        static AwayThread t;
        return t;
    }
    // False when the thread could not be made: the work is then done here.
    bool add(const std::shared_ptr<AwayWork::State> &s) {
        if (!running || ::getpid() != owner) return false;  // a forked child has no such thread
        std::lock_guard lk(mu);
        queue.push_back(s);
        cv.notify_all();
        return true;
    }
    std::mutex mu;
    std::condition_variable cv;

private:
    // Enough for system calls and the C library's buffered files, with
    // room for the sanitizers' larger frames.
    static constexpr size_t kStackBytes = 512 * 1024;

    AwayThread() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kStackBytes);
        running = pthread_create(
                      &os, &attr,
                      [](void *self) -> void * {
                          static_cast<AwayThread *>(self)->serve();
                          return nullptr;
                      },
                      this) == 0;
        pthread_attr_destroy(&attr);
        std::unique_lock lk(mu);
        cv.wait(lk, [&] { return ready || !running; });
    }
    ~AwayThread() {
        if (!running || ::getpid() != owner) return;
        {
            std::lock_guard lk(mu);
            stopping = true;
        }
        cv.notify_all();
        pthread_join(os, nullptr);
    }
    void serve() {
        // The arena now, as the thread is made, not at its first work.
        void *volatile warm = std::malloc(64);
        std::free(warm);
        std::unique_lock lk(mu);
        ready = true;
        cv.notify_all();
        for (;;) {
            cv.wait(lk, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            std::shared_ptr<AwayWork::State> s = std::move(queue.front());
            queue.pop_front();
            lk.unlock();
            finish(*s);
            lk.lock();
        }
    }

public:
    // Runs the work, then marks it done and wakes whoever waits for it.
    void finish(AwayWork::State &s) {
        std::exception_ptr thrown;
        try {
            s.work();
        } catch (...) {
            thrown = std::current_exception();
        }
        s.work = nullptr;  // what it holds goes here, away from the baton
        std::lock_guard lk(mu);
        s.done = true;
        s.thrown = thrown;
        if (s.waiting) core::handOn(*s.waiting);
        cv.notify_all();
    }

private:
    pthread_t os{};
    pid_t owner = ::getpid();
    bool running = false, ready = false, stopping = false;
    std::deque<std::shared_ptr<AwayWork::State>> queue;
};

}  // namespace

void core::startAwayThread() { AwayThread::get(); }

AwayWork::AwayWork(std::function<void()> work) : state_(std::make_shared<State>()) {
    state_->work = std::move(work);
    AwayThread &away = AwayThread::get();
    // No thread to be had (no memory for its stack): the work is done here
    // and now rather than not at all.
    if (!away.add(state_)) away.finish(*state_);
}

AwayWork::~AwayWork() {
    AwayThread &away = AwayThread::get();
    std::unique_lock lk(away.mu);
    away.cv.wait(lk, [&] { return state_->done; });
}

void AwayWork::wait() {
    State &s = *state_;
    AwayThread &away = AwayThread::get();
    if (inCooperativeThread()) {
        core::Sleeper me;
        bool parked = false;
        {
            std::lock_guard lk(away.mu);
            if (!s.done) s.waiting = &me, parked = true;
        }
        if (parked) {
            // Not waited on any more, however the wait ends (ThreadStopped).
            struct Gone {
                AwayThread &away;
                State &s;
                ~Gone() {
                    std::lock_guard lk(away.mu);
                    s.waiting = nullptr;
                }
            } gone{away, s};
            core::waitToBeHandedOn(me);
        }
    } else {
        AwayFromLoop awayFromLoop;
        std::unique_lock lk(away.mu);
        away.cv.wait(lk, [&] { return s.done; });
    }
    std::lock_guard lk(away.mu);
    if (s.thrown) std::rethrow_exception(s.thrown);
}

}  // namespace rb
