// The frame files: their names, the TIFF bytes of a picture, writing one
// with its type and creator, and clearing what an interrupted save left.
// Shared with the capture thread and the tests.
#pragma once

#include <rb/files.h>
#include <rb/plugin.h>
#include <rb/string.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrin {

// prefix + the index formatted "000" + ".tif" (tape1 and 7: tape1007.tif).
std::string frameFileName(const std::string &prefix, int32_t index);
// A picture as TIFF bytes through the graphics plug-in's exporter: the
// exporter's own string, not a copy; none when the exporter is missing,
// fails or gives no bytes.
rb::String exportTIFF(REALobject picture);
// The same bytes as a string of their own: taken from the exporter's
// string, not copied, when nothing else holds it. Empty when there are none.
std::string exportTIFFBytes(REALobject picture);
// The bytes of a host string, valid while it is held.
std::string_view bytesOf(const rb::String &s);
// Writes the data as a whole file (or nothing) with the creator of the
// "Open with:" row `creatorRow` (creators.h) and the type "TIFF", and
// returns once it is on the disk under its name: none then, else the
// system's reason it is not. With a batch, the file only joins it: the
// batch's commit() puts it in place.
std::error_code writeFrameFile(const rb::FolderItem &file, std::string_view data, int32_t creatorRow,
                               rb::DurableBatch *batch = nullptr);
// The same in two steps: the file made (its temporary file, creator and
// type; nullptr, with the reason in `error`, when it cannot be), then its
// bytes written and the stream closed (false, and nothing left behind, when
// that fails; the stream's error() says why).
rb::BinaryStreamRef createFrameFile(const rb::FolderItem &file, int32_t creatorRow, rb::DurableBatch *batch,
                                    std::error_code &error);
bool finishFrameFile(rb::BinaryStream &out, std::string_view data);
// Frame files written together, for bytes they own: each file written
// (the bytes going back once written, before the sync) and its write-back
// begun, then all synced, put in place and their folder synced once, as a
// DurableBatch commits. For each, why it is not on the disk under its
// name (none: it is). Touches no runtime object, so it may run away from
// the baton.
struct FrameFile {
    rb::FolderItemRef file;
    std::string bytes;
};
std::vector<std::error_code> writeFrameFiles(std::vector<FrameFile> files, int32_t creatorRow);
// What a folder makes of the file names of a run, prefix + index for the
// indexes up to `lastIndex`. The longest name the save will make there
// (that of the temporary file of the highest index) is made and removed
// again: that tells both whether the folder can be written and whether the
// names fit its file system. A name refused where the same name without
// the prefix is taken is the prefix's fault, not the folder's.
struct FrameNames {
    enum Fit { Fits, TooLong, Refused, FolderFails };
    Fit fit = Fits;
    std::error_code error;  // the system's reason when they do not fit (none: not known)
    std::string fileName;   // when they do not fit: the highest index's file name
    long room = 0;          // TooLong: the longest prefix the folder takes for them, in bytes
};
FrameNames checkFrameNames(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex);
// Why the frames of such a run cannot be saved in `folder`, as Start
// Capture says it; empty when they can.
std::string folderProblem(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex);
// The prefix the frames up to `lastIndex` take in `folder`: `prefix` when
// their names fit there, else `prefix` cut (at a whole character) to what
// fits, else none at all.
std::string prefixThatFits(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex);
// Deletes the hidden temporary files that a save of a frame file left
// behind in `folder` when the program was killed mid-write.
void removeStaleTemporaries(const rb::FolderItem &folder);

}  // namespace tavrin
