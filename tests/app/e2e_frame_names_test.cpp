// What the operator changes while a capture runs and saves: the name prefix
// (checked again before the save uses it), the folder (a capture's frames
// all go to one), and names a folder's file system does not take (a FAT
// card, the user's data at a quit).
#include "e2e_fixture.h"

#include "fat_folder.h"

#include "capturewindow/framefiles.h"

#include <rb/files.h>
#include <rb/thread.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

// What the file system says to a file of that name made in `folder` (the
// save makes its temporary file so); empty when it takes it.
std::string whyNotMade(const std::string &folder, const std::string &name) {
    const std::string path = folder + "/." + name + ".tmp-000000";
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return {};
}

// The frames the capture's folder could not take are saved in the user's
// data at a quit: the one folder made there.
fs::path theUsersDataFolder(const fs::path &data) {
    std::vector<fs::path> made;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(data / "tavrin", ec)) made.push_back(e.path());
    return made.size() == 1 ? made[0] : fs::path();
}

}  // namespace

class NamesAndFolders : public Tavrin {
protected:
    // A capture of Until 3 with the prefix `first` into `out`, whose prefix
    // becomes `then` after the first grab; it runs to its end.
    void captureRenamedMidway(const fs::path &out, const std::string &first, const std::string &then) {
        setTicks(0);
        rb::op::type("controlwindow", "framecount", "3");
        rb::op::type("controlwindow", "nameprefix", first);
        startCapture(out.string());
        ASSERT_EQ(palette().capturebutton->caption(), "Stop Capture");
        runUntilStill([] { return nextGrabDue() >= 0; }, 5s);  // the run's first tick is the clock's now
        for (int64_t t = 60; t <= 240; t += 60) {
            setTicks(t);
            runUntilStill([&] { return palette().counter >= t / 60; }, 5s);
            if (t == 60) rb::op::type("controlwindow", "nameprefix", then);
        }
        ASSERT_EQ(palette().counter, 4);
        waitForIdle(palette(), 20);
    }
};

// A prefix made too long during the capture is checked before the save
// uses it: nothing is written, the frames stay in memory and the palette
// says that the prefix is at fault (not the folder). Start Capture says so
// as it does before a capture; a shorter prefix then saves them all.
TEST_F(NamesAndFolders, APrefixTooLongTypedMidCaptureIsSaidAndCostsNoFrame) {
    start();
    fs::path out = gDir / "out" / "long";
    fs::create_directories(out);
    captureRenamedMidway(out, "p", std::string(260, 'x'));
    EXPECT_EQ(palette().mymessage->text(), "4 frames could not be saved: the prefix is too long");
    EXPECT_EQ(main().p.unsavedCount(), 4);
    EXPECT_TRUE(fs::is_empty(out)) << "no frame file and no temporary file";

    size_t shown = rb::op::messages().size();
    rb::op::click("controlwindow", "capturebutton");
    ASSERT_EQ(rb::op::messages().size(), shown + 1);
    EXPECT_EQ(rb::op::messages().back().rfind("The name prefix is too long: this folder takes prefixes of up to ", 0),
              0u)
        << rb::op::messages().back();
    EXPECT_EQ(main().p.unsavedCount(), 4);

    rb::op::type("controlwindow", "nameprefix", "p");
    rb::op::click("controlwindow", "capturebutton");
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "Done");
    for (int i = 0; i <= 3; ++i) EXPECT_TRUE(fs::is_regular_file(out / frameFileName("p", i))) << i;
    EXPECT_EQ(filesIn(out), 4u);
    EXPECT_EQ(main().p.unsavedCount(), 0);
}

// The quit's save into the user's data never fails for a name: a prefix too
// long there is cut, at a whole character, to what the folder takes.
TEST_F(NamesAndFolders, AQuitSavesFramesWithAPrefixTooLongUnderNamesThatFit) {
    start();
    fs::path out = gDir / "out" / "long-quit";
    fs::create_directories(out);
    std::string prefix = "x";
    for (int i = 0; i < 130; ++i) prefix += "\xc3\xa9";  // é: 261 bytes
    captureRenamedMidway(out, "p", prefix);
    ASSERT_EQ(main().p.unsavedCount(), 4);
    ASSERT_TRUE(rb::op::chooseMenu("FileQuit"));
    runUntil([&] { return rb::app()->quitting(); }, 5s);
    ASSERT_TRUE(rb::app()->quitting());
    EXPECT_EQ(rb::app()->exitCode(), 0);
    fs::path data = theUsersDataFolder(gDir / "data");
    ASSERT_FALSE(data.empty());
    // 255 bytes less "003.tif" and the temporary name's 12 give 236, which
    // falls inside an é: 235.
    const std::string cut = prefix.substr(0, 255 - rb::BinaryStream::temporaryNameExtra() - 7 - 1);
    for (int i = 0; i <= 3; ++i) EXPECT_TRUE(fs::is_regular_file(data / frameFileName(cut, i))) << i;
    EXPECT_EQ(filesIn(data), 4u);
    EXPECT_TRUE(fs::is_empty(out));
}

// Choose Folder while the frames are being saved: the pass goes on into the
// folder it began with, so all of the capture's frames land there, and the
// palette says where they are, since it now shows the other folder.
TEST_F(NamesAndFolders, AFolderChosenWhileSavingTakesNoneOfTheCapturesFrames) {
    start();
    fs::path first = gDir / "out" / "first", second = gDir / "out" / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    constexpr int kFrames = 41;  // enough files that the test sees the pass before its end, however busy the machine
    const int written = captureUntilMidSave(first, "b", kFrames);
    ASSERT_GE(written, 2);
    ASSERT_LT(written, kFrames) << "the pass was seen only after its last file";
    chooseFolder(second.string());
    EXPECT_EQ(palette().saveto->text(), second.string());
    waitForIdle(palette(), 20);

    for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(fs::is_regular_file(first / frameFileName("b", i))) << i;
    EXPECT_EQ(filesIn(first), size_t(kFrames));
    EXPECT_TRUE(fs::is_empty(second));
    EXPECT_EQ(palette().mymessage->text(), "Done: saved in \"first\"");
    EXPECT_EQ(palette().saveto->text(), second.string());

    // The next capture goes to the folder chosen.
    rb::op::type("controlwindow", "framecount", "0");
    rb::op::answerOK();
    rb::op::click("controlwindow", "capturebutton");
    setTicks(kFrames * 60 + 120);
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "Done");
    EXPECT_TRUE(fs::is_regular_file(second / "b000.tif"));
}

// A folder chosen (or the choice cancelled) once the save pass has begun:
// the run's frames all go to the folder the pass took. Where that is no
// longer the palette's folder, the palette's line names it, and so does
// the line on standard error of a quit that waited for the run, by its
// path. The same folder chosen again is the palette's folder still:
// nothing is named.
struct ChosenWhileSaving {
    const char *name;
    const char *choice;   // "other", "same" or "cancel"
    bool quit;            // Quit asked for during the run, else Stop Capture
    const char *palette;  // the palette's line at the end
    const char *said;     // standard error's line ({first}: the first folder); nullptr: none
};

void PrintTo(const ChosenWhileSaving &c, std::ostream *os) { *os << c.name; }

class FolderChosenWhileSaving : public Tavrin, public ::testing::WithParamInterface<ChosenWhileSaving> {
protected:
    // One turn of the capture thread at a time, the clock a millisecond on
    // each, until `done` holds: the main thread keeps the baton between.
    bool stepUntil(const std::function<bool()> &done) {
        auto end = std::chrono::steady_clock::now() + 30s;
        while (!done() && std::chrono::steady_clock::now() < end) {
            clock.advance(1);
            rb::yield();
        }
        return done();
    }
};

TEST_P(FolderChosenWhileSaving, TheFramesGoWhereThePassBeganAndThatFolderIsNamed) {
    const ChosenWhileSaving &c = GetParam();
    start();
    fs::path first = gDir / "out" / "first", other = gDir / "out" / "other";
    fs::create_directories(other);
    captureTwoOfTen(first);
    ::testing::internal::CaptureStderr();
    if (c.quit) ASSERT_TRUE(rb::op::chooseMenu("FileQuit"));
    else rb::op::click("controlwindow", "capturebutton");  // Stop Capture
    // The first frame's file is written: the pass has its folder.
    ASSERT_TRUE(stepUntil([&] {
        return palette().mymessage->text() == "Saving frames to disk..." && palette().ProgressBar1->value() >= 1;
    }));
    if (std::string(c.choice) == "cancel") rb::op::answerCancel();
    else rb::op::answerFolder((std::string(c.choice) == "same" ? first : other).string());
    rb::op::click("controlwindow", "BevelButton1");
    // The run's end, still turn by turn: no loop pass runs the quit it
    // leaves posted, and the palette is there to be read.
    ASSERT_TRUE(stepUntil([] { return !captureRunning(); }));
    std::string paletteSaid = palette().mymessage->text();
    if (c.quit) {
        ASSERT_TRUE(runUntil([] { return rb::app()->quitting(); }, 10s));
    }
    std::string said = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(fs::exists(first / "q000.tif") && fs::exists(first / "q001.tif"));
    EXPECT_EQ(filesIn(first), 2u);
    EXPECT_EQ(filesIn(other), 0u);
    EXPECT_EQ(paletteSaid, c.palette);
    if (!c.said) {
        EXPECT_EQ(said.find("frames saved"), std::string::npos) << said;
        return;
    }
    std::string line = c.said;
    if (size_t at = line.find("{first}"); at != std::string::npos) line.replace(at, 7, first.string());
    EXPECT_NE(said.find("tavrin: " + line + "\n"), std::string::npos) << said;
}

const ChosenWhileSaving kChosenWhileSaving[] = {
    {"Cancelled", "cancel", false, "Done: saved in \"first\"", nullptr},
    {"TheSameAgain", "same", false, "Done", nullptr},
    {"AnotherThenQuit", "other", true, "2 frames saved", "2 frames saved in {first}, quitting"},
    {"CancelledThenQuit", "cancel", true, "2 frames saved", "2 frames saved in {first}, quitting"},
    {"TheSameAgainThenQuit", "same", true, "2 frames saved", "2 frames saved in {first}, quitting"},
};

INSTANTIATE_TEST_SUITE_P(Choices, FolderChosenWhileSaving, ::testing::ValuesIn(kChosenWhileSaving),
                         [](const ::testing::TestParamInfo<ChosenWhileSaving> &p) { return p.param.name; });

// On a FAT file system a prefix with a character FAT does not take is
// refused as the name's fault, where a plain prefix works in the same
// folder; a '/' in the prefix (it becomes ':') too, and the refusal shows
// the name as it would be, with the file system's reason.
TEST_F(NamesAndFolders, OnFatAPrefixItsNamesCannotHaveIsRefusedForTheName) {
    FatFolder fat(gDir / "fat");
    if (!fat.mounted()) GTEST_SKIP() << fat.reason();
    FakeDeck deck;
    start(1, deck.index);
    deck.commands();
    const std::string folder = (gDir / "fat").string();
    rb::op::type("controlwindow", "framecount", "3");
    chooseFolder(folder);
    for (auto [prefix, name] :
         {std::pair<std::string, std::string>{"a:b", "a:b003.tif"}, {"tape 1/side A", "tape 1:side A003.tif"}}) {
        rb::op::type("controlwindow", "nameprefix", prefix);
        size_t shown = rb::op::messages().size();
        rb::op::click("controlwindow", "capturebutton");
        ASSERT_EQ(rb::op::messages().size(), shown + 1) << "the refusal, no cue dialog";
        const std::string said = rb::op::messages().back();
        const std::string opening = "The name prefix \"" + prefix + "\" cannot be used in the folder \"" + folder +
                                    "\": its file system does not take the file name \"" + name + "\" (";
        const std::string reason = whyNotMade(folder, name);
        ASSERT_FALSE(reason.empty()) << name << " is taken on this FAT";
        EXPECT_EQ(said, opening + reason + ").  Please choose another prefix.");
        EXPECT_FALSE(captureRunning());
    }
    rb::op::runFor(200);
    EXPECT_TRUE(deck.commands().empty()) << "the deck did not move";
    EXPECT_TRUE(fs::is_empty(gDir / "fat"));

    rb::op::type("controlwindow", "nameprefix", "v");
    rb::op::answerOK();
    rb::op::click("controlwindow", "capturebutton");
    EXPECT_EQ(palette().capturebutton->caption(), "Stop Capture");
    rb::op::click("controlwindow", "capturebutton");
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "Done");
}

// The same prefix typed on FAT during the capture: the palette says the
// folder refuses the prefix, and the frames are kept. A quit then saves
// them in the user's data, which is on FAT too, under names it takes:
// without the prefix.
TEST_F(NamesAndFolders, OnFatAPrefixTypedMidCaptureIsSaidAndTheQuitSavesUnderNamesFatTakes) {
    FatFolder fat(gDir / "fat");
    if (!fat.mounted()) GTEST_SKIP() << fat.reason();
    start();
    fs::path out = gDir / "fat" / "frames";
    fs::create_directories(out);
    captureRenamedMidway(out, "v", "a:b");
    EXPECT_EQ(palette().mymessage->text(), "4 frames could not be saved: the prefix is refused");
    EXPECT_EQ(main().p.unsavedCount(), 4);
    EXPECT_TRUE(fs::is_empty(out));

    setenv("XDG_DATA_HOME", (gDir / "fat" / "data").c_str(), 1);
    ASSERT_TRUE(rb::op::chooseMenu("FileQuit"));
    runUntil([&] { return rb::app()->quitting(); }, 5s);
    ASSERT_TRUE(rb::app()->quitting());
    EXPECT_EQ(rb::app()->exitCode(), 0);
    fs::path data = theUsersDataFolder(gDir / "fat" / "data");
    ASSERT_FALSE(data.empty());
    for (int i = 0; i <= 3; ++i) EXPECT_TRUE(fs::is_regular_file(data / frameFileName("", i))) << i;
    EXPECT_EQ(filesIn(data), 4u);
    setenv("XDG_DATA_HOME", (gDir / "data").c_str(), 1);
}
