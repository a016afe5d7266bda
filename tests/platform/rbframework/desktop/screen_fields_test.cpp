// Edit fields on the on-screen backend, typed into with real keys (xdotool,
// on an X server of the test's own; skipped without Xvfb or xdotool): keys
// change the text and enter nothing; Return enters it, the field keeping
// the focus; Tab enters it by taking the focus to the next field; a click
// on the window's background takes the focus, and keys typed then reach no
// field.
#include "own_screen.h"
#include "wait_until.h"

#include <rb/loop.h>
#include <rb/ui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> events;  // the fields' focus and Entered events, in order

struct Fields : rb::Window {
    Fields() : Window("Fields", rb::WindowKind::Document, "Fields", 300, 100) {
        int left = 20;
        for (const char *name : {"first", "second"}) {
            rb::Control &f = add(rb::ControlKind::EditField, name, {left, 20, 100, 22});
            left += 140;
            for (std::string e : {"GotFocus", "LostFocus", "Entered"})
                f.on(e, [n = std::string(name), e] { events.push_back(n + "." + e); });
        }
        show();
    }
    bool MouseDown(int, int) override {
        setFocus(nullptr);
        return false;
    }
};

// xdotool on the window (%1 in `then`), once it shows.
bool onFields(const std::string &then) {
    std::string command = "xdotool search --onlyvisible --name '^Fields$' " + then + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs the loop until `done` holds: generous, as the server and the
// program share a busy machine.
template <class Done> bool runUntilSeen(Done done) {
    return pollUntil(done, std::chrono::seconds(30), [](int ms) { rb::runFor(ms); });
}

bool saw(const std::string &event) { return std::find(events.begin(), events.end(), event) != events.end(); }

}  // namespace

TEST(ScreenFields, ReturnTabAndABackgroundClickEnterWhatWasTyped) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xdotool here";
    if (!onOwnScreen()) GTEST_SKIP() << "no Xvfb here";
    auto w = rb::newWindow<Fields>();
    rb::Control &first = *w->control("first"), &second = *w->control("second");
    ASSERT_TRUE(runUntilSeen([] { return onFields("windowfocus %1"); }));

    ASSERT_TRUE(onFields("mousemove --window %1 70 31 click 1"));
    ASSERT_TRUE(runUntilSeen([&] { return first.hasFocus(); }));
    ASSERT_TRUE(onFields("type 12"));
    ASSERT_TRUE(runUntilSeen([&] { return first.text() == "12"; }));
    EXPECT_EQ(events, std::vector<std::string>{"first.GotFocus"});

    ASSERT_TRUE(onFields("key Return"));
    ASSERT_TRUE(runUntilSeen([] { return saw("first.Entered"); }));
    EXPECT_TRUE(first.hasFocus());

    ASSERT_TRUE(onFields("key Tab"));
    ASSERT_TRUE(runUntilSeen([&] { return second.hasFocus(); }));
    ASSERT_TRUE(onFields("type 7"));
    ASSERT_TRUE(runUntilSeen([&] { return second.text() == "7"; }));

    ASSERT_TRUE(onFields("mousemove --window %1 150 80 click 1"));
    ASSERT_TRUE(runUntilSeen([&] { return w->focus() == nullptr; }));
    // A key typed now reaches no field; the next, after a click into the
    // first field, tells that it was handled.
    ASSERT_TRUE(onFields("type 9"));
    ASSERT_TRUE(onFields("mousemove --window %1 70 31 click 1"));
    ASSERT_TRUE(onFields("type x"));
    ASSERT_TRUE(runUntilSeen([&] { return first.text() == "12x"; }));
    EXPECT_EQ(second.text(), "7");
    EXPECT_EQ(events, (std::vector<std::string>{"first.GotFocus", "first.Entered", "first.LostFocus", "second.GotFocus",
                                                "second.LostFocus", "first.GotFocus"}));
    w->close();
}
