// The AV/C plug-in in the real host on the Linux FireWire bus, whose
// transport answers from simulated decks: every member's frame as it goes
// out through the AV/C library, the answers, the errors and the FireWire
// events with their texts.
#include "fake_fw_transport.h"

#include <fw/FWLinux.h>
#include <fw/FWSim.h>
#include <IOKit/IOKit.h>
#include <binding/entrypoints.h>
#include <rb/entrypoints.h>
#include <rb/host.h>
#include <rb/loop.h>
#include <rb/plugins.h>
#include <rb/runtime.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Quadlets = std::vector<uint32_t>;

// A member of the loaded plug-in, typed from its text.
template <rb::Text T> auto entry() { return tavrin::lookup<T>(); }

// Texts of every event heard by any TextListener, in the order they arrive; SetUp clears it, so
// each test sees only its own events.
std::vector<std::string> gTexts;
// One handler per event position N, each a distinct function, so the table can hold 19 different
// pointers; N itself is not recorded, so tests compare only the texts and their order.
template <int N> void heard(REALobject, REALstring text) { gTexts.push_back(rb::toStd(text)); }
// Expands the index pack into handler pointers for positions 0 to N-1, in order.
template <int... N> std::vector<void *> handlers(std::integer_sequence<int, N...>) {
    return {reinterpret_cast<void *>(&heard<N>)...};
}

// An FWNotification subclass that keeps the text of every event.
rb::ClassInfo *listenerClass() {
    // Classes stay registered from one test to the next, so the subclass is defined and given its
    // handlers only on the first call; later calls reuse it.
    rb::ClassInfo *c = rb::findClass("TextListener");
    if (!c) {
        c = rb::defineSubclass("TextListener", rb::findClass("FWNotification"));
        // 19 handlers cover every event position of FWNotification, so whichever message arrives,
        // its text lands in gTexts.
        rb::setEventHandlers(c, handlers(std::make_integer_sequence<int, 19>{}));
    }
    return c;
}

// The plug-in is loaded once per suite; each test gets a fresh simulated bus with one deck,
// reached through the Linux transport.
class AVCOnLinux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RuntimeInit();
        auto r = rb::loadPlugin(TAVRIN_AVC_PLUGIN);
        ASSERT_TRUE(r.ok) << r.error;
    }
    void SetUp() override {
        // No default units, so the deck added next is the only unit and is the one the fake
        // transport serves.
        fwsim_reset(0);
        deck = fwsim_add_offbus_unit();
        fire = FakeFireWire::withDecks({deck});
        // Restarts the Linux bus layer on the fake transport; the check that the bus which came up
        // is the Linux one keeps the tests from running on another path unnoticed.
        ASSERT_EQ(fw::linux1394::restart("linux", std::make_unique<FakeTransport>(fire)), FWBUS_LINUX);
        gTexts.clear();
    }
    void TearDown() override {
        // Clears the simulated units, then turns the run loop for 10 ms so that work the test left
        // queued runs before the next test starts.
        fwsim_reset(0);
        rb::runFor(10);
    }
    rb::ObjRef unit() {
        rb::ObjRef o = rb::make("AVC");
        rb::call(entry<"AVC.AVC()">(), o.get());
        return o;
    }
    rb::ObjRef listener() {
        rb::ObjRef n = rb::make(listenerClass());
        rb::call(entry<"FWNotification.FWNotification()">(), n.get());
        return n;
    }
    int32_t lastError(REALobject o) { return rb::getProp(entry<"AVC.lastError.Get">(), o); }
    // The first node of port 0 on its own: the bus as it looks with the deck, node [0][1],
    // unplugged.
    std::vector<FakeNode> withoutDeck() { return {fire->nodes[0][0]}; }

    int deck = 0;
    std::shared_ptr<FakeFireWire> fire;
};

// Each frame goes out as quadlets holding the frame bytes in order, e.g. PlayForward's 00 20 C3 75
// becomes 0x0020C375.
TEST_F(AVCOnLinux, EveryMemberSendsItsQuadlets) {
    rb::ObjRef o = unit();
    ASSERT_EQ(lastError(o.get()), 0);
    ASSERT_TRUE(rb::getProp(entry<"AVC.exists.Get">(), o.get()));
    struct Case {
        const char *text;
        Quadlets sent;
    } methods[] = {{"AVC.PlayForward()", {0x0020C375}},     {"AVC.PlayForwardPause()", {0x0020C37D}},
                   {"AVC.PlayReverse()", {0x0020C365}},     {"AVC.PlayReversePause()", {0x0020C36D}},
                   {"AVC.PlayNextFrame()", {0x0020C330}},   {"AVC.PlayPreviousFrame()", {0x0020C340}},
                   {"AVC.WindStop()", {0x0020C460}},        {"AVC.WindRewind()", {0x0020C465}},
                   {"AVC.WindFastForward()", {0x0020C475}}, {"AVC.WindHighSpeedRewind()", {0x0020C445}},
                   {"AVC.RecordRecord()", {0x0020C275}},    {"AVC.RecordPause()", {0x0020C27D}},
                   {"AVC.ForwardIndex()", {0x00205504}},    {"AVC.BackwardIndex()", {0x00205604}},
                   {"AVC.MediumOpenTray()", {0x0020C131}},  {"AVC.MediumCloseTray()", {0x0020C132}},
                   {"AVC.MediumEject()", {0x0020C160}}};
    for (const Case &c : methods) {
        SCOPED_TRACE(c.text);
        rb::call(tavrin::lookupLike<"AVC.WindStop()">(c.text), o.get());
        EXPECT_EQ(fire->lastSent(), c.sent);
        EXPECT_EQ(lastError(o.get()), 0);
    }
    rb::call(entry<"AVC.MediumCloseTray()">(), o.get());  // a tape again
    // Forward speed 2 gives operand 0x3A (0x38 + 2), and reverse speed -3 gives 0x45 (0x48 - 3).
    rb::call(entry<"AVC.PlayForward(speed as integer)">(), o.get(), 2);
    EXPECT_EQ(fire->lastSent(), (Quadlets{0x0020C33A}));
    rb::call(entry<"AVC.PlayReverse(speed as integer)">(), o.get(), -3);
    EXPECT_EQ(fire->lastSent(), (Quadlets{0x0020C345}));

    struct Query {
        const char *text;
        Quadlets sent;
    } states[] = {{"AVC.vcr_is_playing.Get", {0x0120D07F}},
                  {"AVC.vcr_is_recording.Get", {0x0120D07F}},
                  {"AVC.vcr_is_winding.Get", {0x0120D07F}},
                  {"AVC.vcr_is_loading_medium.Get", {0x0120D07F}}};
    // All four state queries send the same inquiry, 01 20 D0 7F; only how the answer is read tells
    // them apart.
    for (const Query &q : states) {
        SCOPED_TRACE(q.text);
        rb::getProp(tavrin::lookupLike<"AVC.vcr_is_playing.Get">(q.text), o.get());
        EXPECT_EQ(fire->lastSent(), q.sent);
    }
    // A time query sends eight bytes, the four-byte header and four 0xFF bytes; the answer's bytes
    // 4 to 7 carry the time.
    Query times[] = {{"AVC.TimeCode.Get", {0x01205171, 0xFFFFFFFF}},
                     {"AVC.TimeCounter.Get", {0x01205771, 0xFFFFFFFF}},
                     {"AVC.RecordingDate.Get", {0x01205371, 0xFFFFFFFF}},
                     {"AVC.RecordingSpeed.Get", {0x0120DB71, 0xFFFFFFFF}},
                     {"AVC.RecordingTime.Get", {0x01205471, 0xFFFFFFFF}}};
    for (const Query &q : times) {
        SCOPED_TRACE(q.text);
        EXPECT_FALSE(rb::getProp(tavrin::lookupLike<"AVC.TimeCode.Get">(q.text), o.get()).str().empty());
        EXPECT_EQ(fire->lastSent(), q.sent);
    }
    // The time text goes out in reverse order: "00:10:20:05" becomes 05 20 10 00, frames first and
    // hours last.
    rb::setProp(entry<"AVC.TimeCode.Set">(), o.get(), rb::String("00:10:20:05"));
    EXPECT_EQ(fire->lastSent(), (Quadlets{0x00205120, 0x05201000}));
    rb::setProp(entry<"AVC.TimeCounter.Set">(), o.get(), rb::String("00:00:00:00"));
    EXPECT_EQ(fire->lastSent(), (Quadlets{0x00205720, 0x00000000}));

    // Flushed first so earlier buffered output stays out of the capture, and again before reading
    // it so the dumps are all in.
    std::fflush(stdout);
    testing::internal::CaptureStdout();  // the inquiries print their dumps
    Query inquiries[] = {{"AVC.UnitInfo()", {0x01FF30FF, 0xFFFFFFFF}},
                         {"AVC.SubunitInfo()", {0x01FF31FF, 0xFFFFFFFF}},
                         {"AVC.OutputPlugSignalFormat()", {0x01FF18FF, 0xFFFFFFFF}},
                         {"AVC.VendorDependent()", {0x01FF00FF, 0xFFFFFFFF}}};
    for (const Query &q : inquiries) {
        SCOPED_TRACE(q.text);
        rb::call(tavrin::lookupLike<"AVC.UnitInfo()">(q.text), o.get());
        EXPECT_EQ(fire->lastSent(), q.sent);
    }
    std::fflush(stdout);
    std::string dumps = testing::internal::GetCapturedStdout();
    EXPECT_NE(dumps.find("Video cassette recorder (VCR)"), std::string::npos) << dumps;
}

TEST_F(AVCOnLinux, TheTimeCodeQueryReadsTheDeck) {
    rb::ObjRef o = unit();
    // The position counts frames at 30 per second: (59 * 60 + 58) * 30 + 7 reads back as
    // 00:59:58:07.
    fwsim_set_position(deck, (59 * 60 + 58) * 30 + 7);
    EXPECT_EQ(rb::getProp(entry<"AVC.TimeCode.Get">(), o.get()).str(), "00:59:58:07");
    rb::call(entry<"AVC.PlayForward()">(), o.get());
    EXPECT_TRUE(rb::getProp(entry<"AVC.vcr_is_playing.Get">(), o.get()));
}

TEST_F(AVCOnLinux, ASearchIsAnsweredInterimThenAccepted) {
    rb::ObjRef o = unit();
    // A search gets one interim answer before the final one; the call still ends with no error and
    // the tape at 10 * 60 * 30 = 18000 frames.
    rb::setProp(entry<"AVC.TimeCode.Set">(), o.get(), rb::String("00:10:00:00"));
    EXPECT_EQ(lastError(o.get()), 0);
    EXPECT_EQ(fwsim_interim_count(deck), 1u);
    EXPECT_EQ(fwsim_position(deck), 10 * 60 * 30);
    EXPECT_EQ(rb::getProp(entry<"AVC.TimeCode.Get">(), o.get()).str(), "00:10:00:00");
}

TEST_F(AVCOnLinux, RefusalsAreAnswersAndSilenceIsATimeOut) {
    rb::ObjRef o = unit();
    // 0xC3 is the opcode PlayForward sends, so that call gets a refusal instead of silence.
    fwsim_reject_opcode(deck, 0xC3, 1);
    rb::call(entry<"AVC.PlayForward()">(), o.get());
    EXPECT_EQ(lastError(o.get()), 0);  // the deck answered: REJECTED
    fwsim_reject_opcode(deck, 0xC3, 0);
    // 0xD0 is the opcode of the state inquiry, the third byte of 01 20 D0 7F above.
    fwsim_notimpl_opcode(deck, 0xD0, 1);
    EXPECT_FALSE(rb::getProp(entry<"AVC.vcr_is_playing.Get">(), o.get()));  // NOT IMPLEMENTED
    EXPECT_EQ(lastError(o.get()), 0);
    // With no answer at all a command times out; a time query then returns an empty text and
    // leaves the timeout as lastError until a later call succeeds.
    fwsim_set_fault(deck, FWSIM_TIMEOUT, 0);
    rb::call(entry<"AVC.WindStop()">(), o.get());
    EXPECT_EQ(lastError(o.get()), kIOReturnTimeout);
    EXPECT_EQ(rb::getProp(entry<"AVC.TimeCode.Get">(), o.get()).str(), "");
    EXPECT_EQ(lastError(o.get()), kIOReturnTimeout);
    fwsim_set_fault(deck, FWSIM_OK, 0);
    rb::call(entry<"AVC.WindStop()">(), o.get());
    EXPECT_EQ(lastError(o.get()), 0);
}

TEST_F(AVCOnLinux, BusResetsReachTheNotificationObjectWithTheirTexts) {
    rb::ObjRef n = listener();
    rb::ObjRef o = unit();
    // Node [0][1] is the deck, kept so the same node can be put back on the bus later.
    const FakeNode node = fire->nodes[0][1];
    fire->busReset(0, fire->nodes[0]);  // the deck stays
    rb::runFor(50);
    EXPECT_EQ(gTexts,
              (std::vector<std::string>{"IOMessageServiceIsSuspended (bus reset begin), handle bus reset begin here",
                                        "IOMessageServiceIsResumed (bus reset end), handle bus reset done"}));
    gTexts.clear();
    fire->busReset(0, withoutDeck());  // unplugged
    rb::runFor(50);
    EXPECT_EQ(gTexts,
              (std::vector<std::string>{"IOMessageServiceIsSuspended (bus reset begin), handle bus reset begin here",
                                        "IOMessageServiceIsTerminated, handle device removed here"}));
    rb::call(entry<"AVC.PlayForward()">(), o.get());
    EXPECT_EQ(lastError(o.get()), kIOReturnNoDevice);
    gTexts.clear();
    std::vector<FakeNode> back = withoutDeck();
    back.push_back(node);
    fire->busReset(0, back);  // plugged in again: a new device, no message
    rb::runFor(50);
    EXPECT_TRUE(gTexts.empty());
    rb::call(entry<"AVC.PlayForward()">(), o.get());
    EXPECT_EQ(lastError(o.get()), 0);
    // A further reset of the re-plugged bus gives a begin and an end text again, so the new device
    // is watched as the old one was.
    fire->busReset(0, back);
    rb::runFor(50);
    EXPECT_EQ(gTexts.size(), 2u);
}

TEST_F(AVCOnLinux, AUnitThatVanishesMidCommandIsAnErrorThenRemoved) {
    rb::ObjRef n = listener();
    rb::ObjRef o = unit();
    bool once = true;
    // duringFcp runs while an FCP command is in flight; the flag limits the unplugging reset to
    // the first command, so later traffic is left alone.
    fire->duringFcp = [&](int port) {
        if (once) fire->resetNow(port, withoutDeck());
        once = false;
    };
    EXPECT_EQ(rb::getProp(entry<"AVC.TimeCode.Get">(), o.get()).str(), "");
    EXPECT_EQ(lastError(o.get()), kIOReturnNoDevice);
    // The command fails at once with kIOReturnNoDevice, but the removal text arrives only once the
    // run loop turns.
    EXPECT_TRUE(gTexts.empty());
    rb::runFor(50);
    ASSERT_FALSE(gTexts.empty());
    EXPECT_EQ(gTexts.back(), "IOMessageServiceIsTerminated, handle device removed here");
}

}  // namespace
