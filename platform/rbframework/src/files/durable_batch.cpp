// Durable batches: many atomic saves put on the disk with one sync of each
// temporary file (cheap once its write-back has run), one rename each and
// one sync of each folder, instead of a full sync per file.
#include "files/durable.h"

#include <rb/files.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rb {

namespace durable {

namespace {

std::error_code syncPath(const std::string &path, int flags) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return lastSystemError();
    std::error_code why;
    if (::fsync(fd) != 0) why = lastSystemError();
    ::close(fd);
    return why;
}

}  // namespace

std::error_code lastSystemError() { return {errno ? errno : EIO, std::generic_category()}; }

std::string folderOf(const std::string &path) {
    size_t cut = path.rfind('/');
    return cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
}

std::error_code syncFile(const std::string &path) { return syncPath(path, O_NOFOLLOW); }

std::error_code putInPlace(const std::string &temp, const std::string &target, bool replace) {
    if (replace) return ::rename(temp.c_str(), target.c_str()) == 0 ? std::error_code() : lastSystemError();
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    std::error_code why = lastSystemError();
    if (why != std::errc::invalid_argument && why != std::errc::function_not_supported &&
        why != std::errc::not_supported)
        return why;
    // A file system that cannot rename so: a second name, which link() never
    // puts over a file, then the temporary name goes.
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return {};
    }
    why = lastSystemError();
    if (why != std::errc::operation_not_permitted) return why;
    // Nor has it second names (FAT through FUSE): the name is taken only
    // when nothing has it. Between the look and the rename another process
    // could take it; that is left to folders that are the saver's own.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) return std::make_error_code(std::errc::file_exists);
    why = lastSystemError();
    if (why != std::errc::no_such_file_or_directory) return why;
    return ::rename(temp.c_str(), target.c_str()) == 0 ? std::error_code() : lastSystemError();
}

std::error_code syncFolderOf(const std::string &path) {
    std::error_code why = syncPath(folderOf(path), O_DIRECTORY);
    // Some file systems sync their folders with their files and refuse it.
    if (why == std::errc::invalid_argument || why == std::errc::not_supported) return {};
    return why;
}

}  // namespace durable

DurableBatch::~DurableBatch() {
    for (const Pending &p : pending_) ::unlink(p.temp.c_str());
}

std::vector<std::error_code> DurableBatch::commit(const std::function<void()> &between) {
    // A `between` that throws (a thread told to stop) is not run again, and
    // what it threw goes on once every save is in place: nothing written is
    // dropped half way.
    std::exception_ptr thrown;
    auto pause = [&] {
        if (!between || thrown) return;
        try {
            between();
        } catch (...) {
            thrown = std::current_exception();
        }
    };
    std::vector<std::error_code> why(pending_.size());
    for (size_t i = 0; i < pending_.size(); ++i) {
        why[i] = durable::syncFile(pending_[i].temp);
        pause();
    }
    for (size_t i = 0; i < pending_.size(); ++i) {
        const Pending &p = pending_[i];
        if (!why[i]) why[i] = durable::putInPlace(p.temp, p.target, existing_ == Existing::Replace);
        if (why[i]) ::unlink(p.temp.c_str());
    }
    // Each folder once (a pass writes into one; Grab Now and tests may mix).
    std::vector<bool> folderDone(pending_.size(), false);
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (why[i] || folderDone[i]) continue;
        const std::error_code synced = durable::syncFolderOf(pending_[i].target);
        const std::string folder = durable::folderOf(pending_[i].target);
        for (size_t j = i; j < pending_.size(); ++j) {
            if (why[j] || folderDone[j] || durable::folderOf(pending_[j].target) != folder) continue;
            folderDone[j] = true;
            why[j] = synced;  // in place, but not known to survive a crash: not saved
        }
    }
    pending_.clear();
    if (thrown) std::rethrow_exception(thrown);
    return why;
}

}  // namespace rb
