// Cooperative threads: the framework class "Thread".
//
// Each thread is an OS thread, but only the holder of the runtime baton
// runs: the main thread whenever it is not waiting in the event loop, a
// cooperative thread between its yield points. The baton is a FIFO ticket
// lock, so threads take turns in the order they asked. A thread gives it up
// in yield(), sleep() and when its body returns.
#pragma once

#include <rb/object.h>

#include <exception>
#include <functional>
#include <memory>

namespace rb {

enum class ThreadState { NotStarted, Running, Sleeping, Done };

struct ThreadControl;  // runtime-private
struct ThreadFields {
    std::function<void(REALobject)> body;  // Run (a handler a plug-in installed on the object comes first)
    std::shared_ptr<ThreadControl> ctl;
    int32_t priority = 5;  // kept for plug-ins; the baton serves threads in turn whatever it is
};

ClassInfo *threadClass();
ObjRef newThread(std::function<void(REALobject)> body);
// Thread.Run: starts the body; the thread holds a reference on its object
// until the body returns. Starting a running thread does nothing.
void startThread(REALobject thread);
ThreadState threadState(REALobject thread);
// Starts an OS thread now for the next cooperative thread to run on (an
// ended thread leaves its own for the next): its stack and the C
// library's memory arena are there from here on, before anything measures
// how much memory is left, instead of appearing as a thread starts.
void keepThreadReady();

// Lets the other threads (and the main loop) take a turn. In a cooperative
// thread at shutdown this throws rb::ThreadStopped to unwind the body.
void yield();
// Thread.Sleep: gives up the baton for `ms`.
void sleep(int ms);
bool inCooperativeThread();
// The object of the cooperative thread running now; nullptr on the main thread.
REALobject currentThreadObject();

// The main thread at work outside the runtime (a toolkit building a window)
// for as long as this lives: the baton is given up, and sleeping threads
// wake themselves at their time, as no loop pass runs to wake them.
class AwayFromLoop {
public:
    AwayFromLoop();
    ~AwayFromLoop();
    AwayFromLoop(const AwayFromLoop &) = delete;
    AwayFromLoop &operator=(const AwayFromLoop &) = delete;
};

// Work that blocks (writing and syncing a file) done away from the runtime,
// on the runtime's away thread (one OS thread, made as the runtime starts,
// that does such work in the order it is made), so the loop goes on
// meanwhile: the work may touch no runtime object. wait() gives the baton
// up until the work is done: a cooperative thread is parked (the loop and
// the other threads run), the main thread waits as away from the loop. The
// destructor waits for the work without giving the baton up. Where the
// thread could not be made, the constructor does the work itself.
class AwayWork {
public:
    explicit AwayWork(std::function<void()> work);
    ~AwayWork();
    AwayWork(const AwayWork &) = delete;
    AwayWork &operator=(const AwayWork &) = delete;

    // Returns once the work is done, and rethrows what it threw. In a
    // cooperative thread at shutdown it throws ThreadStopped at once; the
    // work still runs to its end.
    void wait();

    struct State;  // runtime-private

private:
    std::shared_ptr<State> state_;
};

struct ThreadStopped {};  // not a std::exception: bodies should let it pass

// Stops every thread at its next yield point and joins them all.
void shutdown();

}  // namespace rb
