// Saving frames: Grab Now, the save pass, and folders and files that fail.
#include "e2e_fixture.h"

#include "binding/entrypoints.h"
#include "capturewindow/framefiles.h"

#include <rb/files.h>
#include <rb/thread.h>
#include <rb/picture.h>

#include <tiffio.h>

#include "ends_with_parent.h"
#include "wait_until.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <memory>

TEST_F(Tavrin, GrabNowGrabsIntoMemoryAndSavesATiff) {
    start();
    fs::path file = gDir / "out" / "still";
    rb::op::answerFile(file.string());
    ASSERT_TRUE(rb::op::click("CaptureWindow", "BevelButton1"));
    rb::op::runFor(50);
    ASSERT_EQ(main().p.size(), 2u);
    const StillFrame *still = main().p(1);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->width(), 720);
    EXPECT_EQ(still->height(), 480);
    // Saved as a 24-bit picture with the grabbed pixels.
    rb::ObjRef pic = still->picture();
    EXPECT_EQ(rb::pictureDepth(pic.get()), 24);
    EXPECT_EQ(rb::pixel(pic.get(), 360, 240), still->pixel(360, 240));
    TIFF *tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFClose(tif);
    EXPECT_EQ(w, 720u);
    EXPECT_EQ(h, 480u);
    EXPECT_EQ(spp, 3);
    // The keys come back after the dialog while the application is in front.
    EXPECT_TRUE(app().shortcutsactive);
}

// Save Image over a file that is there asks first. Nobody's answer keeps
// the file, as Cancel does, and the dialog comes back at that name; Cancel
// and another name saves there; Replace replaces it.
TEST_F(Tavrin, GrabNowAsksBeforeReplacingAFile) {
    start();
    fs::path dir = gDir / "out" / "replace", file = dir / "kept.tif", other = dir / "other.tif";
    fs::create_directories(dir);
    std::ofstream(file) << "someone's";
    auto readFile = [](const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto isTiff = [](const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::string head(4, '\0');
        in.read(head.data(), 4);
        return head == std::string("MM\0*", 4) || head == std::string("II*\0", 4);
    };
    const std::string question = "A file named \"kept.tif\" already exists.  Do you want to replace it?";

    rb::op::answerFile(file.string());
    ASSERT_TRUE(rb::op::click("CaptureWindow", "BevelButton1"));
    auto shown = rb::op::shown();
    ASSERT_GE(shown.size(), 3u);
    const rb::DialogRequest &asked = shown[shown.size() - 2].request;
    EXPECT_EQ(asked.text, question);
    EXPECT_EQ(asked.explanation,
              "The file already exists in \"" + dir.string() + "\".  Replacing it will overwrite its contents.");
    EXPECT_EQ(shown[shown.size() - 2].answer.button, "Cancel");
    EXPECT_EQ(shown.back().request.kind, rb::DialogRequest::SaveFile);  // back to the dialog, at that name
    EXPECT_EQ(shown.back().request.folder, dir.string());
    EXPECT_EQ(shown.back().request.suggestedName, "kept.tif");
    EXPECT_EQ(readFile(file), "someone's");
    EXPECT_EQ(main().savepicture, nullptr);

    rb::op::answerFile(file.string());
    rb::op::answerCancel();
    rb::op::answerFile(other.string());
    rb::op::click("CaptureWindow", "BevelButton1");
    EXPECT_EQ(readFile(file), "someone's");
    EXPECT_TRUE(isTiff(other));

    rb::op::answerFile(file.string());
    rb::op::answerButton("Replace");
    rb::op::click("CaptureWindow", "BevelButton1");
    EXPECT_EQ(rb::op::shown().back().request.text, question);
    EXPECT_TRUE(isTiff(file));
}

TEST_F(Tavrin, GrabNowCancelledWritesNothingAndInactiveAppKeepsKeysOff) {
    start();
    rb::op::setActive(false);
    rb::op::answerCancel();
    rb::op::click("CaptureWindow", "BevelButton1");
    EXPECT_NE(main().p(1), nullptr);
    EXPECT_EQ(main().savepicture, nullptr);
    EXPECT_FALSE(app().shortcutsactive);
}

// Grab Now's dialog opens in the capture folder once one is chosen, else
// the home folder; Choose Folder's at the folder chosen last, which a
// cancel does not forget.
TEST_F(Tavrin, TheFileDialogsOpenInTheCaptureFolderAndTheOneChosenLast) {
    start();
    fs::path first = gDir / "first", second = gDir / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    auto opensIn = [](const char *window) {
        rb::op::answerCancel();
        rb::op::click(window, "BevelButton1");
        return rb::op::shown().back().request.folder;
    };
    EXPECT_EQ(opensIn("CaptureWindow"), "");
    EXPECT_EQ(opensIn("controlwindow"), "");
    for (const fs::path &chosen : {first, second}) {
        rb::op::answerFolder(chosen.string());
        rb::op::click("controlwindow", "BevelButton1");
        EXPECT_EQ(opensIn("CaptureWindow"), chosen.string());
    }
    EXPECT_EQ(opensIn("controlwindow"), second.string());  // cancelled: no capture folder now
    EXPECT_EQ(opensIn("CaptureWindow"), "");
    EXPECT_EQ(opensIn("controlwindow"), second.string());
    // A folder that is gone: the home folder.
    rb::op::answerFolder(first.string());
    rb::op::click("controlwindow", "BevelButton1");
    fs::remove(first);
    EXPECT_EQ(opensIn("CaptureWindow"), "");
    EXPECT_EQ(opensIn("controlwindow"), "");
}

TEST_F(Tavrin, GrabNowSaysWhenTheFrameCouldNotBeSaved) {
    start();
    fs::path file = gDir / "out" / "no-such-folder" / "still";
    rb::op::answerFile(file.string());
    ASSERT_TRUE(rb::op::click("CaptureWindow", "BevelButton1"));
    ASSERT_FALSE(rb::op::messages().empty());
    EXPECT_EQ(rb::op::messages().back(), "The frame could not be saved as \"" + file.string() +
                                             "\" (No such file or directory): choose another folder or name.");
    EXPECT_FALSE(fs::exists(file));
}

// A folder that goes away during the run: the frames stay in memory, and
// Choose Folder plus Start Capture saves them all into another one, with
// no deck command and no new capture.
TEST_F(Tavrin, AFolderRemovedMidRunKeepsTheFramesForASecondFolder) {
    FakeDeck deck;
    start(1, deck.index);
    fs::path out = gDir / "out" / "gone";
    fs::create_directories(out);
    rb::op::type("controlwindow", "framecount", "1");
    rb::op::type("controlwindow", "nameprefix", "k");
    startCapture(out.string());
    fs::remove_all(out);  // the folder goes away during the run
    runUntil([&] { return palette().capturebutton->caption() == "Start Capture"; }, 6s);
    EXPECT_EQ(palette().capturebutton->caption(), "Start Capture");
    EXPECT_EQ(palette().mymessage->text(), "2 frames could not be saved: choose another folder");
    ASSERT_EQ(main().p.unsavedCount(), 2);
    deck.commands();

    // Start Capture with the folder still gone: refused, the frames kept.
    size_t shown = rb::op::messages().size();
    rb::op::click("controlwindow", "capturebutton");
    ASSERT_EQ(rb::op::messages().size(), shown + 1);
    EXPECT_EQ(rb::op::messages().back(), "Please select a folder for the images to be saved in before continuing");
    EXPECT_EQ(main().p.unsavedCount(), 2);

    // A Grab Now meanwhile does not touch them.
    rb::op::answerCancel();
    rb::op::click("CaptureWindow", "BevelButton1");
    EXPECT_EQ(main().p.unsavedCount(), 2);

    fs::path second = gDir / "out" / "second";
    fs::create_directories(second);
    rb::op::answerFolder(second.string());
    rb::op::click("controlwindow", "BevelButton1");
    shown = rb::op::messages().size();
    rb::op::click("controlwindow", "capturebutton");
    runUntil([&] { return palette().mymessage->text() == "Done"; }, 6s);
    EXPECT_EQ(palette().mymessage->text(), "Done");
    EXPECT_EQ(rb::op::messages().size(), shown);  // no cue dialog: nothing to cue
    for (const char *name : {"k000.tif", "k001.tif"}) {
        TIFF *tif = TIFFOpen((second / name).c_str(), "r");
        EXPECT_NE(tif, nullptr) << name;
        if (tif) TIFFClose(tif);
    }
    EXPECT_EQ(filesIn(second), 2u);
    EXPECT_EQ(main().p.unsavedCount(), 0);
    EXPECT_TRUE(deck.commands().empty());
    // The next Start Capture captures again.
    EXPECT_EQ(palette().capturebutton->caption(), "Start Capture");
}

// A '/' in the prefix is mapped to ':' as the folder item maps it: the frame
// is kept, inside the chosen folder.
TEST_F(Tavrin, APrefixWithASlashStaysInTheChosenFolder) {
    start();
    fs::path out = gDir / "out" / "prefix";
    fs::create_directories(out);
    rb::op::type("controlwindow", "framecount", "0");
    rb::op::type("controlwindow", "nameprefix", "../escape");
    startCapture(out.string());
    runUntil([&] { return palette().capturebutton->caption() == "Start Capture"; }, 2s);
    EXPECT_FALSE(fs::exists(gDir / "out" / "escape000.tif"));
    EXPECT_TRUE(fs::exists(out / "..:escape000.tif"));
    EXPECT_EQ(palette().mymessage->text(), "Done");
    rb::op::type("controlwindow", "nameprefix", "a/b");
    startCapture(out.string());
    runUntil([&] { return palette().capturebutton->caption() == "Start Capture"; }, 2s);
    EXPECT_TRUE(fs::exists(out / "a:b000.tif"));
    EXPECT_FALSE(fs::exists(out / "a"));
}

// The numbered files in a folder, sorted, each checked whole (a 720x480
// frame's TIFF); the hidden temporary files counted in `temporaries`.
std::vector<std::string> wholeFramesIn(const fs::path &out, size_t &temporaries) {
    std::vector<std::string> numbered;
    temporaries = 0;
    for (auto &e : fs::directory_iterator(out)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' && ++temporaries) continue;
        EXPECT_EQ(fs::file_size(e.path()), 720u * 480 * 3 + 1164) << name << " is whole";
        numbered.push_back(name);
    }
    std::sort(numbered.begin(), numbered.end());
    return numbered;
}

// The save pass puts each group of frames (two of this size) on the disk
// under their names before it begins the next, and lets them go then, the
// pass going on. A file
// that cannot be put in place is a frame kept in memory; the others are
// saved and let go.
TEST_F(Tavrin, TheSavePassPutsTheFramesOnTheDiskGroupByGroupAndKeepsWhatFails) {
    start();
    fs::path out = gDir / "out" / "each";
    fs::create_directories(out);
    constexpr int kFrames = 41;  // enough files that the test sees the pass before its end, however busy the machine
    const int done = captureUntilMidSave(out, "clip", kFrames);
    ASSERT_LT(done, kFrames - 4) << "the pass was seen only at its end";
    size_t temporaries = 0;
    size_t numbered =
        wholeFramesIn(out, temporaries).size();  // the writer may have put a group more in place meanwhile
    const size_t group = FrameStore::kSaveGroupFrames;
    EXPECT_LE(temporaries, group);
    EXPECT_TRUE(numbered >= size_t(done) && numbered <= done + group) << numbered << " files, " << done << " done";
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(main().p(i) == nullptr, i < done) << i;
    std::weak_ptr<StillFrame> next = main().p.frames()[size_t(done + 1)];
    runUntil([&] { return palette().ProgressBar1->value() > done + 1; }, 20s);
    EXPECT_TRUE(next.expired()) << "its memory went back as its file landed";

    // Before the end of the pass a full folder takes the name of the last frame.
    fs::create_directories(out / "clip040.tif" / "someone's");
    waitForIdle(palette(), 20);
    EXPECT_EQ(palette().mymessage->text(), "1 frame could not be saved: choose another folder");
    EXPECT_EQ(filesIn(out), size_t(kFrames)) << "40 files and the folder, no temporary file";
    EXPECT_EQ(main().p.unsavedCount(), 1);
    EXPECT_EQ(main().p.lastUnsavedIndex(), 40) << "the frame not on the disk, and only it, is still in memory";
}

// A kill at any moment of the pass (the program in a child, killed once a
// file of the pass is seen, and once 20 are): every frame file there is
// whole, they are the run's first frames in order, and only the group being
// written is lost (its temporary files are cleared by the next pass).
TEST_F(Tavrin, AKillMidPassLosesOnlyTheGroupBeingWritten) {
    if (const char *dir = std::getenv("TAVRIN_TEST_KILLED_IN")) {
        start();
        captureUntilMidSave(dir, "k", 60);
        return waitForIdle(palette(), 60);
    }
    for (size_t seen : {1, 20}) {
        fs::path out = gDir / "out" / ("killed" + std::to_string(seen));
        fs::create_directories(out);
        setenv("TAVRIN_TEST_KILLED_IN", out.c_str(), 1);
        pid_t parent = getpid(), pid = fork();
        if (pid == 0 && (endWithParent(parent), true))
            _exit(execl("/proc/self/exe", "e2e", "--gtest_filter=*.AKillMidPass*", nullptr));
        unsetenv("TAVRIN_TEST_KILLED_IN");
        waitUntil([&] { return filesIn(out) >= seen; }, 60s);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        size_t temporaries = 0;
        std::vector<std::string> left = wholeFramesIn(out, temporaries);
        EXPECT_LE(temporaries, FrameStore::kSaveGroupFrames) << seen;
        EXPECT_LT(left.size(), 60u) << "killed before the end";
        for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], frameFileName("k", int(i)));
    }
}

// A file-size limit: the write fails and is reported like any failed save,
// the program lives on, and no partial or temporary file is left behind.
TEST_F(Tavrin, AFileSizeLimitLeavesNoPartialFile) {
    start();
    fs::path out = gDir / "out" / "fsize";
    fs::create_directories(out);
    // What a save killed mid-write once left, and a hidden file of someone else's.
    std::ofstream(out / ".clip000.tif.tmp-Ab12Cd") << "partial";
    std::ofstream(out / ".keep") << "";
    rb::op::type("controlwindow", "framecount", "1");
    rb::op::type("controlwindow", "nameprefix", "clip");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;  // a frame's TIFF is about 1 MB
    setrlimit(RLIMIT_FSIZE, &small);
    startCapture(out.string());
    waitForIdle(palette(), 10);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(palette().mymessage->text(), "2 frames could not be saved: choose another folder");
    std::vector<std::string> left;
    for (auto &e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{".keep"});
}

// A saved frame file is the exporter's bytes, whole and nothing else, from
// the save pass and from Grab Now alike, and the save leaves no temporary
// file beside it.
TEST_F(Tavrin, SavedFrameIsExactlyTheExportersBytes) {
    start();
    fs::path out = gDir / "out" / "exact";
    fs::create_directories(out);
    main().GrabStill(0);
    main().GrabStill(1);
    ASSERT_NE(main().p(1), nullptr);
    palette().savefolder = rb::FolderItem::make(out.string());
    rb::op::type("controlwindow", "nameprefix", "x");
    main().savefiles(0);
    main().savefiles(1);
    for (int i : {0, 1}) {
        rb::String expected = exportTIFF(main().p(i)->picture().get());
        ASSERT_TRUE(expected);
        std::ifstream in(out / frameFileName("x", i), std::ios::binary);
        std::string saved{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(saved.size(), 720u * 480 * 3 + 1164);
        EXPECT_TRUE(saved == bytesOf(expected)) << i;
    }
    main().savepicture = rb::FolderItem::make((out / "single").string());
    main().savesinglefile(1);
    std::ifstream in(out / "single", std::ios::binary);
    std::string single{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(single == bytesOf(exportTIFF(main().p(1)->picture().get())));
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 3u);
}
