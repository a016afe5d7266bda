// Until changed while a capture runs: the count takes effect once entered
// (Return, Tab, the field losing the focus), never while it is typed. Keys
// reach the field as the screen's toolkit hands them on: the text as it
// reads after each key.
#include "e2e_fixture.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

rb::Control &untilField() { return *rb::implicitInstance<controlwindow>().framecount; }

// A click into Until and its text selected: each key then gives the text
// as it reads.
void selectUntil() { rb::op::click("controlwindow", "framecount"); }
void typeKeys(const std::string &text) {
    for (size_t n = 1; n <= text.size(); ++n) untilField().setText(text.substr(0, n));
}

bool capturing() { return rb::implicitInstance<controlwindow>().mymessage->text() == "Capturing frames..."; }

}  // namespace

class UntilRetyped : public Tavrin {
protected:
    // Until `until` with the prefix given, started on the tick clock.
    void startRun(const fs::path &out, const std::string &until, const std::string &prefix) {
        fs::create_directories(out);
        rb::op::type("controlwindow", "framecount", until);
        rb::op::type("controlwindow", "nameprefix", prefix);
        startCapture(out.string());
        runUntilStill([] { return nextGrabDue() >= 0; }, 5s);  // the run's first tick is the clock's now
    }
    // The clock stood at the next grab's tick: a grab, unless the run ends.
    void nextInterval() {
        int before = palette().counter;
        if (int64_t due = nextGrabDue(); due >= 0) clock.set((due * 1'000'000 + 59) / 60);
        runUntilStill([&] { return palette().counter != before || !capturing(); }, 5s);
    }
    // Grabs until the run ends, 40 at most.
    void runToTheEnd() {
        for (int i = 0; i < 40 && capturing(); ++i) nextInterval();
        waitForIdle(palette(), 5);
    }
};

// Until 12, three frames in, Until selected and 20 typed over it: "2"
// alone would be below the frames taken.
TEST_F(UntilRetyped, ACountBeingTypedIsNotTheCountUntilEntered) {
    start();
    fs::path out = gDir / "out" / "retyped";
    startRun(out, "12", "r");
    for (int i = 0; i < 3; ++i) nextInterval();
    ASSERT_EQ(palette().counter, 3);
    selectUntil();
    typeKeys("2");
    nextInterval();
    EXPECT_TRUE(capturing());
    EXPECT_EQ(palette().counter, 4);
    typeKeys("20");
    nextInterval();
    EXPECT_EQ(palette().counter, 5);
    // Tab: the next field takes the focus, and 20 is the count.
    rb::op::click("controlwindow", "nameprefix");
    runToTheEnd();
    EXPECT_EQ(palette().mymessage->text(), "Done");
    EXPECT_EQ(filesIn(out), 21u);
    EXPECT_TRUE(fs::exists(out / "r020.tif"));
    EXPECT_EQ(untilField().text(), "20");
}

// Each way of entering a count below the frames taken ends the run as Stop
// Capture does: the deck stops, every frame taken is saved, "Done".
TEST_F(UntilRetyped, AnEnteredCountBelowTheFramesTakenEndsTheRun) {
    FakeDeck deck;
    start(1, deck.index);
    const std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"return", [] { untilField().enter(); }},
        {"tab", [] { rb::op::click("controlwindow", "nameprefix"); }},
        {"background", [] { rb::op::click("controlwindow", ""); }},
    };
    for (const auto &[way, enter] : ways) {
        SCOPED_TRACE(way);
        fs::path out = gDir / "out" / way;
        startRun(out, "12", way);
        deck.commands();
        for (int i = 0; i < 3; ++i) nextInterval();
        selectUntil();
        typeKeys("1");
        nextInterval();
        ASSERT_TRUE(capturing());
        ASSERT_EQ(palette().counter, 4);
        enter();
        runToTheEnd();
        EXPECT_EQ(palette().mymessage->text(), "Done");
        EXPECT_EQ(palette().counter, 4);
        EXPECT_EQ(filesIn(out), 4u);
        EXPECT_TRUE(fs::exists(out / (way + "003.tif")));
        auto lines = deck.commands();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().substr(0, 8), "20 00 20");  // stopped
    }
}

// Until emptied and left: no count was entered, and the run keeps its own.
TEST_F(UntilRetyped, AnEmptiedFieldLeavesTheCountAsItWas) {
    start();
    fs::path out = gDir / "out" / "emptied";
    startRun(out, "2", "e");
    nextInterval();
    selectUntil();
    untilField().setText("");
    rb::op::click("controlwindow", "");
    runToTheEnd();
    EXPECT_EQ(palette().mymessage->text(), "Done");
    EXPECT_EQ(filesIn(out), 3u);
}

// A script's `type` is typing the text whole and Return: the count it
// types mid-run is entered at once.
TEST_F(UntilRetyped, AScriptsTypedCountIsEntered) {
    start();
    fs::path out = gDir / "out" / "scripted";
    startRun(out, "12", "s");
    for (int i = 0; i < 2; ++i) nextInterval();
    std::string said;
    ASSERT_TRUE(rb::op::runScript("type controlwindow framecount 0\n", said)) << said;
    runToTheEnd();
    EXPECT_EQ(palette().mymessage->text(), "Done");
    EXPECT_EQ(filesIn(out), 2u);
}
