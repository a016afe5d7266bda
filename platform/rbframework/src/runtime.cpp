// RuntimeInit / RuntimeRun / RuntimeExit.
#include "core.h"

#include <rb/loop.h>
#include <rb/runtime.h>
#include <rb/thread.h>

namespace {
// RuntimeRun's result, kept for RuntimeExit; 0 if RuntimeRun never ran.
int gExitCode = 0;
}

extern "C" void RuntimeInit() {
    rb::core::trackStandardOutput();
    rb::core::classes();
    rb::core::attachPlatformRunLoop();
    rb::core::startAwayThread();
    rb::applicationObject();
    rb::quitOnTerminationSignals();
}

extern "C" int RuntimeRun() {
    gExitCode = rb::run();
    return gExitCode;
}

extern "C" int RuntimeExit() {
    // Stops and joins the cooperative threads before the exit code is handed back.
    rb::shutdown();
    return gExitCode;
}
