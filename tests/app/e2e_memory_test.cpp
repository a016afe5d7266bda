// A capture and the memory left: the frame store's budget, fed by a
// stand-in for the kernel's figures, warns at Start Capture and ends a
// capture before it takes memory that is not there; a grab that fails for
// another reason says so.
#include "e2e_fixture.h"

#include "fake_memory.h"

#include "capturewindow/framefiles.h"
#include "framestore/memorybudget.h"

#include <memory>

namespace {

// The budget's figures from a stand-in: the memory left is `room` less the
// frames the store holds.
FakeMemory &feedTheBudget(CaptureWindow &main, uint64_t room) {
    auto fake = std::make_unique<FakeMemory>();
    FakeMemory &m = *fake;
    m.available = [&main, room] {
        uint64_t held = 0;
        for (const auto &f : main.p.frames())
            if (f) held += heldFrameBytes(f->width(), f->height());
        return room - std::min(room, held);
    };
    main.p.setMemorySource(std::move(fake));
    return m;
}

// Three 720x480 frames and what is kept back beside them (14176384 bytes),
// to the kB that the kernel counts in.
constexpr uint64_t kRoomForThree = 13845 * 1024;
const char *const kShortOfMemory = "The memory available now holds 3 of the 10 frames at this video's size (720x480).";

}  // namespace

// The deck stops, every frame held is written, and the palette says how
// many are missing; nothing was taken past the room left.
TEST_F(Tavrin, ACaptureEndsBeforeTheFrameTheMemoryCannotHold) {
    FakeDeck deck;
    start(1, deck.index);
    deck.commands();
    feedTheBudget(main(), roomForFrames(3, 720, 480));
    fs::path out = gDir / "out" / "budget";
    fs::create_directories(out);
    rb::op::type("controlwindow", "framecount", "9");
    rb::op::type("controlwindow", "nameprefix", "m");
    setTicks(0);
    startCapture(out.string());
    ASSERT_TRUE(runUntilStill([] { return nextGrabDue() >= 0; }, 5s));
    for (int64_t t = 60; t <= 600 && captureRunning(); t += 60) {
        setTicks(t);
        runUntilStill([&] { return palette().counter >= t / 60 || !captureRunning(); }, 5s);
    }
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "7 frames missing (out of memory)");
    EXPECT_EQ(palette().counter, 3);
    EXPECT_EQ(filesIn(out), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::exists(out / frameFileName("m", i))) << i;
    auto lines = deck.commands();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 8), "20 00 20");  // the deck stopped

    // The largest count with room for none: every frame of it is missing.
    feedTheBudget(main(), 0);
    rb::op::type("controlwindow", "framecount", "2147483647");
    startCapture(out.string());
    for (int64_t t = 660; t <= 1200 && captureRunning(); t += 60) {
        setTicks(t);
        rb::op::runFor(20);
    }
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "2147483648 frames missing (out of memory)");
}

// Before the cue dialog and before the deck moves: how many frames fit,
// and the choice to go ahead or not; frames that fit ask nothing.
TEST_F(Tavrin, StartSaysHowManyFramesFitBeforeTheDeckMoves) {
    FakeDeck deck;
    start(1, deck.index);
    deck.commands();
    FakeMemory &budget = feedTheBudget(main(), kRoomForThree - 1024);
    fs::path out = gDir / "out" / "ask";
    fs::create_directories(out);
    chooseFolder(out.string());
    rb::op::type("controlwindow", "framecount", "9");
    rb::op::answerCancel();
    rb::op::click("controlwindow", "capturebutton");
    EXPECT_EQ(rb::op::shown().back().request.text,
              "The memory available now holds 2 of the 10 frames at this video's size (720x480).");

    budget.available = [] { return kRoomForThree; };
    rb::op::answerCancel();
    rb::op::click("controlwindow", "capturebutton");
    const rb::op::Shown &asked = rb::op::shown().back();
    EXPECT_EQ(asked.request.text, kShortOfMemory);
    EXPECT_EQ(asked.request.actionCaption, "Capture");
    EXPECT_EQ(asked.request.cancelCaption, "Cancel");
    EXPECT_EQ(palette().capturebutton->caption(), "Start Capture");
    rb::op::runFor(300);
    EXPECT_TRUE(deck.commands().empty());
    EXPECT_FALSE(captureRunning());

    // Three fit: straight to the cue dialog.
    rb::op::type("controlwindow", "framecount", "2");
    size_t before = rb::op::shown().size();
    rb::op::answerCancel();  // the cue dialog starts whichever way it closes
    rb::op::click("controlwindow", "capturebutton");
    ASSERT_EQ(rb::op::shown().size(), before + 1);
    EXPECT_EQ(rb::op::shown().back().request.actionCaption, "Start Capture");
    EXPECT_TRUE(captureRunning());
    rb::op::click("controlwindow", "capturebutton");  // Stop Capture
    waitForIdle(palette(), 10);

    // Nobody's answer (a script's default) goes ahead.
    rb::op::type("controlwindow", "framecount", "9");
    before = rb::op::shown().size();
    rb::op::click("controlwindow", "capturebutton");
    ASSERT_EQ(rb::op::shown().size(), before + 2);
    EXPECT_EQ(rb::op::shown()[before].request.text, kShortOfMemory);
    EXPECT_EQ(rb::op::shown()[before].answer.button, "Capture");
    EXPECT_TRUE(captureRunning());
}

// Grab Now asks the store too: no room, no frame and no save dialog.
TEST_F(Tavrin, GrabNowWithoutTheMemoryForAFrameSaysSo) {
    start();
    feedTheBudget(main(), roomForFrames(1, 720, 480) - 1024);
    rb::op::answerFile((gDir / "out" / "none.tif").string());
    rb::op::click("CaptureWindow", "BevelButton1");
    ASSERT_FALSE(rb::op::shown().empty());
    EXPECT_EQ(rb::op::shown().back().request.text, "The frame could not be grabbed (out of memory).");
    EXPECT_EQ(main().p(1), nullptr);
    EXPECT_EQ(rb::op::pendingAnswers(), 1u) << "no save dialog";
    EXPECT_FALSE(fs::exists(gDir / "out" / "none.tif"));
}

// Frames wider than the grabber takes: every grab fails, and that is what
// the palette and Grab Now say, with the grabber's reason, not "out of
// memory".
TEST_F(Tavrin, AGrabThatFailsForAnotherReasonSaysWhy) {
    setenv("TAVRIN_VIDEO_SOURCE", "videotestsrc ! video/x-raw,width=9000,height=600,framerate=30/1", 1);
    start();
    unsetenv("TAVRIN_VIDEO_SOURCE");
    ASSERT_TRUE(app().devicepresent);
    const std::string why = "this video's 9000x600 is over the 8192x8192 the grabber takes";
    rb::op::click("CaptureWindow", "BevelButton1");
    ASSERT_FALSE(rb::op::shown().empty());
    EXPECT_EQ(rb::op::shown().back().request.text, "The frame could not be grabbed (" + why + ").");

    fs::path out = gDir / "out" / "wide";
    fs::create_directories(out);
    rb::op::type("controlwindow", "framecount", "2");
    setTicks(0);
    startCapture(out.string());
    ASSERT_TRUE(runUntilStill([] { return nextGrabDue() >= 0; }, 5s));
    setTicks(60);
    waitForIdle(palette(), 10);
    EXPECT_EQ(palette().mymessage->text(), "3 frames missing (the grab failed)");
    EXPECT_EQ(main().message->text(), why);
    EXPECT_TRUE(fs::is_empty(out));
}
