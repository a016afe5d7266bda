#include "capturethread/capturethread.h"

#include "application/app.h"
#include "capturewindow/capturewindow.h"
#include "controlwindow/controlwindow.h"

#include <rb/backend.h>
#include <rb/loop.h>
#include <rb/runtime.h>
#include <rb/thread.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {

namespace {

// The capture that runs, from its start until its palette reset. Only that
// capture ends it: its thread, still showing its message after that, cannot
// end the next capture's run.
const CaptureThread *gRunning = nullptr;
int64_t gNextGrab = -1;

controlwindow &palette() { return rb::implicitInstance<controlwindow>(); }

void endRun(const CaptureThread *capture) {
    if (gRunning != capture) return;
    gRunning = nullptr;
    gNextGrab = -1;
}

}  // namespace

bool captureRunning() { return gRunning != nullptr; }
int64_t nextGrabDue() { return gNextGrab; }

void startCaptureThread(bool keptOnly) {
    auto state = std::make_shared<CaptureThread>();
    state->keptOnly = keptOnly;
    gRunning = state.get();
    rb::ObjRef t = rb::newThread([state](REALobject) {
        try {
            state->Run();
        } catch (...) {
            endRun(state.get());
            throw;
        }
    });
    rb::startThread(t.get());
}

void CaptureThread::Run() {
    CaptureWindow &main = captureWindow();
    controlwindow &pal = palette();

    if (keptOnly) {
        framescaptured = main.p.takeUnsaved();
        saveframestodisk();
        resetcontrolwindow();
        return;
    }

    main.stopaction();
    main.playaction();

    // Frames of an earlier run are never saved under this run's names.
    main.p.resize(-1);
    main.p.captureBegins();
    pal.counter = 0;
    pal.ProgressBar1->setMaximum(pal.enteredCount);
    pal.ProgressBar1->setValue(pal.counter);
    pal.mymessage->setText("Capturing frames...");
    currentticks = rb::Ticks();
    myinterval = int64_t(numericValue(pal.interval->text())) * 2;

    gNextGrab = currentticks + myinterval;
    for (;;) {
        // The count as the palette last had it entered, read afresh.
        if (pal.enteredCount < pal.counter) break;
        if (!app().allowcapture) break;
        if (currentticks + myinterval <= rb::Ticks()) {
            currentticks = rb::Ticks();
            CaptureWindow::Grab grab = main.GrabStill(pal.counter, false);
            // The video has gone (a clip ended, a device failed): the
            // capture ends as Stop Capture ends it, and says so once done.
            if (grab.result == CaptureWindow::Grab::NoVideo) {
                videoEnded = true;
                break;
            }
            // A frame that could not be grabbed (the memory left does not
            // hold it and its save, or the grabber gave none) is not
            // counted: stop here, save what was grabbed and say how many
            // are missing, and why; the grabber's reason goes to the main
            // window's status line, as its reasons for no video do.
            if (grab.result != CaptureWindow::Grab::Grabbed) {
                missing = std::max<int64_t>(0, int64_t(pal.enteredCount) + 1 - pal.counter);
                missingWhy = grab.result == CaptureWindow::Grab::NoMemory ? kOutOfMemory : kGrabFailed;
                if (!grab.why.empty()) {
                    main.videoNote = grab.why;
                    showStatus(*main.message, grab.why);
                }
                break;
            }
            pal.counter += 1;
            pal.ProgressBar1->setValue(pal.counter);
            gNextGrab = currentticks + myinterval;
        }
        rb::sleep(1);
        rb::yield();
    }

    gNextGrab = -1;
    main.p.captureEnds();
    if (app().devicepresent) main.stopaction();
    framescaptured = pal.counter - 1;
    saveframestodisk();
    resetcontrolwindow();
}

void CaptureThread::saveframestodisk() {
    controlwindow &pal = palette();
    pal.capturebutton->setEnabled(false);
    pal.ProgressBar1->setMaximum(framescaptured);
    pal.ProgressBar1->setValue(0);
    pal.mymessage->setText("Saving frames to disk...");
    rb::yield();  // the palette says so before the first file takes its time
    FrameStore::SaveCount done = captureWindow().p.savePass(framescaptured, [&pal](int32_t index) {
        pal.ProgressBar1->setValue(index);
        rb::yield();
    });
    saved = done.saved;
    notsaved = done.notsaved;
    savedIn = done.folder;
    if (done.names == FrameNames::TooLong) notsavedNote = kPrefixTooLong;
    if (done.names == FrameNames::Refused) notsavedNote = kPrefixRefused;
}

namespace {

std::string frames(int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

}  // namespace

std::string outcomeText(int64_t missing, int32_t notsaved, const std::string &why, const std::string &note) {
    if (missing <= 0 && notsaved <= 0) return "Done";
    if (notsaved <= 0) return frames(missing) + " missing (" + why + ")";
    if (missing <= 0) return frames(notsaved) + " could not be saved: " + note;
    // Both, said shorter to fit the palette's line.
    return std::to_string(missing) + " missing (" + why + "), " + std::to_string(notsaved) + " not saved: " + note;
}

std::string videoEndedText(int32_t saved, int32_t notsaved, const std::string &note, const std::string &folder) {
    if (notsaved <= 0) return savedText(saved, 0, {}, folder) + ": the video ended";
    return "The video ended; " + frames(notsaved) + " could not be saved: " + note;
}

std::string savedInText(const std::string &outcome, const std::string &folder) {
    // Counted in characters: a UTF-8 continuation byte (10xxxxxx) starts none.
    constexpr size_t kHead = 5, kTail = 6;
    std::string name = rb::FolderItem(folder).name();
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() > kHead + 1 + kTail)
        name = name.substr(0, starts[kHead]) + "\u2026" + name.substr(starts[starts.size() - kTail]);
    return (outcome == "Done" ? "Done: saved" : outcome + "; saved") + " in \"" + name + "\"";
}

std::string savedText(int32_t saved, int64_t missing, const std::string &why, const std::string &folder) {
    return frames(saved) + " saved" + (folder.empty() ? "" : " in " + folder) +
           (missing > 0 ? ", " + frames(missing) + " missing (" + why + ")" : "");
}

void sayQuitting(const std::string &saved) { std::fprintf(stderr, "tavrin: %s, quitting\n", saved.c_str()); }

bool CaptureThread::savedElsewhere() const {
    const controlwindow &pal = palette();
    return saved > 0 && (!pal.savefolder || pal.savefolder->absolutePath() != savedIn);
}

// The run ends here, and the palette is ready for the next one, before the
// video's end is told: nothing this thread does after that touches the next
// run. A quit asked for during the run goes on once the frames are saved:
// what the capture's folder could not take, the application's quit saves
// into the user's data.
void CaptureThread::resetcontrolwindow() {
    controlwindow &pal = palette();
    pal.ProgressBar1->setValue(0);
    pal.ProgressBar1->setMaximum(100);
    bool quitNow = app().quitAfterCapture;
    app().quitAfterCapture = false;
    // How many frames were saved, in one wording: the palette says it when
    // the video ended or the run ends the application, and standard error
    // with the folder named, at a quit.
    auto savedWords = [&](const std::string &folder) {
        return videoEnded ? videoEndedText(saved, notsaved, notsavedNote, folder)
                          : savedText(saved, missing, missingWhy, folder);
    };
    std::string outcome = outcomeText(missing, notsaved, missingWhy, notsavedNote);
    // A folder chosen while the frames were saved took none of them: the
    // line says which folder did.
    if (notsaved == 0 && savedElsewhere()) outcome = savedInText(outcome, savedIn);
    pal.mymessage->setText(videoEnded || (quitNow && notsaved == 0) ? savedWords({}) : outcome);
    // Headless nobody reads the palette: frames missing are said on
    // standard error too (a quit says it in its own line below).
    if (missing > 0 && !quitNow && rb::backend().headless())
        std::fprintf(stderr, "tavrin: %s\n", pal.mymessage->text().c_str());
    pal.capturebutton->setEnabled(true);
    pal.capturebutton->setCaption("Start Capture");
    // Enable Video is offered at once.
    if (videoEnded && !quitNow && app().devicepresent) captureWindow().videoLost();
    endRun(this);
    if (quitNow) {
        // The window goes with the quit, its folder line with it: a terminal
        // that sent the signal is told how many frames were saved and where,
        // on every road. What the folder could not take, the application's
        // quit saves into the user's data and says so itself.
        if (notsaved == 0) sayQuitting(savedWords(saved > 0 ? savedIn : std::string()));
        rb::post([] {
            if (rb::Application *a = rb::app()) a->quit(a->exitCode());
        });
        return;
    }
    // The grab's message, once, after the deck stopped and the frames were
    // saved. A quit while it is open closes it.
    if (videoEnded) CaptureWindow::sayNoVideoToGrab();
}

}  // namespace tavrin
