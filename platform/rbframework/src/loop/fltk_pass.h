// FLTK inside the runtime's loop, and the runtime's loop inside FLTK's own
// loops (fltk_pass.cpp).
#pragma once

#include <functional>

class Fl_Window;

namespace rb::screen {

// Runs FLTK from the runtime's loop: the X connection is one of its
// sources, and every `periodMs` (up to half as long again, so as to share
// a pass the loop makes anyway) `tick` runs and FLTK's timeouts and
// redraws go on. FLTK's own loops (a pulldown menu or popup list held
// open, its small boxes such as fl_input) run the runtime's loop in turn.
void runFltkFromLoop(int periodMs, std::function<void()> tick);

// The display went away: the loop runs FLTK no more (its X connection is no
// longer a source, nor waited on, and the steady pump stops). One of FLTK's
// own loops under way still runs the runtime's, and a quit still closes
// the menu held open, so that it unwinds.
void stopFltkFromLoop();

// Whether one of FLTK's own loops (a menu or popup list held open) is under
// way, running a pass of the runtime's loop: FLTK keeps the state of one
// menu held open, so that no other may open until it has closed.
bool insideFltkLoop();

// Takes a window of FLTK's off the screen and deletes it, once no pass of
// the runtime's loop run from one of FLTK's own loops is under way (that
// loop may still use it, a menu held open its bar). Once the loop runs
// FLTK no more, the window is left as it is: FLTK would ask the dead
// connection to take it down.
void dropWindow(Fl_Window *w);
// The same for a dialog's own window, which no FLTK loop uses: it goes at
// once, also from inside one of FLTK's loops (a quit may end the program
// before that loop's pass is over).
void dropDialogWindow(Fl_Window *w);

// What FLTK's widgets were changed to reaches the screen on the loop's
// next pass: the changes of one pass go together (nothing once the loop
// runs FLTK no more).
void flushSoon();

// For the span of a modal loop of our own (a dialog) started wherever,
// also from inside one of FLTK's loops: FLTK is run from that loop, and a
// menu's hold on the mouse and keys is lifted so that the dialog can be
// answered, then given back.
class DialogLoopOnTop {
public:
    DialogLoopOnTop();
    ~DialogLoopOnTop();
    DialogLoopOnTop(const DialogLoopOnTop &) = delete;
    DialogLoopOnTop &operator=(const DialogLoopOnTop &) = delete;

private:
    bool fltkLoopWasInnermost_;
    Fl_Window *menuGrab_;
};

}  // namespace rb::screen
