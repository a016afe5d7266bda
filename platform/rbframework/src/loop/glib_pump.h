// GLib's main context on the runtime's loop (glib_pump.cpp), for GTK's
// file chooser.
#pragma once

#include <functional>

namespace rb::screen {

// From now on the runtime's loop runs GLib's default main context: each
// pass dispatches what is ready, then hands the loop the descriptors and
// the timeout GLib waits for next. Once; after GTK is initialised.
void startGlibPump();
// A pass of it now (after GTK was asked for something it answers later).
void runGlibPass();
// The display went away: GLib's context runs no more (GTK's would find its
// connection gone), its sources and timer are taken off the loop.
void stopGlibPump();
// Runs GTK's `work` away from the loop (GTK takes long; it touches nothing
// of the runtime's, and the capture's grabs come on time meanwhile), unless
// GLib's context runs no more: GTK is not run again once the display went
// away. Whether it ran.
bool workOnGtk(const std::function<void()> &work);

}  // namespace rb::screen
