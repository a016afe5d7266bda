// One timed capture: play the deck, grab a frame every interval into the main
// window's picture array, stop, save the frames as numbered TIFF files and
// reset the palette. Runs as a cooperative thread.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// What the status line says of frames that could not be saved: what to do
// when the folder failed, why when their names did.
inline constexpr const char *kChooseFolder = "choose another folder";
inline constexpr const char *kPrefixTooLong = "the prefix is too long";
inline constexpr const char *kPrefixRefused = "the prefix is refused";

struct CaptureThread {
    // Ticks in 64 bits: the clock runs past 32 bits after 414 days, and an
    // interval of the field's largest value doubled does not fit either.
    int64_t currentticks = 0;
    int64_t myinterval = 0;
    int32_t framescaptured = -1;
    bool keptOnly = false;    // saves the kept unsaved frames; no deck, no grabs
    int32_t saved = 0;        // frames written
    int32_t notsaved = 0;     // frames that could not be written (kept in memory)
    int64_t missing = 0;      // frames asked for but not grabbed (Until + 1 may pass 32 bits)
    std::string missingWhy;   // why: kOutOfMemory or kGrabFailed
    bool videoEnded = false;  // a grab found no video: the capture ended there
    // The folder the save pass wrote to.
    std::string savedIn;
    // Why frames could not be saved (their names), or what to do (the folder).
    std::string notsavedNote = kChooseFolder;

    void Run();
    void saveframestodisk();
    void resetcontrolwindow();
    // Whether the frames saved went to a folder that the palette's folder
    // line does not show: another was chosen, or the choice cancelled, once
    // the save had taken its own.
    bool savedElsewhere() const;
};

// Why frames are missing: the memory ran out, or a grab failed otherwise
// (the grabber's reason is in the main window's status line).
inline constexpr const char *kOutOfMemory = "out of memory";
inline constexpr const char *kGrabFailed = "the grab failed";

// The palette's status line at the end of a run: "Done", or what is missing
// (and why) and what could not be saved (and `note`).
std::string outcomeText(int64_t missing, int32_t notsaved, const std::string &why = kOutOfMemory,
                        const std::string &note = kChooseFolder);
// The status line of a run that the video's end ended: how many frames
// were saved (in `folder`, when one is given), or how many could not be.
std::string videoEndedText(int32_t saved, int32_t notsaved, const std::string &note = kChooseFolder,
                           const std::string &folder = {});
// An outcome with the folder the frames were saved in, for when the
// palette now shows another: the folder's name, its middle left out when
// long.
std::string savedInText(const std::string &outcome, const std::string &folder);
// The one wording of frames saved, on the palette and on standard error:
// how many, in which folder when one is given, and how many are missing,
// and why.
std::string savedText(int32_t saved, int64_t missing = 0, const std::string &why = kOutOfMemory,
                      const std::string &folder = {});
// Standard error's last line when the program quits with the frames saved:
// "tavrin: <saved>, quitting", `saved` as savedText words it.
void sayQuitting(const std::string &saved);

// Makes a new CaptureThread and starts it; with keptOnly it saves the kept
// unsaved frames of the main window instead of capturing.
void startCaptureThread(bool keptOnly = false);
// True from the start of a capture until its palette reset.
bool captureRunning();
// The tick at which the next grab is due while a capture is grabbing, else -1.
int64_t nextGrabDue();

}  // namespace tavrin
