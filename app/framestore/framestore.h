// The frames a capture holds in memory, and their one road to the disk.
//
// The store is the main window's `p`: p(index) is the frame grabbed at that
// index. It owns the frames of the run, the frames an earlier save could
// not write (kept until a folder takes them), the budget that says whether
// another frame fits in the memory left, with what the save pass needs
// kept back, and the save pass itself. The capture thread, Grab Now and the
// palette ask it; nothing else changes the frames.
#pragma once

#include "capturewindow/framefiles.h"
#include "capturewindow/stillframe.h"
#include "framestore/memorybudget.h"
#include "framestore/memorysource.h"

#include <rb/files.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin {

class FrameStore {
public:
    FrameStore();
    ~FrameStore();
    FrameStore(const FrameStore &) = delete;
    FrameStore &operator=(const FrameStore &) = delete;

    // p(index): the frame at `index`; nil when out of range or never grabbed.
    const StillFrame *operator()(int32_t index) const;
    // The slots of the run: the last index + 1.
    size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    // Makes `last` the last index (-1: none); the frames at the indexes that
    // remain stay in place. Slots are only added as frames are grabbed, so a
    // huge count takes nothing up front.
    void resize(int32_t last);
    // Puts a grabbed frame at `index`, adding the slots up to it; false when
    // the memory for them is not there.
    bool put(int32_t index, std::shared_ptr<StillFrame> frame);
    // The frames of the run, by index (nil: none there).
    const std::vector<std::shared_ptr<StillFrame>> &frames() const { return frames_; }

    // The budget: how many more frames of width x height the memory left
    // holds, with what their save pass needs and a margin for the rest of
    // the process kept back; and whether one more does.
    // Between captureBegins() and captureEnds() the answer is the
    // capture's: what the process has grown by above its frames since it
    // began is taken as part of what was kept back for it.
    int64_t framesThatFit(int32_t width, int32_t height) const;
    bool roomForFrame(int32_t width, int32_t height) const { return framesThatFit(width, height) >= 1; }
    void captureBegins();
    void captureEnds() { captureStart_.reset(); }
    // Where the figures come from (tests give a stand-in).
    void setMemorySource(std::unique_ptr<MemorySource> source);

    // The save pass of a run: the frames 0 to `last` written as numbered
    // files into the palette's folder, with its name prefix and "Open
    // with:" creator, all three read once as the pass begins, so that a
    // folder chosen meanwhile takes none of them. The prefix (it may have
    // been changed since Start Capture checked it) is checked first: names
    // the folder does not take write nothing. The frames go in groups of
    // kSaveGroupFrames, or alone when a frame's file is kSaveGroupBytes or
    // more: a group's files are on the disk under their names before the
    // next group's are begun, and its frames go back then; the writing runs
    // away from the baton. What could not be written is kept (unsaved()).
    // `progress` is called with the number of frames done (on the disk,
    // failed or never grabbed), in order.
    static constexpr size_t kSaveGroupFrames = 2, kSaveGroupBytes = 8 << 20;
    struct SaveCount {
        int32_t saved = 0, notsaved = 0;
        std::string folder;  // where the pass saved (empty: no folder)
        // Not Fits when the names were refused, which is why nothing was saved.
        FrameNames::Fit names = FrameNames::Fits;
    };
    SaveCount savePass(int32_t last, const std::function<void(int32_t)> &progress = {});
    // One frame saved on its own as the save pass would (savefiles); false
    // when it could not be. With a batch its file only joins it.
    bool saveOne(int32_t index, rb::DurableBatch *batch = nullptr);

    // The frames a save could not write, by index (nil: saved).
    const std::vector<std::shared_ptr<StillFrame>> &unsaved() const { return unsaved_; }
    int32_t unsavedCount() const;
    // The highest index kept unsaved (-1: none).
    int32_t lastUnsavedIndex() const;
    // The kept frames become the run's, for a save pass into the folder
    // now chosen; the last index.
    int32_t takeUnsaved();
    // Writes the kept frames, each under its numbered name, into `folder`,
    // each on the disk before the next and none over a file already there;
    // the frames written are let go. The names are the palette's prefix and
    // the frame's number, with the prefix cut, or left out, where the folder
    // does not take it: a name never costs a frame there.
    struct KeptSave {
        int32_t written = 0, failed = 0;
        std::error_code error;  // the system's reason of the first that could not be (none: not known)
        std::string prefix;     // the prefix the names took
    };
    KeptSave saveUnsavedInto(const rb::FolderItem &folder);

private:
    std::vector<std::shared_ptr<StillFrame>> frames_, unsaved_;
    std::unique_ptr<MemorySource> source_;
    std::optional<MemoryUse> captureStart_;
};

}  // namespace tavrin
