// The window, control, menu and dialog model.
//
// Everything here runs on the main thread (or in a cooperative thread that
// holds the runtime's baton), so the shared state needs no locks.
#include <rb/control_kinds.h>
#include <rb/files.h>
#include <rb/loop.h>
#include <rb/showurl.h>
#include <rb/thread.h>
#include <rb/ui.h>

#include "core.h"
#include "loop/modal_loop.h"
#include "windows/ui_host.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <strings.h>
#include <typeindex>
#include <utility>

namespace rb {

namespace {

// Case-insensitive equality that also requires equal lengths, so "PushButton1" matches
// "pushbutton1" but not "PushButton10". Window, control, menu and handler names are all compared
// this way.
bool sameName(const std::string &a, const std::string &b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The single shared UI state, reached only through state(). Because state() is a function-local
// static, it is built on first use, and so a backend exists before any window or dialog needs one.
struct State {
    std::vector<Window *> open;  // front to back
    // Maps a window class's type to its implicit instance. holdWindow sets an entry, and unlink
    // drops every entry that points at a closing window.
    std::map<std::type_index, Window *> implicit;
    // Counts nested dispatches. Closed windows are freed only when it is zero.
    int dispatching = 0;  // events being handled
    Application *app = nullptr;
    Screen screen;
    // Key-down flags indexed by key code; codes outside 0..127 are ignored on write and read as
    // up.
    bool keys[128] = {};
    std::unique_ptr<Backend> backend = std::make_unique<HeadlessBackend>();
    std::vector<std::unique_ptr<Backend>> retired;  // replaced while they may be at work
    // Last, so that windows still held at exit are destroyed first, while
    // the lists they take themselves out of are still there.
    std::vector<std::shared_ptr<Window>> held;       // windows the framework keeps
    std::vector<std::shared_ptr<Window>> graveyard;  // closed, waiting to be freed
    // Routes showURL to the starting headless backend so that opened URLs are recorded from the
    // first call.
    State() { setShowURLHandler(backend->urlHandler()); }
};

State &state() {
    static State s;
    return s;
}

// Marks an event being handled, so closed windows are not freed under it.
// Windows closed meanwhile (under an open dialog, say) are freed on the
// next loop pass once the last event is handled.
struct Dispatch {
    Dispatch() { ++state().dispatching; }
    // Only the outermost dispatch posts a collection. For example, a handler that opens a dialog
    // goes 1, 2, back to 1, and posts nothing until its own end takes the count to 0.
    ~Dispatch() {
        if (--state().dispatching == 0 && !state().graveyard.empty()) uihost::post([] { collectClosedWindows(); });
    }
    Dispatch(const Dispatch &) = delete;
    Dispatch &operator=(const Dispatch &) = delete;
};

// The guard lives on the stack, so the count drops even when f throws.
template <class F> void dispatch(F &&f) {
    Dispatch d;
    f();
}

// Drops every reference the shared lists hold to `w`. The open list may hold it once; the implicit
// map is scanned whole, advancing with the iterator erase returns.
void unlink(Window *w) {
    auto &s = state();
    s.open.erase(std::remove(s.open.begin(), s.open.end(), w), s.open.end());
    for (auto it = s.implicit.begin(); it != s.implicit.end();)
        it = it->second == w ? s.implicit.erase(it) : std::next(it);
}

bool isOpen(const Window *w) {
    auto &o = state().open;
    return std::find(o.begin(), o.end(), w) != o.end();
}

// Menu handlers by item name, of a window or of the application: a second
// handler for an item replaces the first.
using MenuHandlers = std::vector<std::pair<std::string, std::function<void()>>>;

// Names match case-insensitively, so "FileQuit" and "filequit" share one slot and the later
// handler wins.
void setMenuHandler(MenuHandlers &handlers, const std::string &item, std::function<void()> h) {
    for (auto &m : handlers)
        if (sameName(m.first, item)) {
            m.second = std::move(h);
            return;
        }
    handlers.emplace_back(item, std::move(h));
}

// Runs the handler of `item` (on a copy: it may replace itself); false when
// there is none.
bool runMenuHandler(const MenuHandlers &handlers, const std::string &item) {
    for (auto &m : handlers)
        if (sameName(m.first, item) && m.second) {
            auto fn = m.second;
            // Only one entry exists per name, so an empty handler here means the item is reported
            // as unhandled.
            dispatch(fn);
            return true;
        }
    return false;
}

}  // namespace

// ---- Control ------------------------------------------------------------------------

Control::Control(Window &owner, ControlKind kind, std::string name, Rect r)
    : owner_(owner), kind_(kind), name_(std::move(name)), bounds_(r) {}

Control::~Control() {
    // The script object is made lazily by handle(), so only a control that asked for one has an
    // object to detach.
    if (handle_) uihost::detachControlObject(handle_);
}

REALobject Control::handle() {
    if (!handle_) handle_ = uihost::newControlObject(this);
    return handle_;
}

// Notifies the backend even when the bounds are unchanged, as setSize relies on for its locked
// controls.
void Control::setBounds(Rect r) {
    bounds_ = r;
    backend().controlChanged(*this);
}

void Control::setEnabled(bool e) {
    // Unchanged values return early so the backend hears only real changes; the same holds for the
    // visible and text setters.
    if (enabled_ == e) return;
    enabled_ = e;
    backend().controlChanged(*this);
}

void Control::setVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    backend().controlChanged(*this);
}

void Control::setText(const std::string &t) {
    if (text_ == t) return;
    text_ = t;
    backend().controlChanged(*this);
}

void Control::setMinimum(int v) {
    min_ = v;
    backend().controlChanged(*this);
}

void Control::setMaximum(int v) {
    max_ = v;
    backend().controlChanged(*this);
}

// A slider clamps to its range whichever bound is larger, so with min 10, max 0 and v 15 the value
// becomes 10. A radio button reduces v to 0 or 1. Turning one on turns off every other radio
// button of this window with the same parentName. Those siblings are told to the backend but raise
// no ValueChanged; only this control raises it, and only when its own value changed.
void Control::setValue(int v) {
    if (kind_ == ControlKind::Slider) v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (kind_ == ControlKind::RadioButton) {
        v = v ? 1 : 0;
        if (v)
            for (auto &c : owner_.controls_)
                if (c.get() != this && c->kind_ == ControlKind::RadioButton && sameName(c->parentName, parentName) &&
                    c->value_) {
                    c->value_ = 0;
                    backend().controlChanged(*c);
                }
    }
    if (value_ == v) return;
    value_ = v;
    backend().controlChanged(*this);
    raise("ValueChanged");
}

void Control::addRow(const std::string &row) {
    rows_.push_back(row);
    backend().controlChanged(*this);
}

void Control::removeAllRows() {
    // The selection is reset without a Change event.
    rows_.clear();
    listIndex_ = -1;
    backend().controlChanged(*this);
}

void Control::setListIndex(int i) {
    // -1 means no selection; with 3 rows, -1 to 2 are accepted and 3 is ignored. Change is raised
    // only when the index actually moves.
    if (i < -1 || i >= int(rows_.size()) || i == listIndex_) return;
    listIndex_ = i;
    backend().controlChanged(*this);
    raise("Change");
}

bool Control::hasFocus() const { return owner_.focus_ == this; }

void Control::setFocus() { owner_.setFocus(this); }

void Control::enter() {
    if (kind_ != ControlKind::EditField || !enabled_ || !visible_) return;
    raise("Entered");
}

// Disabled or hidden controls ignore pushes. A select-on-click kind sets its value first, so a
// radio button clears its siblings before Action runs.
void Control::push() {
    if (!enabled_ || !visible_) return;
    switch (kindInfo(kind_).click) {
        case ControlKindInfo::ClickAction:
            raise("Action");
            break;
        case ControlKindInfo::ClickSelect:
            setValue(1);
            raise("Action");
            break;
        case ControlKindInfo::ClickFocus:
            setFocus();
            break;
        case ControlKindInfo::ClickNothing:
            break;
    }
}

// Event names match exactly and case-sensitively, unlike menu and control names. A second handler
// for an event replaces the first.
void Control::on(const std::string &event, std::function<void()> handler) {
    for (auto &h : handlers_)
        if (h.first == event) {
            h.second = std::move(handler);
            return;
        }
    handlers_.emplace_back(event, std::move(handler));
}

// The script instance's handler wins when the control has a handle and that handler ran. Otherwise
// the first native handler bound to the event runs. Returns false when neither handled it.
bool Control::raise(const std::string &event) {
    if (handle_) {
        bool ran = false;
        dispatch([&] { ran = uihost::raiseInstanceEvent(handle_, event); });
        if (ran) return true;
    }
    for (auto &h : handlers_)
        if (h.first == event && h.second) {
            auto fn = h.second;  // the handler may rebind itself
            dispatch(fn);
            return true;
        }
    return false;
}

// ---- Window -------------------------------------------------------------------------

Window::Window(std::string className, WindowKind kind, std::string title, int width, int height)
    : className_(std::move(className)), kind_(kind), title_(std::move(title)) {
    // Centered across and a third of the way down, never off the top-left. On a 1024x768 screen a
    // 400x300 window starts at 312,156. It enters the open list at the back and comes to the front
    // only through show().
    Screen s = mainScreen();
    bounds_ = {std::max(0, (s.width - width) / 2), std::max(0, (s.height - height) / 3), width, height};
    state().open.push_back(this);
}

Window::~Window() {
    // Covers a window destroyed without close(), so the shared lists never keep a freed pointer.
    unlink(this);
    if (handle_) uihost::detachWindowObject(handle_);
}

void Window::setTitle(const std::string &t) {
    title_ = t;
    backend().windowChanged(*this);
}

void Window::setLeft(int v) {
    bounds_.left = v;
    backend().windowChanged(*this);
}

void Window::setTop(int v) {
    bounds_.top = v;
    backend().windowChanged(*this);
}

void Window::setWidth(int v) { setSize(v, bounds_.height); }
void Window::setHeight(int v) { setSize(bounds_.width, v); }

void Window::setSize(int w, int h) {
    // Clamps to the minimum and maximum; a maximum below the minimum acts as the minimum. With
    // minWidth 200 and maxWidth 100, every width becomes 200.
    w = std::clamp(w, minWidth, std::max(minWidth, maxWidth));
    h = std::clamp(h, minHeight, std::max(minHeight, maxHeight));
    if (w == bounds_.width && h == bounds_.height) return;
    int dw = w - bounds_.width, dh = h - bounds_.height;
    bounds_.width = w;
    bounds_.height = h;
    // Controls locked right or bottom grow by the size change, never below zero. For example, a
    // 50-wide control locked right in a window shrinking by 80 becomes 0 wide.
    for (auto &c : controls_) {
        if (!c->lockRight && !c->lockBottom) continue;
        Rect r = c->bounds();
        if (c->lockRight) r.width = std::max(0, r.width + dw);
        if (c->lockBottom) r.height = std::max(0, r.height + dh);
        c->setBounds(r);
    }
    backend().windowChanged(*this);
    // Resized is raised only between runOpen and close.
    if (opened_ && !closed_)
        dispatch([this] {
            if (!instanceEvent("Resized")) Resized();
        });
}

void Window::setVisible(bool v) {
    // Showing goes through show() so that the window also comes to the front.
    if (v) {
        show();
        return;
    }
    visible_ = false;
    backend().windowChanged(*this);
}

void Window::show() {
    // A closed window stays hidden; otherwise the window moves to the front of the open list.
    if (closed_) return;
    visible_ = true;
    auto &o = state().open;
    o.erase(std::remove(o.begin(), o.end(), this), o.end());
    o.insert(o.begin(), this);
    backend().windowChanged(*this);
}

// The parent is not used; the backend runs the modal wait for this window.
void Window::showModalWithin(Window & /*parent*/) {
    show();
    backend().runModal(*this);
}

void Window::close() {
    if (closed_) return;
    // Set before the Close event, so a Close handler that closes this window again returns at
    // once.
    closed_ = true;
    std::exception_ptr err;
    try {
        dispatch([this] {
            if (!instanceEvent("Close")) Close();
        });
    } catch (...) {
        // An exception from the Close handler is held until the window is unlinked, moved to the
        // graveyard and reported to the backend, then rethrown.
        err = std::current_exception();
    }
    visible_ = false;
    focus_ = nullptr;
    unlink(this);
    auto &s = state();
    // Ownership moves to the graveyard rather than being dropped here, so the window outlives any
    // code up the stack still using it. The posted collection frees it once no dispatch is
    // running.
    for (auto it = s.held.begin(); it != s.held.end(); ++it)
        if (it->get() == this) {
            s.graveyard.push_back(std::move(*it));
            s.held.erase(it);
            break;
        }
    backend().windowClosed(*this);
    uihost::post([] { collectClosedWindows(); });
    if (err) std::rethrow_exception(err);
}

void Window::requestClose() {
    // Windows without a close box ignore the request. quit() passes true to CancelClose where this
    // passes false.
    if (closed_ || !closeBox) return;
    bool keep = false;
    dispatch([&] { keep = CancelClose(false); });
    if (!keep) close();
}

void Window::refresh(bool immediately) {
    if (closed_) return;
    backend().windowChanged(*this);
    // An immediate paint also clears any pending one, so the posted paint that follows does
    // nothing.
    if (immediately) {
        paintPending_ = false;
        dispatch([this] {
            if (!instanceEvent("Paint")) Paint();
        });
        return;
    }
    // Requests coalesce: any number of deferred refreshes before the next loop pass give one
    // Paint.
    if (paintPending_) return;
    paintPending_ = true;
    // The window may be gone by then: find it among the open ones first.
    uihost::post([w = this] {
        if (!isOpen(w) || !w->paintPending_) return;
        w->paintPending_ = false;
        dispatch([w] {
            if (!w->instanceEvent("Paint")) w->Paint();
        });
    });
}

// Returns the first control whose name matches case-insensitively, or nullptr.
Control *Window::control(const std::string &name) const {
    for (auto &c : controls_)
        if (sameName(c->name(), name)) return c.get();
    return nullptr;
}

Control &Window::add(ControlKind kind, const std::string &name, Rect r) {
    // The window owns its controls through unique_ptr, so the returned reference stays valid as
    // more are added, for as long as the window lives.
    controls_.push_back(std::make_unique<Control>(*this, kind, name, r));
    return *controls_.back();
}

void Window::setFocus(Control *c) {
    if (c == focus_) return;
    Control *old = focus_;
    // Focus is moved before the events run. If the old control's LostFocus handler moves focus
    // elsewhere, the new control gets no GotFocus.
    focus_ = c;
    backend().focusChanged(*this, old);
    if (old) old->raise("LostFocus");
    if (c && focus_ == c) c->raise("GotFocus");
}

void Window::addMenuHandler(const std::string &item, std::function<void()> h) {
    setMenuHandler(menuHandlers_, item, std::move(h));
}

bool Window::handleMenu(const std::string &item) { return runMenuHandler(menuHandlers_, item); }

REALobject Window::handle() {
    if (!handle_) handle_ = uihost::newWindowObject(this);
    return handle_;
}

void Window::runOpen() {
    // Runs once. Controls get Open in order before the window does. The size is read on each pass,
    // so controls added by an Open handler get Open too.
    if (opened_) return;
    opened_ = true;
    for (size_t i = 0; i < controls_.size(); ++i) controls_[i]->raise("Open");
    dispatch([this] {
        if (!instanceEvent("Open")) Open();
    });
}

// False without a script object, so callers fall back to the native virtual.
bool Window::instanceEvent(const char *event) { return handle_ && uihost::raiseInstanceEvent(handle_, event); }

// Returns a copy, so callers may close windows while walking it.
std::vector<Window *> windows() { return state().open; }

Window *findWindow(const std::string &className) {
    // The front-most match, whether or not it is visible.
    for (Window *w : state().open)
        if (sameName(w->className(), className)) return w;
    return nullptr;
}

Window *frontWindow() {
    // Floating windows and hidden windows are skipped.
    for (Window *w : state().open)
        if (w->visible() && w->kind() != WindowKind::Floating) return w;
    return nullptr;
}

namespace detail {

Window *implicitFind(const std::type_info &t) {
    auto &m = state().implicit;
    auto it = m.find(std::type_index(t));
    return it == m.end() ? nullptr : it->second;
}

void holdWindow(std::shared_ptr<Window> w, const std::type_info *implicitType) {
    auto &s = state();
    // A later window of the same type replaces the earlier one in the implicit map; both stay
    // held.
    if (implicitType) s.implicit[std::type_index(*implicitType)] = w.get();
    s.held.push_back(std::move(w));
}

}  // namespace detail

void collectClosedWindows() {
    auto &s = state();
    // Collection waits while any dispatch runs. A later call is still posted: by the outermost
    // Dispatch ending, or by the next close.
    if (s.dispatching > 0 || s.graveyard.empty()) return;
    auto dead = std::move(s.graveyard);
    s.graveyard.clear();
    // Windows closed by these destructors land in the emptied graveyard. This guard's own end then
    // posts another collection for them.
    Dispatch d;  // a destructor that closes another window must not recurse here
    dead.clear();
}

// ---- menus --------------------------------------------------------------------------

namespace {

// Depth-first: each item is checked before its children, so the first match in menu order wins.
MenuItem *findItem(std::list<MenuItem> &items, const std::string &name) {
    for (auto &i : items) {
        if (sameName(i.name, name)) return &i;
        if (MenuItem *c = findItem(i.children, name)) return c;
    }
    return nullptr;
}

void resetEnabled(std::list<MenuItem> &items) {
    for (auto &i : items) {
        // Each item falls back to its autoEnable setting before the EnableMenuItems handlers
        // adjust it.
        i.enabled = i.autoEnable;
        resetEnabled(i.children);
    }
}

}  // namespace

MenuItem &MenuBar::append(MenuItem menu) {
    // Top-level menus are always enabled; updateMenus resets only their children.
    menu.enabled = true;
    menus_.push_back(std::move(menu));
    return menus_.back();
}

// Adds only under a top-level menu; returns nullptr when there is none. The pointer stays valid
// because a std::list does not move its elements.
MenuItem *MenuBar::appendTo(const std::string &menuName, MenuItem item) {
    for (auto &m : menus_)
        if (sameName(m.name, menuName)) {
            m.children.push_back(std::move(item));
            return &m.children.back();
        }
    return nullptr;
}

MenuItem *MenuBar::child(const std::string &name) { return findItem(menus_, name); }

// ---- Application ---------------------------------------------------------------------

Application::Application() {
    // The first Application becomes the app. start() is posted rather than called here, so that
    // Open reaches the derived class's override once construction is done. The check in the lambda
    // skips it if this app has since been destroyed.
    if (!state().app) state().app = this;
    uihost::post([this] {
        if (state().app == this) start();
    });
}

Application::~Application() {
    if (state().app == this) state().app = nullptr;
}

Application *app() { return state().app; }

void Application::addMenuHandler(const std::string &item, std::function<void()> h) {
    setMenuHandler(menuHandlers_, item, std::move(h));
}

void Application::start() {
    // Runs once, however many times start() is posted or called.
    if (started_) return;
    started_ = true;
    dispatch([this] { Open(); });
}

void Application::updateMenus() {
    if (!menuBar) return;
    // Menus are reset first, then the front window and then the application may enable items, and
    // only then is the backend told.
    for (auto &m : const_cast<std::list<MenuItem> &>(menuBar->menus())) resetEnabled(m.children);
    if (Window *w = frontWindow()) dispatch([w] { w->EnableMenuItems(); });
    dispatch([this] { EnableMenuItems(); });
    backend().menusChanged(*menuBar);
}

bool Application::chooseMenu(const std::string &name) {
    // Unknown items fail at once. Disabled items are checked only after the enable handlers have
    // run.
    MenuItem *item = menuBar ? menuBar->child(name) : nullptr;
    if (!item) return false;
    updateMenus();
    item = menuBar->child(name);  // a handler may have rebuilt the bar
    if (!item || !item->enabled) return false;
    // Handlers are tried in order: the front window's, then the application's, then the built-in
    // Quit.
    if (Window *w = frontWindow(); w && w->handleMenu(name)) return true;
    if (runMenuHandler(menuHandlers_, name)) return true;
    if (item->kind == MenuItem::Quit) {
        quit(0);
        return true;
    }
    return false;
}

void Application::quit(int code) {
    // A quit already under way ignores further calls.
    if (quitting_) return;
    exitCode_ = code;
    core::dismissThreadDialogs();
    bool cancelled = false;
    for (Window *w : windows())
        if (isOpen(w)) dispatch([&] { cancelled = w->CancelClose(true) || cancelled; });
    dispatch([&] { cancelled = CancelClose() || cancelled; });
    // quitting_ is checked again because a CancelClose handler may itself have quit.
    if (cancelled || quitting_) return;
    quitting_ = true;
    std::exception_ptr err;
    for (Window *w : windows()) {
        try {
            w->close();
        } catch (...) {
            // Only the first exception is kept. The loop is still told to quit before it is
            // rethrown.
            if (!err) err = std::current_exception();
        }
    }
    try {
        dispatch([this] { Close(); });
    } catch (...) {
        if (!err) err = std::current_exception();
    }
    uihost::quitLoop(code);
    if (err) std::rethrow_exception(err);
}

void Application::setActive(bool a) {
    if (a == active_) return;
    active_ = a;
    // Only real changes raise Activate or Deactivate.
    dispatch([this] { active_ ? Activate() : Deactivate(); });
}

// ---- screen, keys, dialogs ----------------------------------------------------------

Screen mainScreen() { return state().screen; }
void setMainScreen(Screen s) { state().screen = s; }

bool asyncKeyDown(int code) { return code >= 0 && code < 128 && state().keys[code]; }

void setKeyDown(int code, bool down) {
    if (code >= 0 && code < 128) state().keys[code] = down;
}

namespace {

DialogAnswer askHere(const DialogRequest &r) {
    DialogAnswer a;
    // The dispatch keeps windows closed while the dialog waits from being freed under it.
    dispatch([&] { a = backend().ask(r); });
    return a;
}

// A dialog asked from a cooperative thread (the capture thread, say) is
// shown by the main thread while the asking thread waits.
DialogAnswer ask(const DialogRequest &r) {
    // The request is copied into the callback, so it outlives the asking frame while the asking
    // thread waits.
    return core::answerOnMainThread([r] { return askHere(r); });
}

}  // namespace

bool msgBox(const std::string &text) {
    DialogRequest r;
    r.kind = DialogRequest::Message;
    r.text = text;
    r.actionCaption = "OK";
    // Returns false only when the box was dismissed, not when it was merely cancelled.
    return !ask(r).dismissed;
}

std::string MessageDialog::showModal() {
    DialogRequest r;
    r.kind = DialogRequest::MessageDialog;
    r.text = message;
    r.explanation = explanation;
    r.actionCaption = actionCaption;
    r.cancelCaption = cancelCaption;
    DialogAnswer a = ask(r);
    if (a.dismissed) return {};
    // An empty answer button counts as the action caption; a dismissed dialog gives an empty
    // string.
    return a.button.empty() ? actionCaption : a.button;
}

namespace {

// The folder a file dialog opens in: `folder` while it is there, else the
// home folder (an empty path).
std::string openingFolder(const std::shared_ptr<FolderItem> &folder) {
    // Empty unless `folder` is set and is currently a folder.
    return folder && folder->isFolder() ? folder->absolutePath() : std::string();
}

}  // namespace

std::shared_ptr<FolderItem> saveFileDialog(const std::string &title, const std::string &prompt,
                                           const std::string &actionCaption, const std::string &suggestedName,
                                           bool *dismissed, const std::shared_ptr<FolderItem> &folder) {
    DialogRequest r;
    r.kind = DialogRequest::SaveFile;
    r.title = title;
    r.prompt = prompt;
    r.actionCaption = actionCaption;
    r.suggestedName = suggestedName;
    r.folder = openingFolder(folder);
    // Loops until the user gets a path that is free or a folder, agrees to replace, cancels, or
    // dismisses. Headless with nothing queued: the replace question's default is Cancel, so the
    // save dialog reopens in the file's folder with its name suggested. Its default is cancel, so
    // nullptr comes back. `dismissed` reports the last dialog shown.
    for (;;) {
        DialogAnswer a = ask(r);
        if (dismissed) *dismissed = a.dismissed;
        if (a.cancelled || a.path.empty()) return nullptr;
        std::shared_ptr<FolderItem> chosen = FolderItem::make(a.path);
        if (!chosen->exists() || chosen->isFolder()) return chosen;
        // A file of that name is there: asked first, as the desktop's own
        // save dialogs ask, in the program's loop (GTK's own question would
        // wait in a loop of GTK's, where a quit is not heard). Nobody's
        // answer keeps the file; Cancel goes back to the dialog.
        DialogRequest q;
        q.kind = DialogRequest::MessageDialog;
        q.text = "A file named \"" + chosen->name() + "\" already exists.  Do you want to replace it?";
        std::shared_ptr<FolderItem> parent = chosen->parent();
        q.explanation = "The file already exists in \"" + (parent ? parent->absolutePath() : std::string("/")) +
                        "\".  Replacing it will overwrite its contents.";
        q.actionCaption = "Replace";
        q.cancelCaption = "Cancel";
        q.cancelByDefault = true;
        DialogAnswer replace = ask(q);
        if (dismissed) *dismissed = replace.dismissed;
        if (replace.dismissed) return nullptr;
        // Replace is chosen only by the Replace button. A cancelled answer, or any other button,
        // reopens the save dialog.
        if (!replace.cancelled && replace.button == q.actionCaption) return chosen;
        r.folder = openingFolder(parent);
        r.suggestedName = chosen->name();
    }
}

std::shared_ptr<FolderItem> selectFolderDialog(const std::string &actionCaption, bool *dismissed) {
    // The next one opens at the folder chosen last; a cancel keeps it.
    static std::shared_ptr<FolderItem> chosenLast;
    DialogRequest r;
    r.kind = DialogRequest::SelectFolder;
    r.actionCaption = actionCaption;
    r.folder = openingFolder(chosenLast);
    DialogAnswer a = ask(r);
    if (dismissed) *dismissed = a.dismissed;
    if (a.cancelled || a.path.empty()) return nullptr;
    // Remembered for the rest of the run; a cancel returns before this and leaves the last choice
    // in place.
    chosenLast = FolderItem::make(a.path);
    return chosenLast;
}

// ---- backend ------------------------------------------------------------------------

Backend &backend() { return *state().backend; }

// nullptr whenever the installed backend is not a HeadlessBackend.
HeadlessBackend *headlessBackend() { return dynamic_cast<HeadlessBackend *>(state().backend.get()); }

bool headlessRequested() {
    const char *h = std::getenv("TAVRIN_HEADLESS");
    // Set, non-empty and not "0": "1" or "yes" count as a request, while "" and "0" do not.
    return h && *h && std::string(h) != "0";
}

namespace {

void install(std::unique_ptr<Backend> b) {
    state().backend = std::move(b);
    // The showURL handler must follow the backend it belongs to.
    setShowURLHandler(state().backend->urlHandler());
}

}  // namespace

bool setBackend(std::unique_ptr<Backend> b) {
    // A screen backend is refused while headless mode is requested. A null backend installs a
    // fresh headless one.
    if (b && !b->headless() && headlessRequested()) return false;
    // The old backend lives until the function returns, so it is destroyed only after the new URL
    // handler is installed.
    std::unique_ptr<Backend> old = std::move(state().backend);
    install(b ? std::move(b) : std::make_unique<HeadlessBackend>());
    return true;
}

void useHeadlessFromNowOn() {
    State &s = state();
    auto headless = std::make_unique<HeadlessBackend>();
    // Queued answers carry over to the new headless backend. The moved-from queue is cleared so
    // the retired backend holds none.
    headless->answers = std::move(s.backend->answers);
    s.backend->answers.clear();
    headless->setEcho(echoToStandardError);
    // The old backend is retired rather than destroyed, and stays alive for the rest of the run.
    s.retired.push_back(std::move(s.backend));
    install(std::move(headless));
}

}  // namespace rb
