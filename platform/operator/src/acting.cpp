// The operator's actions on windows, controls, menus and keys.
#include "operator_internal.h"

#include <rb/loop.h>
#include <rb/operator.h>

namespace rb::op {

namespace detail {

namespace {
// One string for every action: each fail overwrites it, and no success clears it, so after a
// successful action lastError() still reads the previous failure.
std::string &lastErrorText() {
    static std::string s;
    return s;
}
}  // namespace

// Returns false so that an action can record its reason and give up in one statement, as in return
// fail(...).
bool fail(const std::string &why) {
    lastErrorText() = why;
    return false;
}

Window *windowNamed(const std::string &cls) {
    Window *w = findWindow(cls);
    if (!w) fail("no open window " + cls);
    return w;
}

// A missing window leaves windowNamed's message in place, not a message about the control.
Control *controlNamed(const std::string &cls, const std::string &name) {
    Window *w = windowNamed(cls);
    if (!w) return nullptr;
    Control *c = w->control(name);
    if (!c) fail("no control " + name + " in " + cls);
    return c;
}

}  // namespace detail

using detail::act;
using detail::controlNamed;
using detail::fail;
using detail::windowNamed;

// An empty name sends MouseDown at half the width and height in whole numbers: a 401 x 300 window
// gets (200, 150).
bool click(const std::string &windowClass, const std::string &control) {
    return act([&] {
        if (control.empty()) {
            Window *w = windowNamed(windowClass);
            if (!w) return false;
            w->MouseDown(w->width() / 2, w->height() / 2);
            return true;
        }
        Control *c = controlNamed(windowClass, control);
        if (!c) return false;
        c->push();  // a disabled control ignores the click
        return true;
    });
}

bool type(const std::string &windowClass, const std::string &field, const std::string &text) {
    return act([&] {
        Control *c = controlNamed(windowClass, field);
        if (!c) return false;
        // The kind, enabled and visible checks all come before setFocus, so a call that fails
        // moves no focus and changes no text.
        if (c->kind() != ControlKind::EditField) return fail(field + " is not a text field");
        if (!c->enabled() || !c->visible()) return fail(field + " does not take typing");
        c->setFocus();
        c->setText(text);
        c->enter();  // typed whole, then Return
        return true;
    });
}

bool setSlider(const std::string &windowClass, const std::string &slider, int value) {
    return act([&] {
        Control *c = controlNamed(windowClass, slider);
        if (!c) return false;
        if (c->kind() != ControlKind::Slider) return fail(slider + " is not a slider");
        // A disabled slider keeps its value, yet the call still succeeds.
        if (c->enabled()) c->setValue(value);
        return true;
    });
}

bool mouseExit(const std::string &windowClass, const std::string &control) {
    return act([&] {
        Control *c = controlNamed(windowClass, control);
        if (!c) return false;
        c->raise("MouseExit");
        return true;
    });
}

bool selectRow(const std::string &windowClass, const std::string &popup, int index) {
    return act([&] {
        Control *c = controlNamed(windowClass, popup);
        if (!c) return false;
        if (c->kind() != ControlKind::PopupMenu) return fail(popup + " is not a popup menu");
        // The range is checked even on a disabled popup: three rows accept 0, 1 and 2, and 3
        // fails.
        if (index < 0 || index >= int(c->rows().size())) return fail(popup + " has no row " + std::to_string(index));
        if (c->enabled()) c->setListIndex(index);
        return true;
    });
}

// Looks the item up first so that a name the menu bar does not have fails apart from a refused
// choice, and looks it up again after the refusal to tell a disabled item from one nothing
// handled.
bool chooseMenu(const std::string &item) {
    return act([&] {
        if (!app()) return fail("no application");
        MenuItem *found = app()->menuBar ? app()->menuBar->child(item) : nullptr;
        if (!found) return fail("there is no menu item " + item);
        if (app()->chooseMenu(item)) return true;
        found = app()->menuBar ? app()->menuBar->child(item) : nullptr;
        if (found && !found->enabled) return fail("menu item " + item + " (" + found->text + ") is disabled now");
        return fail("menu item " + item + " is not handled");
    });
}

bool closeWindow(const std::string &windowClass) {
    return act([&] {
        Window *w = windowNamed(windowClass);
        if (!w) return false;
        if (!w->closeBox) return fail(windowClass + " has no close box");
        // Succeeds even when the window's CancelClose keeps it open.
        w->requestClose();
        return true;
    });
}

// These only set the key table and do not go through act.
void keyDown(int code) { setKeyDown(code, true); }
void keyUp(int code) { setKeyDown(code, false); }

void setActive(bool active) {
    act([&] {
        // With no application this does nothing and still counts as done.
        if (app()) app()->setActive(active);
        return true;
    });
}

void runFor(int ms) {
    rb::runFor(ms);
    // Runs after the loop so that windows closed while it ran are collected.
    collectClosedWindows();
}

const std::string &lastError() { return detail::lastErrorText(); }

}  // namespace rb::op
