// Frame files (TIFF through the graphics plug-in's exporter) and the grabber
// settings file.
#include "application/app.h"
#include "application/creators.h"
#include "application/largeblocks.h"
#include "application/smallfile.h"
#include "binding/entrypoints.h"
#include "capturewindow/capturewindow.h"
#include "capturewindow/framefiles.h"

#include <rb/entrypoints.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tavrin {

std::string frameFileName(const std::string &prefix, int32_t index) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", int(index));
    return prefix + digits + ".tif";
}

rb::String exportTIFF(REALobject picture) {
    if (!picture) return {};
    rb::ObjRef exporter = rb::make("QTGraphicsExporterPlyx");
    if (!exporter) return {};
    rb::call(ENTRY("QTGraphicsExporterPlyx.OpenExporter(type as string)"), exporter.get(), rb::String("TIFF"));
    rb::setProp(ENTRY("QTGraphicsExporterPlyx.InputPicture.Set"), exporter.get(), picture);
    rb::String data = rb::call(ENTRY("QTGraphicsExporterPlyx.ExportToString as string"), exporter.get());
    if (!data || data.get()->bytes.empty()) return {};
    return data;
}

std::string exportTIFFBytes(REALobject picture) {
    rb::String data = exportTIFF(picture);
    if (!data) return {};
    if (data.get()->refCount == 1) return std::move(data.get()->bytes);
    return data.str();
}

std::string_view bytesOf(const rb::String &s) { return s ? std::string_view(s.get()->bytes) : std::string_view(); }

rb::BinaryStreamRef createFrameFile(const rb::FolderItem &file, int32_t creatorRow, rb::DurableBatch *batch,
                                    std::error_code &error) {
    // A temporary file that takes the name once it is on the disk, so no
    // partial or empty frame is ever seen, even after a crash. The codes go
    // on the temporary file and arrive with it.
    auto out = rb::BinaryStream::createAtomic(file, "TIFF", batch, error);
    if (!out) return nullptr;
    if (const char *creator = creatorCode(creatorRow)) out->setMacCreator(creator);
    out->setMacType("TIFF");
    return out;
}

bool finishFrameFile(rb::BinaryStream &out, std::string_view data) {
    out.writeBytes(data);
    if (out.writeError()) {
        out.discard();
        return false;
    }
    return out.close();
}

std::error_code writeFrameFile(const rb::FolderItem &file, std::string_view data, int32_t creatorRow,
                               rb::DurableBatch *batch) {
    std::error_code why;
    auto out = createFrameFile(file, creatorRow, batch, why);
    if (!out) return why;
    return finishFrameFile(*out, data) ? std::error_code() : out->error();
}

std::vector<std::error_code> writeFrameFiles(std::vector<FrameFile> files, int32_t creatorRow) {
    std::vector<std::error_code> why(files.size());
    rb::DurableBatch batch;
    std::vector<size_t> joined;  // the files that joined the batch, in order
    for (size_t i = 0; i < files.size(); ++i) {
        auto out = createFrameFile(*files[i].file, creatorRow, &batch, why[i]);
        if (!out) continue;
        out->writeBytes(files[i].bytes);
        // All but the stream's last buffer is in the file now: the
        // frame-sized block goes back before the sync, which waits for the disk.
        std::string().swap(files[i].bytes);
        if (finishFrameFile(*out, {})) joined.push_back(i);
        else why[i] = out->error();
    }
    std::vector<std::error_code> committed = batch.commit();
    for (size_t k = 0; k < joined.size(); ++k) why[joined[k]] = committed[k];
    return why;
}

namespace {

// Whether `name` can be made in `folder` as the save makes it (its
// temporary file, removed again); when not, the system's reason in `why`
// (none known for a name that is no file's, one with a NUL in it).
bool canMake(const rb::FolderItem &folder, const std::string &name, std::error_code &why) {
    why.clear();
    auto probe = folder.child(name);
    if (!probe) return false;
    auto out = rb::BinaryStream::createAtomic(*probe, "TIFF", nullptr, why);
    if (!out) return false;
    out->discard();
    return true;
}

}  // namespace

FrameNames checkFrameNames(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex) {
    FrameNames names;
    const int32_t last = std::max(lastIndex, 0);
    const std::string name = frameFileName(prefix, last);
    if (canMake(folder, name, names.error)) return names;
    // The name as the folder item makes it (a '/' becomes ':').
    auto file = folder.child(name);
    names.fileName = file ? file->name() : name;
    if (names.error == std::errc::filename_too_long) {
        // The longest prefix that fits: the folder's longest name less the
        // frame's number and ending and what the save's temporary name adds.
        long limit = ::pathconf(folder.absolutePath().c_str(), _PC_NAME_MAX);
        long room = (limit > 0 ? limit : 255) - long(rb::BinaryStream::temporaryNameExtra()) -
                    long(frameFileName("", last).size());
        names.fit = FrameNames::TooLong;
        names.room = std::max(room, 0L);
        return names;
    }
    // A folder standing where the file would go is the folder's matter.
    // Otherwise, when the name without the prefix can be made there, the
    // file system does not take the prefix (a ':' on a FAT card, say).
    std::error_code plainWhy;
    bool prefixAtFault = !prefix.empty() && names.error != std::errc::is_a_directory &&
                         canMake(folder, frameFileName("", last), plainWhy);
    names.fit = prefixAtFault ? FrameNames::Refused : FrameNames::FolderFails;
    return names;
}

std::string folderProblem(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex) {
    FrameNames names = checkFrameNames(folder, prefix, lastIndex);
    switch (names.fit) {
        case FrameNames::Fits:
            return {};
        case FrameNames::TooLong:
            return "The name prefix is too long: this folder takes prefixes of up to " + std::to_string(names.room) +
                   " bytes for these frames.  Please choose a shorter prefix.";
        case FrameNames::Refused:
            return "The name prefix \"" + prefix + "\" cannot be used in the folder \"" + folder.absolutePath() +
                   "\": its file system does not take the file name \"" + names.fileName + "\" (" +
                   (names.error ? names.error.message() : "refused") + ").  Please choose another prefix.";
        case FrameNames::FolderFails:
            break;
    }
    // A folder where the frame's file would go is named with the reason.
    std::string why = names.error ? names.error.message() : "it cannot be written";
    if (names.error == std::errc::is_a_directory) why = names.fileName + ": " + why;
    return "The images cannot be saved in the folder \"" + folder.absolutePath() + "\" (" + why +
           ").  Please choose another folder.";
}

std::string prefixThatFits(const rb::FolderItem &folder, const std::string &prefix, int32_t lastIndex) {
    FrameNames names = checkFrameNames(folder, prefix, lastIndex);
    if (names.fit == FrameNames::Fits) return prefix;
    if (names.fit == FrameNames::TooLong && names.room > 0) {
        // Cut at the start of a character: a UTF-8 continuation byte
        // (10xxxxxx) never begins one.
        size_t cut = std::min(prefix.size(), size_t(names.room));
        while (cut > 0 && (static_cast<unsigned char>(prefix[cut]) & 0xC0) == 0x80) --cut;
        std::string shorter = prefix.substr(0, cut);
        if (checkFrameNames(folder, shorter, lastIndex).fit == FrameNames::Fits) return shorter;
    }
    return {};
}

void removeStaleTemporaries(const rb::FolderItem &folder) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder.absolutePath(), ec)) {
        std::string name = entry.path().filename().string();
        if (!rb::BinaryStream::isTemporaryName(name, ".tif")) continue;
        if (entry.is_regular_file(ec)) std::filesystem::remove(entry.path(), ec);
    }
}

void CaptureWindow::savefiles(int32_t index) { p.saveOne(index); }

void CaptureWindow::savesinglefile(int32_t index) { saveSingle(p(index)); }

bool CaptureWindow::saveSingle(const StillFrame *still, std::error_code *error) {
    if (error) error->clear();
    if (!still || !savepicture) return false;
    LargeBlocksReused reuse;
    rb::ObjRef pic = still->picture();
    rb::String data = exportTIFF(pic.get());
    if (!data) return false;
    std::error_code why = writeFrameFile(*savepicture, bytesOf(data), app().filecreator);
    if (error) *error = why;
    return !why;
}

void CaptureWindow::writecapturesettings() {
    if (!qGrab) return;
    auto file = rb::preferencesFolder()->child(kCaptureSettingsFileName);
    rb::String text = rb::getProp(ENTRY("QTGrabberPlyx.Settings.Get"), qGrab.get());
    auto out = rb::BinaryStream::createAtomic(*file, "application/text");
    if (!out) return;
    out->writeBytes(text.str());
    out->close();
}

void CaptureWindow::readcapturesettings() {
    if (!qGrab) return;
    // The settings are a few hundred bytes; a file far larger is garbage
    // and the grabber keeps its defaults.
    constexpr size_t kMaxSettingsBytes = 64 * 1024;
    auto file = rb::preferencesFolder()->child(kCaptureSettingsFileName);
    std::optional<std::string> bytes = readSmallFile(file->absolutePath(), kMaxSettingsBytes);
    if (!bytes) return;
    std::string text = std::move(*bytes);
    if (!text.empty()) rb::setProp(ENTRY("QTGrabberPlyx.Settings.Set"), qGrab.get(), rb::String(text));
}

}  // namespace tavrin
