// The display going away under the runtime, on an X server of the test's
// own that the test kills as a crash does (Xvfb; skipped where there is
// none): on the loop's next pass the headless backend takes the on-screen
// one's place, and all goes its way from then on. The answers given ahead
// before the loss answer the dialogs asked after it, the other dialogs take
// their defaults and are said on standard error, and the windows made
// after it show nothing; what is open at the loss (a message box, GTK's
// chooser, a box a cooperative thread waits for) ends as a quit ends it.
// The display goes once in a process, so each test runs in a process of
// its own.
#include "own_x_server.h"
#include "process_per_test.h"
#include "run_until.h"

#include <rb/backend.h>
#include <rb/files.h>
#include <rb/loop.h>
#include <rb/operator.h>
#include <rb/screen.h>
#include <rb/thread.h>
#include <rb/ui.h>

// gtest first: the toolkit's X headers define names such as None.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

using namespace std::chrono_literals;

namespace {

struct Plain : rb::Window {
    Plain() : rb::Window("Plain", rb::WindowKind::Document, "Plain", 200, 100) {}
};

// FLTK's windows shown.
int fltkWindows() {
    int n = 0;
    for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w)) ++n;
    return n;
}

std::string said(const std::string &what) { return std::string(program_invocation_short_name) + ": " + what + "\n"; }

// The on-screen backend on a server of the test's own, under an
// application that the loss quits.
class LostDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (x_.display().empty()) GTEST_SKIP() << "no Xvfb here";
        setenv("DISPLAY", x_.display().c_str(), 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("TAVRIN_HEADLESS");
        ASSERT_TRUE(rb::useScreenBackend());
        // Should the loss go unnoticed, the dialogs the test waits in end.
        rb::postAfter(60000, [this] { app_.quit(0); });
    }
    // The server ends, as a crashed one does.
    void killServer() { ::kill(x_.pid(), SIGKILL); }
    // Kills the server once `open` holds (a dialog is up), from the loop
    // that dialog waits in.
    void killServerOnce(std::function<bool()> open) {
        rb::postAfter(10, [this, open] {
            if (open()) killServer();
            else killServerOnce(open);
        });
    }
    // Runs the loop until the runtime has left the display.
    static bool leftTheDisplay() {
        return runUntil([] { return rb::headlessBackend() != nullptr; }, 60s);
    }

    OwnXServer x_;
    struct App : rb::Application {
    } app_;
};

TEST_F(LostDisplay, FromThenOnEveryDialogAndWindowGoesTheHeadlessWay) {
    auto before = rb::newWindow<Plain>();
    before->show();
    int shown = fltkWindows();
    ASSERT_GE(shown, 1);
    rb::op::answerNext({rb::Answer::Button, "Later"});
    ::testing::internal::CaptureStderr();
    killServer();
    ASSERT_TRUE(leftTheDisplay());
    EXPECT_TRUE(rb::displayLost());
    EXPECT_TRUE(app_.quitting());
    // The answer given ahead went over, and answers the next dialog; the
    // one after that takes its default. Both are said on stderr.
    EXPECT_EQ(rb::op::pendingAnswers(), 1u);
    rb::MessageDialog d;
    d.message = "Save the frames?";
    d.actionCaption = "Save";
    d.cancelCaption = "Later";
    EXPECT_EQ(d.showModal(), "Later");
    EXPECT_EQ(d.showModal(), "Save");
    EXPECT_TRUE(rb::msgBox("Still here"));
    // A window made now shows nothing.
    auto after = rb::newWindow<Plain>();
    after->show();
    after->setTitle("After");
    EXPECT_EQ(fltkWindows(), shown);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              said("the display went away") + said("message: Save the frames? [Later]") +
                  said("message: Save the frames? [Save]") + said("message: Still here"));
    ASSERT_EQ(rb::op::shown().size(), 3u);
}

TEST_F(LostDisplay, AMessageBoxOpenAtTheLossEndsAsAQuitEndsIt) {
    killServerOnce([] { return Fl::modal() != nullptr; });
    EXPECT_FALSE(rb::msgBox("Open when the display goes"));  // dismissed
    ASSERT_NE(rb::headlessBackend(), nullptr);
    EXPECT_TRUE(rb::msgBox("Asked after"));
    ASSERT_EQ(rb::op::shown().size(), 1u);
    EXPECT_EQ(rb::op::shown()[0].request.text, "Asked after");
}

TEST_F(LostDisplay, AFileChooserOpenAtTheLossEndsAsAQuitEndsIt) {
    ::testing::internal::CaptureStderr();
    rb::post([this] { killServer(); });  // GTK's chooser is up by the loop's first pass
    bool dismissed = false;
    EXPECT_EQ(rb::selectFolderDialog("Choose", &dismissed), nullptr);
    EXPECT_TRUE(dismissed);
    ASSERT_NE(rb::headlessBackend(), nullptr);
    // FLTK's connection finds the loss too, after GDK's: the display is
    // left once.
    XSync(fl_display, False);
    runUntil([] { return false; }, 200ms);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(said("the display went away")), err.rfind(said("the display went away"))) << err;
    rb::op::answerNext({rb::Answer::Folder, "/tmp"});
    std::shared_ptr<rb::FolderItem> chosen = rb::selectFolderDialog("Choose", &dismissed);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->absolutePath(), "/tmp");
    EXPECT_FALSE(dismissed);
}

// Code in the middle of painting when the connection goes (GTK's chooser,
// a window of FLTK's) goes on making requests until it is done: they go
// nowhere, however many there are, and the loss takes its road.
TEST_F(LostDisplay, RequestsMadeAfterTheLossGoNowhere) {
    auto w = rb::newWindow<Plain>();
    w->show();
    Fl_Window *shown = Fl::first_window();
    ASSERT_NE(shown, nullptr);
    ::Window xid = fl_xid(shown);
    GC gc = XCreateGC(fl_display, xid, 0, nullptr);
    XSync(fl_display, False);
    killServer();
    // Far more than Xlib's buffer holds (16 KiB, 12 bytes a line).
    for (int i = 0; i < 20000; ++i) XDrawLine(fl_display, xid, gc, 0, 0, i % 200, 50);
    XFlush(fl_display);
    XFreeGC(fl_display, gc);
    ASSERT_TRUE(leftTheDisplay());
    EXPECT_TRUE(app_.quitting());
}

TEST_F(LostDisplay, AThreadWaitingForABoxOpenAtTheLossGoesOn) {
    int answers = 0;
    bool first = true, second = false;
    rb::ObjRef thread = rb::newThread([&](REALobject) {
        first = rb::msgBox("The thread's, open when the display goes");
        second = rb::msgBox("The thread's, asked after");
        ++answers;
    });
    killServerOnce([] { return Fl::modal() != nullptr; });
    rb::startThread(thread.get());
    ASSERT_TRUE(runUntil([&] { return answers == 1; }, 60s));
    EXPECT_FALSE(first);  // dismissed
    EXPECT_TRUE(second);
    EXPECT_NE(rb::headlessBackend(), nullptr);
}

}  // namespace

int main(int argc, char **argv) { return runEachTestInItsOwnProcess(argc, argv); }
