// The simulated tape deck behind the AV/C unit interface: every frame the
// deck-control plug-in sends, the transport model, the time code, and the
// failure modes.
#include "fw_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts on a bus holding exactly one default unit. The fixture keeps that unit's id for
// the fwsim_ calls that inspect or steer it.
class Deck : public ::testing::Test {
protected:
    FwClock clock;  // a deck's waits move it
    int id = 0;
    void SetUp() override {
        // Clears the bus first, so units from an earlier test are gone before the default one is
        // added.
        fwsim_reset(0);
        id = fwsim_add_default_unit();
    }
    void TearDown() override {
        // Removes the units, then pumps the main run loop so that nothing the removal left pending
        // runs during the next test.
        fwsim_reset(0);
        pump_now();
    }
    // Whole milliseconds of the fixture's clock since ns; the integer division drops any
    // remainder.
    uint64_t msSince(uint64_t ns) const { return (clock.ns() - ns) / 1000000u; }
    // A STATUS transport-state query with operand 0x7F. The capacity of 4 is the size of the
    // answer.
    Bytes transport(OpenUnit &u) { return u.send({0x01, 0x20, 0xD0, 0x7F}, 4); }
    // A STATUS time-code query. Its answer carries frames, seconds, minutes and hours as BCD in
    // bytes 4 to 7, the way the tests below read it.
    Bytes timecode(OpenUnit &u) { return u.send({0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}); }
};

TEST_F(Deck, UnitAndSubunitInquiries) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // UNIT INFO, sent with all operands set to 0xFF. The answer is 8 bytes long, starting with
    // 0x0C for a stable status.
    Bytes r = u.send({0x01, 0xFF, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 256);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0], 0x0C);
    EXPECT_EQ(r[3], 0x07);
    EXPECT_EQ(r[4], 0x20);  // unit type 4 (VCR), unit 0
    // The subunit info answer is the query with byte 4 filled in with the tape subunit's 0x20.
    r = u.send({0x01, 0xFF, 0x31, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}, 256);
    EXPECT_EQ(r, (Bytes{0x0C, 0xFF, 0x31, 0x07, 0x20, 0xFF, 0xFF, 0xFF}));
    // Plug info on the unit: a stable answer with bytes 4 and 5 filled in and the rest left at
    // 0xFF.
    r = u.send({0x01, 0xFF, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 256);
    EXPECT_EQ(r, (Bytes{0x0C, 0xFF, 0x18, 0xFF, 0x80, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(u.send({0x01, 0xFF, 0x18, 0x05, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x0A);  // no such plug
    // Vendor dependent: only the deck's own company id is known.
    EXPECT_EQ(u.send({0x01, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 256)[0], 0x08);
    // Bytes 5 to 7 of the unit info answer hold the deck's company id. The next vendor-dependent
    // frame repeats it, and only then is it answered.
    Bytes unitInfo = u.send({0x01, 0xFF, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(u.send({0x01, 0xFF, 0x00, unitInfo[5], unitInfo[6], unitInfo[7], 0x01, 0x02})[0], 0x0C);
    // Other subunits, unknown opcodes and NOTIFY are not implemented.
    EXPECT_EQ(u.send({0x01, 0x28, 0xD0, 0x7F}, 4)[0], 0x08);
    // Unknown opcode on the tape subunit.
    EXPECT_EQ(u.send({0x01, 0x20, 0x99, 0x7F}, 4)[0], 0x08);
    EXPECT_EQ(u.send({0x03, 0x20, 0xD0, 0x7F}, 4)[0], 0x08);
}

TEST_F(Deck, TransportCommandsChangeTheReportedState) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // A fresh deck reports itself stopped: opcode 0xC4 with state 0x60, the same pair that the
    // last case in the list leaves behind.
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC4, 0x60}));  // stopped
    // Each case sends a CONTROL frame with op and arg, then expects the transport state to report
    // mode and state. Here these are always the same bytes that were sent.
    struct Case {
        uint8_t op, arg, mode, state;
    } cases[] = {
        {0xC3, 0x75, 0xC3, 0x75}, {0xC3, 0x7D, 0xC3, 0x7D}, {0xC3, 0x65, 0xC3, 0x65}, {0xC3, 0x6D, 0xC3, 0x6D},
        {0xC3, 0x38, 0xC3, 0x38}, {0xC3, 0x3F, 0xC3, 0x3F}, {0xC3, 0x31, 0xC3, 0x31}, {0xC3, 0x48, 0xC3, 0x48},
        {0xC3, 0x4F, 0xC3, 0x4F}, {0xC4, 0x75, 0xC4, 0x75}, {0xC4, 0x65, 0xC4, 0x65}, {0xC4, 0x45, 0xC4, 0x45},
        {0xC2, 0x75, 0xC2, 0x75}, {0xC2, 0x7D, 0xC2, 0x7D}, {0xC4, 0x60, 0xC4, 0x60},
    };
    // 30 * 60 * 30 = 54000 frames, which is thirty minutes at 30 frames a second.
    fwsim_set_position(id, 30 * 60 * 30);  // mid-tape, so no move reaches an end
    for (const Case &c : cases) {
        Bytes r = u.send({0x00, 0x20, c.op, c.arg}, 4);
        ASSERT_EQ(r.size(), 4u);
        // 0x09 is ACCEPTED. The op and arg are printed in hex to name the failing case.
        EXPECT_EQ(r[0], 0x09) << std::hex << int(c.op) << " " << int(c.arg);
        EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, c.mode, c.state})) << std::hex << int(c.arg);
    }
    EXPECT_EQ(u.send({0x00, 0x20, 0xC3, 0x50}, 4)[0], 0x0A);  // not a PLAY operand
    EXPECT_EQ(u.send({0x00, 0x20, 0xC3}, 4)[0], 0x0A);        // operand missing
}

TEST_F(Deck, TimeCodeAdvancesWithTheClockInBcd) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // A fresh deck sits at frame 0, that is 00:00:00:00.
    EXPECT_EQ(timecode(u), (Bytes{0x0C, 0x20, 0x51, 0x71, 0x00, 0x00, 0x00, 0x00}));
    u.send({0x00, 0x20, 0xC3, 0x75}, 4);
    // One second of play at 30 frames a second is 30 frames. The answer's bytes are frames 00,
    // seconds 01, minutes 00, hours 00.
    clock.advance(1000);
    EXPECT_EQ(timecode(u), (Bytes{0x0C, 0x20, 0x51, 0x71, 0x00, 0x01, 0x00, 0x00}));  // 00:00:01:00
    clock.advance(83 * 1000 + 400);                                                   // +1:23.4 -> 00:01:24:12
    EXPECT_EQ(timecode(u), (Bytes{0x0C, 0x20, 0x51, 0x71, 0x12, 0x24, 0x01, 0x00}));
    u.send({0x00, 0x20, 0xC3, 0x7D}, 4);  // pause holds the position
    // Five paused seconds leave the position at the 84 * 30 + 12 = 2532 frames played so far.
    clock.advance(5000);
    EXPECT_EQ(fwsim_position(id), 84 * 30 + 12);
    // Each frame step moves exactly one frame while paused.
    u.send({0x00, 0x20, 0xC3, 0x30}, 4);  // next frame
    EXPECT_EQ(fwsim_position(id), 84 * 30 + 13);
    u.send({0x00, 0x20, 0xC3, 0x40}, 4);  // previous frame
    u.send({0x00, 0x20, 0xC3, 0x40}, 4);
    EXPECT_EQ(fwsim_position(id), 84 * 30 + 11);
}

TEST_F(Deck, SpeedsAndTapeEnds) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // At one eighth of normal speed, 8 s of clock move 8 * 30 / 8 = 30 frames.
    u.send({0x00, 0x20, 0xC3, 0x31}, 4);  // slowest forward: 1/8
    clock.advance(8000);
    EXPECT_EQ(fwsim_position(id), 30);
    u.send({0x00, 0x20, 0xC3, 0x3F}, 4);  // fastest forward: x8
    // At eight times normal speed, 1 s moves 8 * 30 = 240 frames, ending at 270.
    clock.advance(1000);
    EXPECT_EQ(fwsim_position(id), 30 + 240);
    u.send({0x00, 0x20, 0xC4, 0x65}, 4);  // rewind x20 runs into the start and stops there
    // From frame 270, 60 s at twenty times speed would go back 36000 frames. The position stops at
    // 0 instead, and the transport falls back to stopped.
    clock.advance(60000);
    EXPECT_EQ(fwsim_position(id), 0);
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC4, 0x60}));
    u.send({0x00, 0x20, 0xC4, 0x75}, 4);  // fast forward x20 runs into the end
    // An hour at twenty times speed runs past the end at 3600 * 30 = 108000 frames, the length of
    // the tape; the deck stops there as well.
    clock.advance(3600 * 1000);
    EXPECT_EQ(fwsim_position(id), 3600 * 30);
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC4, 0x60}));
    Bytes tc = timecode(u);
    EXPECT_EQ(tc[7], 0x01);  // 01:00:00:00
    EXPECT_EQ(tc[4] | tc[5] | tc[6], 0);
}

TEST_F(Deck, SearchIndexAndCounter) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // The search target in BCD, frames first: 0x12 frames, 0x45 seconds, 0x23 minutes, 0x00 hours.
    // That is frame (23 * 60 + 45) * 30 + 12 = 42762.
    Bytes r = u.send({0x00, 0x20, 0x51, 0x20, 0x12, 0x45, 0x23, 0x00});  // search 00:23:45:12
    EXPECT_EQ(r[0], 0x09);
    // The deck answered INTERIM before the final ACCEPTED; send returns only the final answer.
    EXPECT_EQ(fwsim_interim_count(id), 1u);  // INTERIM came first, absorbed
    EXPECT_EQ(fwsim_position(id), (23 * 60 + 45) * 30 + 12);
    // Frames run from 0 to 29, so 30 is refused. In the next frame, the hours byte 0x02 lies past
    // the one-hour tape, and 0x0A in the one after is no decimal digit.
    EXPECT_EQ(u.send({0x00, 0x20, 0x51, 0x20, 0x30, 0x00, 0x00, 0x00})[0], 0x0A);  // 30 frames: not BCD time
    EXPECT_EQ(u.send({0x00, 0x20, 0x51, 0x20, 0x00, 0x00, 0x00, 0x02})[0], 0x0A);  // beyond the tape
    EXPECT_EQ(u.send({0x00, 0x20, 0x51, 0x20, 0x0A, 0x00, 0x00, 0x00})[0], 0x0A);  // not BCD
    // Preset the counter to 00:00:10:00 here; it then runs with the tape.
    EXPECT_EQ(u.send({0x00, 0x20, 0x57, 0x20, 0x00, 0x10, 0x00, 0x00})[0], 0x09);
    u.send({0x00, 0x20, 0xC3, 0x75}, 4);
    clock.advance(2000);
    // Two seconds of play at 30 frames a second run the counter from 10 to 12 seconds.
    EXPECT_EQ(u.send({0x01, 0x20, 0x57, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x0C, 0x20, 0x57, 0x71, 0x00, 0x12, 0x00, 0x00}));
    // The tape stands at 42762 + 60 = 42822 frames (23:47:12) when this index command moves it.
    u.send({0x00, 0x20, 0x55, 0x04}, 4);  // forward index: the 25-minute mark
    EXPECT_EQ(fwsim_position(id), 25 * 60 * 30);
    u.send({0x00, 0x20, 0x56, 0x04}, 4);  // backward index: the 20-minute mark
    EXPECT_EQ(fwsim_position(id), 20 * 60 * 30);
    // The index moves leave the transport stopped.
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC4, 0x60}));
}

TEST_F(Deck, RecordingQueriesAndInquiries) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // Three STATUS queries that the simulated deck answers with fixed bytes.
    EXPECT_EQ(u.send({0x01, 0x20, 0x53, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x0C, 0x20, 0x53, 0x71, 0x15, 0x03, 0x07, 0x20}));
    EXPECT_EQ(u.send({0x01, 0x20, 0x54, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x0C, 0x20, 0x54, 0x71, 0x00, 0x00, 0x30, 0x14}));
    EXPECT_EQ(u.send({0x01, 0x20, 0xDB, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x0C, 0x20, 0xDB, 0x71, 0x01, 0x00, 0x00, 0x00}));
    // As an inquiry, the frame only comes back marked implemented.
    EXPECT_EQ(u.send({0x04, 0x20, 0x53, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}),
              (Bytes{0x0C, 0x20, 0x53, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}));
    // An inquiry about an opcode the deck lacks gets 0x08.
    EXPECT_EQ(u.send({0x04, 0x20, 0x12, 0x71, 0xFF, 0xFF, 0xFF, 0xFF})[0], 0x08);
}

TEST_F(Deck, EjectAndReload) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // Operand 0x60 ejects the tape. The transport state then reports opcode 0xC1 with that
    // operand.
    EXPECT_EQ(u.send({0x00, 0x20, 0xC1, 0x60}, 4)[0], 0x09);
    EXPECT_FALSE(fwsim_has_tape(id));
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC1, 0x60}));
    // Without a tape, both play and the time-code query are rejected.
    EXPECT_EQ(u.send({0x00, 0x20, 0xC3, 0x75}, 4)[0], 0x0A);
    EXPECT_EQ(timecode(u)[0], 0x0A);
    EXPECT_EQ(u.send({0x00, 0x20, 0xC1, 0x32}, 4)[0], 0x09);  // close tray: a tape again
    EXPECT_TRUE(fwsim_has_tape(id));
    // A newly loaded tape starts out stopped.
    EXPECT_EQ(transport(u), (Bytes{0x0C, 0x20, 0xC4, 0x60}));
    EXPECT_EQ(u.send({0x00, 0x20, 0xC1, 0x31}, 4)[0], 0x09);  // open tray ejects too
    EXPECT_FALSE(fwsim_has_tape(id));
}

TEST_F(Deck, ChosenOpcodesRejectedNotImplementedOrInterim) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // Each fault hook takes an opcode and a switch, 1 to turn the fault on and 0 to turn it off,
    // as the last call shows.
    fwsim_reject_opcode(id, 0xC3, 1);
    fwsim_notimpl_opcode(id, 0xD0, 1);
    fwsim_interim_opcode(id, 0xC4, 1);
    EXPECT_EQ(u.send({0x00, 0x20, 0xC3, 0x75}, 4)[0], 0x0A);
    // With 0xD0 made not implemented, the transport query gets 0x08.
    EXPECT_EQ(transport(u)[0], 0x08);
    // The interim opcode still ends in ACCEPTED, with one INTERIM counted.
    EXPECT_EQ(u.send({0x00, 0x20, 0xC4, 0x75}, 4)[0], 0x09);
    EXPECT_EQ(fwsim_interim_count(id), 1u);
    fwsim_reject_opcode(id, 0xC3, 0);
    EXPECT_EQ(u.send({0x00, 0x20, 0xC3, 0x75}, 4)[0], 0x09);
}

TEST_F(Deck, ExchangeRecordsTheFrameAndTruncatesToCapacity) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // The answer is cut to the capacity of 4, while the deck records all 8 bytes of the command.
    Bytes r = u.send({0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}, 4);
    EXPECT_EQ(r.size(), 4u);
    uint8_t last[16];
    ASSERT_EQ(fwsim_last_command(id, last, sizeof last), 8u);
    EXPECT_EQ(last[2], 0x51);
    EXPECT_EQ(fwsim_command_count(id), 1u);
    UInt8 resp[8];
    UInt32 len = 8;
    const UInt8 tooShort[2] = {0x01, 0x20};
    // AVCCommand is called on the interface directly, to pass arguments the helper never builds. A
    // 2-byte frame, a null length and a null command are each refused.
    EXPECT_EQ((*u.unit)->AVCCommand(u.unit, tooShort, 2, resp, &len), kIOReturnBadArgument);
    EXPECT_EQ((*u.unit)->AVCCommand(u.unit, tooShort, 2, resp, nullptr), kIOReturnBadArgument);
    EXPECT_EQ((*u.unit)->AVCCommand(u.unit, nullptr, 4, resp, &len), kIOReturnBadArgument);
    // Refused calls never reach the deck, so its count is still the one command above.
    EXPECT_EQ(fwsim_command_count(id), 1u);
}

TEST_F(Deck, TimeOutIsBoundedAndLeavesTheResponseAlone) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // The bus time-out is 40 ms, and FWSIM_TIMEOUT makes this unit never answer.
    fwsim_set_timeout_ms(40);
    fwsim_set_fault(id, FWSIM_TIMEOUT, 0);
    const UInt8 frame[4] = {0x01, 0x20, 0xD0, 0x7F};
    UInt8 resp[4] = {1, 2, 3, 4};
    UInt32 len = 4;
    uint64_t t0 = clock.ns();
    EXPECT_EQ((*u.unit)->AVCCommand(u.unit, frame, 4, resp, &len), kIOReturnTimeout);
    EXPECT_EQ(msSince(t0), 40u);  // the time-out, waited out once
    // On a time-out, the length is set to 0 and the response bytes are left as they were.
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(resp[0], 1);
    // An endless run of INTERIM answers is cut off by the same single 40 ms time-out; the interims
    // do not restart it.
    fwsim_set_fault(id, FWSIM_INTERIM_FOREVER, 0);
    len = 4;
    t0 = clock.ns();
    EXPECT_EQ((*u.unit)->AVCCommand(u.unit, frame, 4, resp, &len), kIOReturnTimeout);
    EXPECT_EQ(msSince(t0), 40u);
    fwsim_set_fault(id, FWSIM_OK, 0);
    fwsim_set_response_delay_ms(id, 10);  // slow but in time
    IOReturn st;
    t0 = clock.ns();
    // A delay under the time-out costs exactly its own 10 ms.
    EXPECT_EQ(transport(u).size(), 4u);
    EXPECT_EQ(msSince(t0), 10u);
    fwsim_set_response_delay_ms(id, 100);  // too slow: no longer than the time-out
    t0 = clock.ns();
    u.send({0x01, 0x20, 0xD0, 0x7F}, 4, &st);
    EXPECT_EQ(st, kIOReturnTimeout);
    EXPECT_EQ(msSince(t0), 40u);
}

TEST_F(Deck, ShortAndGarbageAnswers) {
    OpenUnit u;
    ASSERT_TRUE(u.ok());
    // FWSIM_SHORT with 2 cuts the answer to its first two bytes, while the status stays success.
    fwsim_set_fault(id, FWSIM_SHORT, 2);
    IOReturn st;
    Bytes r = u.send({0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}, 8, &st);
    EXPECT_EQ(st, kIOReturnSuccess);
    EXPECT_EQ(r, (Bytes{0x0C, 0x20}));
    // Garbage keeps the length of the answer but not its content.
    fwsim_set_fault(id, FWSIM_GARBAGE, 0);
    r = u.send({0x01, 0x20, 0x51, 0x71, 0xFF, 0xFF, 0xFF, 0xFF}, 8, &st);
    EXPECT_EQ(st, kIOReturnSuccess);
    EXPECT_EQ(r.size(), 8u);
    EXPECT_NE(r, (Bytes{0x0C, 0x20, 0x51, 0x71, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(Deck, GoneMidCommand) {
    mach_port_t master;
    IOMasterPort(bootstrap_port, &master);
    // An IOKit notification port on the current run loop. Interest messages about the FireWire
    // device arrive only while that loop is pumped.
    IONotificationPortRef port = IONotificationPortCreate(master);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(port), kCFRunLoopDefaultMode);
    io_service_t dev = IOServiceGetMatchingService(master, IOServiceMatching("IOFireWireDevice"));
    std::vector<uint32_t> got;
    io_object_t note;
    ASSERT_EQ(
        IOServiceAddInterestNotification(
            port, dev, kIOGeneralInterest,
            [](void *r, io_service_t, natural_t t, void *) { static_cast<std::vector<uint32_t> *>(r)->push_back(t); },
            &got, &note),
        kIOReturnSuccess);
    {
        OpenUnit u;
        ASSERT_TRUE(u.ok());
        // The device disappears during the next command. That command, later ones and a reopen all
        // get kIOReturnNoDevice, and the bus is left with no unit.
        fwsim_set_fault(id, FWSIM_GONE_MID_COMMAND, 0);
        IOReturn st;
        u.send({0x00, 0x20, 0xC3, 0x75}, 4, &st);
        EXPECT_EQ(st, kIOReturnNoDevice);
        u.send({0x01, 0x20, 0xD0, 0x7F}, 4, &st);
        EXPECT_EQ(st, kIOReturnNoDevice);
        EXPECT_EQ((*u.unit)->open(u.unit), kIOReturnNoDevice);
        EXPECT_EQ(fwsim_unit_count(), 0);
    }
    // The OpenUnit is gone by now; pumping delivers the termination message to the callback.
    EXPECT_TRUE(pump_until([&] { return !got.empty(); }));
    EXPECT_EQ(got[0], kIOMessageServiceIsTerminated);
    // A new OpenUnit finds no unit to load a plug-in for.
    EXPECT_EQ(OpenUnit().plugin, nullptr);
    IOObjectRelease(dev);
    IONotificationPortDestroy(port);
}

TEST(DeckBus, ResetPublishesFreshUnitsInOrder) {
    // Publishes two fresh units. Their ids rise in publication order, and an index past the end
    // gives id 0.
    fwsim_reset(2);
    EXPECT_EQ(fwsim_unit_count(), 2);
    EXPECT_LT(fwsim_unit_id(0), fwsim_unit_id(1));
    EXPECT_EQ(fwsim_unit_id(2), 0);
    fwsim_reset(0);
}

}  // namespace
