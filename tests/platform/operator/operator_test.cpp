// Dialog answers, the log of what was shown, dumps and operator scripts.
#include <rb/backend.h>
#include <rb/files.h>
#include <rb/operator.h>
#include <rb/showurl.h>
#include <rb/ui.h>

#include "operator_fixture.h"
#include "test_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace rb;

namespace {

// A modal window that the tests drive through its control names. Its OK button asks a message box
// and then a folder dialog, and stores what they returned in `chosen` and `folder`.
struct Prefs : Window {
    Prefs() : Window("ControlPrefswindow", WindowKind::MovableModal, "Deck Control Settings", 275, 211) {
        auto &pm = add(ControlKind::PopupMenu, "portsmenu", {43, 132, 186, 20});
        pm.addRow("ttyS0");
        pm.addRow("ttyUSB0");
        add(ControlKind::RadioButton, "rs422button", {20, 62, 62, 20}).setCaption("RS-422");
        auto &ok = add(ControlKind::PushButton, "PushButton1", {194, 178, 69, 20});
        ok.setCaption("OK");
        ok.on("Action", [this] {
            MessageDialog d;
            // The message carries the popup's index, so selecting row 1 before clicking makes the
            // first logged message "Port 1".
            d.message = "Port " + std::to_string(control("portsmenu")->listIndex());
            d.actionCaption = "Start Capture";
            d.cancelCaption = "Cancel";
            // The message box is asked before the folder dialog, so queued answers must be in the
            // same order: a button answer first, then a folder answer.
            chosen = d.showModal();
            folder = selectFolderDialog("Select Images Folder");
        });
        auto &f = add(ControlKind::EditField, "framecount", {60, 46, 46, 22});
        // While disabled, op::type refuses the field; the script test enables it before typing.
        f.setEnabled(false);
    }
    std::string chosen;
    std::shared_ptr<FolderItem> folder;
};

using Operator = OperatorTest;

// With no answers queued, each dialog takes its default: a save dialog gives nullptr, marked
// cancelled, and a MessageDialog gives its action caption.
TEST_F(Operator, DialogsTakeDefaultsWithoutAnswers) {
    msgBox("You must enter a value for how many frames you want captured.");
    EXPECT_EQ(saveFileDialog("Save Image", "Enter a filename", "Save"), nullptr);
    MessageDialog d;
    d.message = "Please make sure the deck is cued";
    d.explanation = "Pause your tape deck now. ";
    d.actionCaption = "Start Capture";
    EXPECT_EQ(d.showModal(), "Start Capture");
    // The log holds a message box's text and a file dialog's title, in the order the dialogs were
    // asked.
    EXPECT_EQ(op::messages(), (std::vector<std::string>{"You must enter a value for how many frames you want captured.",
                                                        "Save Image", "Please make sure the deck is cued"}));
    EXPECT_EQ(op::shown()[2].request.explanation, "Pause your tape deck now. ");
    EXPECT_TRUE(op::shown()[1].answer.cancelled);
}

// Without a screen each dialog is told as one line once it is answered, so
// a person reading the program's output learns what it said and chose.
TEST_F(Operator, HeadlessDialogsAreEchoedOneLineEach) {
    HeadlessBackend *h = headlessBackend();
    // Asserted because the echo below is installed through this pointer.
    ASSERT_NE(h, nullptr);
    std::vector<std::string> lines;
    h->setEcho([&lines](const std::string &l) { lines.push_back(l); });
    msgBox("Please select a folder for the images to be saved in before continuing");
    op::answerFolder("/tmp/frames");
    selectFolderDialog("Select Images Folder");
    // The queue is empty by now, so this second folder dialog is cancelled.
    selectFolderDialog("Select Images Folder");  // nobody answers: cancelled
    op::answerFile("/tmp/still.tif");
    saveFileDialog("Save Image", "Enter a filename", "Save");
    MessageDialog d;
    d.message = "Please make sure the deck is cued.";
    d.explanation = "Pause your tape deck now. ";
    d.actionCaption = "Start Capture";
    d.cancelCaption = "Cancel";
    d.showModal();
    // A cancel answer makes showModal return the cancel caption, which the echoed line shows in
    // brackets.
    op::answerCancel();
    d.showModal();
    // With an empty explanation the echoed line holds only the message and the button.
    d.explanation.clear();
    d.showModal();
    h->setEcho(nullptr);
    // No echo is set, so nothing is printed, yet the box is still logged: 1 message box, 2 folder
    // dialogs, 1 file dialog, 3 MessageDialogs and this box make 8.
    msgBox("not told");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "message: Please select a folder for the images to be saved in before continuing",
                         "folder dialog (Select Images Folder): /tmp/frames",
                         "folder dialog (Select Images Folder): cancelled",
                         "file dialog (Save Image): /tmp/still.tif",
                         "message: Please make sure the deck is cued. Pause your tape deck now. [Start Capture]",
                         "message: Please make sure the deck is cued. Pause your tape deck now. [Cancel]",
                         "message: Please make sure the deck is cued. [Start Capture]",
                     }));
    EXPECT_EQ(op::shown().size(), 8u);  // the log is kept either way
}

TEST_F(Operator, AnswersAreTakenInOrderByTheDialogsTheyFit) {
    op::answerFolder("/tmp/frames");
    op::answerButton("Cancel");
    // Only the answer at the front of the queue is tried. A folder answer does not fit a message
    // box, so the box takes OK and both answers stay queued.
    msgBox("first");  // a folder answer does not fit a message box: OK, queue kept
    EXPECT_EQ(op::pendingAnswers(), 2u);
    EXPECT_EQ(op::shown().back().answer.button, "OK");
    // The folder answer now fits and is taken, which leaves the button answer at the front for the
    // MessageDialog.
    auto f = selectFolderDialog("Select Images Folder");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->absolutePath(), "/tmp/frames");
    MessageDialog d;
    d.message = "m";
    d.cancelCaption = "Cancel";
    EXPECT_EQ(d.showModal(), "Cancel");
    EXPECT_EQ(op::pendingAnswers(), 0u);

    op::answerCancel();
    // A cancel answer fits a save dialog, which then returns nullptr; the file answer after it
    // yields an item named by the path's last part.
    EXPECT_EQ(saveFileDialog("Save Image", "", "Save"), nullptr);
    op::answerFile("/tmp/one.tif");
    auto s = saveFileDialog("Save Image", "", "Save");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name(), "one.tif");
}

// What an on-screen backend asks before it shows a dialog: the answer at
// the front when it fits, else nothing (and a person answers).
TEST_F(Operator, ScriptedAnswerIsTakenOnlyWhenItFits) {
    // scriptedAnswer gives back an answer only when the front of the queue fits the request, and
    // removes only the answer it gives back.
    DialogRequest folder, box;
    folder.kind = DialogRequest::SelectFolder;
    folder.actionCaption = "Select Images Folder";
    box.kind = DialogRequest::Message;
    box.actionCaption = "OK";
    EXPECT_FALSE(op::scriptedAnswer(folder));
    op::answerFolder("/tmp/frames");
    op::answerOK();
    // The front answer is a folder answer, so the message request gets nothing and both answers
    // stay queued.
    EXPECT_FALSE(op::scriptedAnswer(box));  // the folder answer is first
    EXPECT_EQ(op::pendingAnswers(), 2u);
    auto a = op::scriptedAnswer(folder);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, "/tmp/frames");
    EXPECT_FALSE(a->cancelled);
    auto ok = op::scriptedAnswer(box);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->button, "OK");
    EXPECT_EQ(op::pendingAnswers(), 0u);
}

TEST_F(Operator, ModalWindowIsAnsweredThroughItsControls) {
    // findWindow later locates this same window by its name, "ControlPrefswindow".
    auto &p = implicitInstance<Prefs>();
    Window parent("CaptureWindow", WindowKind::Document, "Tavrin!", 500, 460);
    // Because the call returns at once, the window stays visible and frontmost, and the test can
    // drive its controls afterwards.
    p.showModalWithin(parent);  // headless: returns at once
    EXPECT_TRUE(p.visible());
    EXPECT_EQ(frontWindow(), &p);
    // Both answers go in before the click, because the click runs the OK handler right away and
    // its two dialogs take them in this order.
    op::answerButton("Cancel");
    op::answerFolder("/srv/x");
    ASSERT_TRUE(op::selectRow("ControlPrefswindow", "portsmenu", 1));
    // portsmenu has two rows, 0 and 1, so row 2 is refused.
    EXPECT_FALSE(op::selectRow("ControlPrefswindow", "portsmenu", 2));
    ASSERT_TRUE(op::click("ControlPrefswindow", "PushButton1"));
    EXPECT_EQ(p.chosen, "Cancel");
    ASSERT_NE(p.folder, nullptr);
    EXPECT_EQ(op::messages().front(), "Port 1");
    EXPECT_FALSE(op::type("ControlPrefswindow", "framecount", "3"));  // disabled
}

// Expected dump format: a header line with name, title, kind, position, size and visibility, then
// one indented line per control with name, kind, x,y, width x height and its own state. Position
// 5,40 comes from setLeft/setTop, and "hidden" because the window was never shown.
TEST_F(Operator, DumpListsTheWindowAndEveryControl) {
    auto &p = implicitInstance<Prefs>();
    p.setLeft(5);
    p.setTop(40);
    p.control("portsmenu")->setListIndex(0);
    std::string d = op::dump("ControlPrefswindow");
    EXPECT_EQ(d,
              "ControlPrefswindow \"Deck Control Settings\" MovableModal at 5,40 size 275x211 hidden\n"
              "  portsmenu PopupMenu 43,132 186x20 index=0 rows=\"ttyS0\",\"ttyUSB0\"\n"
              "  rs422button RadioButton 20,62 62x20 caption=\"RS-422\" value=0\n"
              "  PushButton1 PushButton 194,178 69x20 caption=\"OK\"\n"
              "  framecount EditField 60,46 46x22 text=\"\" disabled\n");
    // A name with no window gives text that says so, not an empty string.
    EXPECT_NE(op::dump("Nothing").find("no open window"), std::string::npos);
}

TEST_F(Operator, ScriptDrivesTheModel) {
    // The window is shown so the script's commands can find it.
    implicitInstance<Prefs>().show();
    std::string out;
    // The '#' line is skipped; "answer folder" keeps the space in its path. "key down 49" marks
    // key 49 as held, which asyncKeyDown reports, and the dump output goes into `out`.
    ASSERT_TRUE(
        op::runScript("# set up\n"
                      "select ControlPrefswindow portsmenu 1\n"
                      "answer button Start Capture\n"
                      "answer folder /tmp/with space\n"
                      "click ControlPrefswindow PushButton1\n"
                      "key down 49\n"
                      "wait 5\n"
                      "dump ControlPrefswindow\n",
                      out))
        << out;
    auto *p = static_cast<Prefs *>(findWindow("ControlPrefswindow"));
    EXPECT_EQ(p->chosen, "Start Capture");
    ASSERT_NE(p->folder, nullptr);
    EXPECT_EQ(p->folder->absolutePath(), "/tmp/with space");
    EXPECT_TRUE(asyncKeyDown(49));
    EXPECT_NE(out.find("portsmenu PopupMenu 43,132 186x20 index=1"), std::string::npos);

    out.clear();
    // The script stops at the first line that fails, so the dump after it never runs.
    EXPECT_FALSE(op::runScript("click ControlPrefswindow nothing\ndump ControlPrefswindow\n", out));
    EXPECT_EQ(out.find("portsmenu"), std::string::npos);  // stopped at the failing line
    // A word that is not a number, an unknown command and an unknown key direction each make the
    // script fail.
    EXPECT_FALSE(op::runScript("slider ControlPrefswindow x notanumber\n", out));
    EXPECT_FALSE(op::runScript("frobnicate\n", out));
    EXPECT_FALSE(op::runScript("key sideways 3\n", out));
}

// Every command takes its own number of words; a line with too few or too
// many, or a word that does not read, stops the script with the line in
// the error, as does an unknown command.
TEST_F(Operator, ScriptCommandsCheckTheirWords) {
    implicitInstance<Prefs>().show();
    // Each line has the wrong number of words or a word that cannot be read. For example, key
    // codes 128 and -1 are refused where 49 is accepted, and a negative wait is refused.
    for (const char *line : {"click",
                             "click ControlPrefswindow PushButton1 extra",
                             "type ControlPrefswindow",
                             "slider ControlPrefswindow x",
                             "exit ControlPrefswindow",
                             "select ControlPrefswindow portsmenu",
                             "menu",
                             "menu a b",
                             "close",
                             "key down",
                             "key down 128",
                             "key down -1",
                             "active",
                             "active yes",
                             "answer",
                             "answer button",
                             "answer file",
                             "answer maybe",
                             "wait",
                             "wait -5",
                             "wait 1 2",
                             "dump",
                             "quit 1 2",
                             "quit x"}) {
        std::string out;
        EXPECT_FALSE(op::runScript(line, out)) << line;
        // The error quotes the failing line exactly.
        EXPECT_EQ(op::lastError(), std::string("cannot read: ") + line) << line;
    }
    std::string out;
    EXPECT_FALSE(op::runScript("frobnicate now", out));
    // An unknown command gets its own error prefix, with the whole line after it.
    EXPECT_EQ(op::lastError(), "unknown command: frobnicate now");
    // A field's text may be empty or hold spaces; answers take the rest of the line.
    auto &p = static_cast<Prefs &>(*findWindow("ControlPrefswindow"));
    // The field is enabled because op::type refuses a disabled one.
    p.control("framecount")->setEnabled(true);
    ASSERT_TRUE(op::runScript("type ControlPrefswindow framecount\n", out)) << out;
    EXPECT_EQ(p.control("framecount")->text(), "");
    // Text after the field name is trimmed at both ends, so "  12 frames  " becomes "12 frames";
    // the indented comment and the blank line are skipped.
    ASSERT_TRUE(op::runScript("type ControlPrefswindow framecount  12 frames  \n   # a comment\n\n", out)) << out;
    EXPECT_EQ(p.control("framecount")->text(), "12 frames");
    // Answers take the rest of the line, so "ok extra" still queues one answer, for two in all.
    ASSERT_TRUE(op::runScript("answer button Start Capture\nanswer ok extra\n", out)) << out;
    EXPECT_EQ(op::pendingAnswers(), 2u);
    MessageDialog d;
    d.cancelCaption = "Cancel";
    // The front answer is a button answer, and it gives "Start Capture" even though the dialog
    // sets only a cancel caption.
    EXPECT_EQ(d.showModal(), "Start Capture");
}

TEST_F(Operator, ScriptQuitEndsTheApplication) {
    struct A : Application {
        bool closed = false;
        // Overriding Close lets the test see that the quit reached the application.
        void Close() override { closed = true; }
    } a;
    std::string out;
    // "quit 2" closes the application, sets exit code 2 and ends the script, so the menu line
    // never runs and runScript still succeeds.
    ASSERT_TRUE(op::runScript("quit 2\nmenu NeverReached\n", out)) << out;
    EXPECT_TRUE(a.closed);
    EXPECT_EQ(a.exitCode(), 2);
}

// A script run from the environment ends with the quit of its
// application: the windows it would drive are closed, and a command that
// found them gone would report a failure nobody made.
TEST_F(Operator, AScriptFromTheEnvironmentEndsWithAQuit) {
    struct Plain : Window {
        Plain() : Window("Plain", WindowKind::Document, "Plain", 100, 100) {}
    };
    TestClock clock;
    struct A : Application {
    } a;
    newWindow<Plain>()->show();
    std::string script = ::testing::TempDir() + "quit_ends_script";
    // The script waits 10 ms and then dumps Plain.
    std::ofstream(script) << "wait 10\ndump Plain\n";
    ::setenv("TAVRIN_SCRIPT", script.c_str(), 1);
    op::runScriptFromEnvironment();
    ::unsetenv("TAVRIN_SCRIPT");
    ::testing::internal::CaptureStderr();
    // After 5 ms the script is halfway through its wait; the quit comes next, before the dump is
    // due.
    op::runFor(5);
    a.quit(0);
    op::runFor(100);
    // Empty stderr shows the dump did not run after the quit and report a missing window.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(a.exitCode(), 0);
}

TEST_F(Operator, ShowURLIsOnlyRecordedHeadless) {
    // Headless, showURL only records the URL in op::opened and launches no program.
    showURL("http://example.invalid/vq/download");
    ASSERT_EQ(op::opened().size(), 1u);
    EXPECT_EQ(op::opened()[0], "http://example.invalid/vq/download");
    EXPECT_TRUE(backend().headless());
}

TEST_F(Operator, HeadlessEnvironmentRefusesAnOnScreenBackend) {
    struct Screenful : Backend {
        // A backend that claims a screen and answers every dialog with its default.
        bool headless() const override { return false; }
        DialogAnswer ask(const DialogRequest &r) override { return defaultAnswer(r); }
    };
    ::setenv("TAVRIN_HEADLESS", "1", 1);
    // While TAVRIN_HEADLESS is set, an on-screen backend is refused and the headless one stays.
    EXPECT_FALSE(setBackend(std::make_unique<Screenful>()));
    EXPECT_TRUE(backend().headless());
    ::unsetenv("TAVRIN_HEADLESS");
    EXPECT_TRUE(setBackend(std::make_unique<Screenful>()));
    EXPECT_FALSE(backend().headless());
    // Passing nullptr brings back the headless backend.
    setBackend(nullptr);
    EXPECT_TRUE(backend().headless());
}

}  // namespace
