#include "framestore/framestore.h"

#include "application/largeblocks.h"
#include "capturewindow/framefiles.h"
#include "controlwindow/controlwindow.h"
#include "framestore/memorybudget.h"

#include <rb/thread.h>

#include <algorithm>
#include <new>

namespace tavrin {

namespace {

// Where a save's files go, how they are named and what opens them: the
// palette's folder, name prefix and "Open with:" row, read here and only
// here, once for each save.
struct SaveTarget {
    rb::FolderItemRef folder;
    std::string prefix;
    int32_t creatorRow = -1;
};

SaveTarget saveTarget() {
    SaveTarget t;
    if (auto *palette = static_cast<controlwindow *>(rb::findWindow("controlwindow"))) {
        t.folder = palette->savefolder;
        t.prefix = palette->nameprefix->text();
        t.creatorRow = palette->filecreator->listIndex();
    }
    return t;
}

// One frame as its numbered file in `folder`; when it cannot be written,
// the system's reason in `*error` (when given and still none).
bool saveStill(const StillFrame &still, const rb::FolderItem &folder, const SaveTarget &target, int32_t index,
               rb::DurableBatch *batch, std::error_code *error = nullptr) {
    auto failed = [error](std::error_code why) {
        if (error && !*error) *error = why;
        return false;
    };
    LargeBlocksReused reuse;  // the encoded bytes and their host string: warm memory from the last save
    // The folder item maps a '/' in the prefix to ':', so the file stays in
    // the chosen folder and the frame is kept.
    auto file = folder.child(frameFileName(target.prefix, index));
    if (!file) return false;
    // The file comes before the frame's bytes: what it keeps until the
    // pass's commit (its names) then lies below the frame-sized blocks of
    // the export, which go back whole for the next frame instead of the
    // heap growing by a frame now and then.
    std::error_code why;
    auto out = createFrameFile(*file, target.creatorRow, batch, why);
    if (!out) return failed(why);
    // The frame's own 24-bit rows go to the exporter as a picture.
    rb::ObjRef pic = still.picture();
    rb::String data = exportTIFF(pic.get());
    if (!data) {
        out->discard();
        return false;
    }
    return finishFrameFile(*out, bytesOf(data)) || failed(out->error());
}

}  // namespace

FrameStore::FrameStore() : source_(std::make_unique<SystemMemorySource>()) {}
FrameStore::~FrameStore() = default;

const StillFrame *FrameStore::operator()(int32_t index) const {
    return index >= 0 && size_t(index) < frames_.size() ? frames_[size_t(index)].get() : nullptr;
}

void FrameStore::resize(int32_t last) {
    if (last < -1) last = -1;
    if (frames_.size() > size_t(last) + 1) frames_.resize(size_t(last) + 1);
}

bool FrameStore::put(int32_t index, std::shared_ptr<StillFrame> frame) {
    if (index < 0) return false;
    try {
        if (size_t(index) >= frames_.size()) frames_.resize(size_t(index) + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    frames_[size_t(index)] = std::move(frame);
    return true;
}

int64_t FrameStore::framesThatFit(int32_t width, int32_t height) const {
    if (!captureStart_) return tavrin::framesThatFit(measureRoom(*source_), width, height);
    CaptureSoFar capture{*captureStart_};
    for (const auto &f : frames_)
        if (f) capture.held += heldFrameBytes(f->width(), f->height());
    return tavrin::framesThatFit(measureRoom(*source_), width, height, &capture);
}

void FrameStore::captureBegins() { captureStart_ = measureRoom(*source_).own; }

void FrameStore::setMemorySource(std::unique_ptr<MemorySource> source) { source_ = std::move(source); }

FrameStore::SaveCount FrameStore::savePass(int32_t last, const std::function<void(int32_t)> &progress) {
    const SaveTarget target = saveTarget();
    SaveCount count;
    if (target.folder) {
        count.folder = target.folder->absolutePath();
        removeStaleTemporaries(*target.folder);
        // Names the folder refuses would fail each frame in turn: the
        // frames are kept for a prefix that fits.
        FrameNames::Fit fit = last >= 0 ? checkFrameNames(*target.folder, target.prefix, last).fit : FrameNames::Fits;
        if (fit == FrameNames::TooLong || fit == FrameNames::Refused) {
            count.names = fit;
            for (int32_t index = 0; index <= last; ++index) count.notsaved += (*this)(index) != nullptr;
            if (count.notsaved > 0) unsaved_ = std::move(frames_);
            frames_.clear();
            if (progress) progress(last + 1);
            return count;
        }
    }
    // The frames go to the disk in small groups, in order: a group's files
    // are written, synced, put in place and their folder synced once (a
    // sync a frame would cost twice the time), and only then is the next
    // group begun and the group's frames let go. A kill loses at most the
    // group being written, and the pass takes no more memory as it goes,
    // also where the files are memory themselves (tmpfs). The files are
    // written away from the baton, so the program answers meanwhile; here,
    // on the baton, the next group's frames become their bytes (the
    // exporter is a plug-in's): two groups' bytes at most.
    LargeBlocksReused reuse;  // each frame's bytes in the block of an earlier one
    struct Group {
        std::vector<int32_t> indexes;
        std::vector<FrameFile> files;
        size_t bytes = 0;
        std::vector<std::error_code> why;
        std::unique_ptr<rb::AwayWork> work;
    };
    auto building = std::make_unique<Group>();
    std::unique_ptr<Group> writing;
    // Waits for the group being written; the frames on the disk go.
    auto land = [&] {
        std::unique_ptr<Group> g = std::move(writing);
        g->work->wait();
        for (size_t i = 0; i < g->indexes.size(); ++i) {
            const size_t index = size_t(g->indexes[i]);
            if (g->why[i]) {
                ++count.notsaved;
            } else {
                ++count.saved;
                if (index < frames_.size()) frames_[index].reset();
            }
        }
    };
    auto send = [&] {
        if (writing) land();
        writing = std::move(building);
        building = std::make_unique<Group>();
        Group *g = writing.get();
        g->work = std::make_unique<rb::AwayWork>(
            [g, row = target.creatorRow] { g->why = writeFrameFiles(std::move(g->files), row); });
    };
    // The frames done, in order: on the disk, failed or never grabbed.
    int32_t reported = 0;
    auto report = [&](int32_t done) {
        if (progress && done > reported) progress(reported = done);
    };
    for (int32_t index = 0; index <= last; ++index) {
        // A frame never grabbed is skipped; one whose file cannot be
        // written does not end the pass.
        if (const StillFrame *still = (*this)(index)) {
            auto file = target.folder ? target.folder->child(frameFileName(target.prefix, index)) : nullptr;
            std::string bytes;
            if (file) {
                rb::ObjRef pic = still->picture();
                bytes = exportTIFFBytes(pic.get());
            }
            if (bytes.empty()) {
                ++count.notsaved;
            } else {
                building->indexes.push_back(index);
                building->bytes += bytes.size();
                building->files.push_back({std::move(file), std::move(bytes)});
                if (building->indexes.size() == kSaveGroupFrames || building->bytes >= kSaveGroupBytes) send();
            }
        }
        const Group *first = writing ? writing.get() : !building->indexes.empty() ? building.get() : nullptr;
        report(first ? first->indexes.front() : index + 1);
    }
    if (!building->indexes.empty()) send();
    if (writing) land();
    report(last + 1);
    // What could not be written stays in memory until another folder
    // takes it.
    if (count.notsaved > 0) unsaved_ = std::move(frames_);
    frames_.clear();
    return count;
}

bool FrameStore::saveOne(int32_t index, rb::DurableBatch *batch) {
    const StillFrame *still = (*this)(index);
    if (!still) return true;  // never grabbed: skipped
    const SaveTarget target = saveTarget();
    return target.folder && saveStill(*still, *target.folder, target, index, batch);
}

int32_t FrameStore::unsavedCount() const {
    return int32_t(std::count_if(unsaved_.begin(), unsaved_.end(), [](const auto &f) { return f != nullptr; }));
}

int32_t FrameStore::lastUnsavedIndex() const {
    for (size_t i = unsaved_.size(); i > 0; --i)
        if (unsaved_[i - 1]) return int32_t(i - 1);
    return -1;
}

int32_t FrameStore::takeUnsaved() {
    frames_ = std::move(unsaved_);
    unsaved_.clear();
    return int32_t(frames_.size()) - 1;
}

FrameStore::KeptSave FrameStore::saveUnsavedInto(const rb::FolderItem &folder) {
    KeptSave done;
    SaveTarget target = saveTarget();
    target.prefix = prefixThatFits(folder, target.prefix, lastUnsavedIndex());
    done.prefix = target.prefix;
    for (size_t i = 0; i < unsaved_.size(); ++i) {
        if (!unsaved_[i]) continue;
        // Each file on the disk before the next, and none over a file that
        // is there already: the folder is this quit's own.
        rb::DurableBatch one(rb::DurableBatch::Existing::Keep);
        bool saved = saveStill(*unsaved_[i], folder, target, int32_t(i), &one, &done.error);
        for (const std::error_code &why : one.commit()) {
            if (!why) continue;
            saved = false;
            if (!done.error) done.error = why;
        }
        if (saved) {
            ++done.written;
            unsaved_[i].reset();
        } else {
            ++done.failed;
        }
    }
    if (done.failed == 0) unsaved_.clear();
    return done;
}

}  // namespace tavrin
