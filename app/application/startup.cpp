#include "application/startup.h"

#include "application/app.h"
#include "application/largeblocks.h"
#include "binding/entrypoints.h"
#include "menu/menu.h"

#include <rb/plugins.h>
#include <rb/runtime.h>
#include <rb/thread.h>

#include <csignal>

namespace tavrin {

void startUp() {
    // A file-size limit makes a write fail (and the save report it) instead
    // of killing the program halfway through a frame file.
    std::signal(SIGXFSZ, SIG_IGN);
    // A write to a pipe nobody reads any more (standard error of
    // `tavrin 2>&1 | tee log` once the terminal has closed) fails with EPIPE
    // instead of killing the program: the capture and the quit's save go
    // on, and the exit status is theirs.
    std::signal(SIGPIPE, SIG_IGN);
    // Large blocks (frames, pictures) go straight back to the system when
    // freed, so the grab temporaries do not stay resident between frames.
    largeBlocksFromTheSystem();
    RuntimeInit();
    // The capture thread's OS thread, with its stack and memory arena, is
    // there before Start Capture asks how many frames the memory left holds.
    rb::keepThreadReady();
    RuntimeInitExternalClasses();
    _InitPluginEntrypoints();
    App &a = app();
    a.menuBar = &menu();
    a.applicationName = "Tavrin!";
    a.addMenuHandler("aboutmenu", [&a] { a._aboutmenu_Action(); });
    a.addMenuHandler("HelpDocumentation", [&a] { a._HelpDocumentation_Action(); });
    a.addMenuHandler("HelpCheckforUpdates", [&a] { a._HelpCheckforUpdates_Action(); });
}

}  // namespace tavrin
