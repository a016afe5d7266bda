// Folder items, binary streams and the preferences folder.
#include "files/durable.h"

#include <rb/files.h>
#include <rb/showurl.h>
#include <rb/ui.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rb {

namespace {

// Joins `base` and `rel` and folds "." and ".." without touching the disk.
std::string normalise(const std::string &in) {
    // Splits on '/', drops empty and "." parts, and lets ".." remove the last kept part, so the
    // result always starts with '/' and never ends with one: "/a/./b/../c" gives "/a/c", and
    // "a//b" gives "/a/b".
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos) j = in.size();
        std::string part = in.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root finds no '/', so out.erase(0) leaves it empty and the path stays
            // at the root: "/../x" gives "/x".
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
            continue;
        }
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

// A value longer than 64 bytes makes getxattr fail, and a missing attribute fails too; both come
// back as an empty string, the same as no code.
std::string getXattr(const std::string &path, const char *name) {
    char buf[64];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool setXattr(const std::string &path, const char *name, const std::string &code) {
    // An empty code removes the attribute, so removing one that is not there reports false.
    if (code.empty()) return ::removexattr(path.c_str(), name) == 0;
    return ::setxattr(path.c_str(), name, code.data(), code.size(), 0) == 0;
}

// The Mac file type that a framework file-type name stands for.
std::string macTypeFor(const std::string &fileType) {
    // "text" becomes "TEXT", any other name of exactly four bytes is used as it stands ("JPEG"),
    // and anything else gives empty, which setXattr turns into removal.
    if (fileType == "text" || fileType == "application/text") return "TEXT";
    if (fileType.size() == 4) return fileType;
    return {};
}

mode_t currentUmask() {
    // Reading the mask through umask() would change it for other threads.
    if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 022;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
        return mode_t(mask);
    }
    return 022;
}

}  // namespace

// ---- FolderItem --------------------------------------------------------------------

FolderItem::FolderItem(const std::string &path) {
    std::string p = path;
    // An empty or relative path is taken from the working folder ("/" when getcwd fails): in
    // "/home/u", "docs/../a" becomes "/home/u/a" and "" becomes "/home/u".
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        std::string base = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
        p = base + "/" + p;
    }
    path_ = normalise(p);
}

std::string FolderItem::name() const {
    // For the root, cut is 0 and the name is empty.
    size_t cut = path_.rfind('/');
    return path_.substr(cut + 1);
}

FolderItemRef FolderItem::child(const std::string &name) const {
    // A '/' becomes ':' so that the child is always one level down: "a/b" names "a:b", not b
    // inside a.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) return nullptr;
    std::string n = name;
    for (char &c : n)
        if (c == '/') c = ':';
    return make(path_ == "/" ? "/" + n : path_ + "/" + n);
}

FolderItemRef FolderItem::parent() const {
    // The root has no parent; "/a" has "/" as its parent.
    if (path_ == "/") return nullptr;
    size_t cut = path_.rfind('/');
    return make(cut == 0 ? "/" : path_.substr(0, cut));
}

bool FolderItem::exists() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0;
}

bool FolderItem::isFolder() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FolderItem::length() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

// An existing folder counts as created; an existing file of that name does not.
bool FolderItem::createAsFolder() const { return ::mkdir(path_.c_str(), 0777) == 0 || (errno == EEXIST && isFolder()); }

bool FolderItem::remove() const { return isFolder() ? ::rmdir(path_.c_str()) == 0 : ::unlink(path_.c_str()) == 0; }

std::string FolderItem::macType() const { return getXattr(path_, "user.mac.type"); }
std::string FolderItem::macCreator() const { return getXattr(path_, "user.mac.creator"); }
bool FolderItem::setMacType(const std::string &code) const { return setXattr(path_, "user.mac.type", code); }
bool FolderItem::setMacCreator(const std::string &code) const { return setXattr(path_, "user.mac.creator", code); }

// Only a missing item gives false; what the opener then does is not reported back.
bool FolderItem::launch(bool /*activate*/) const {
    if (!exists()) return false;
    showURL(fileURL(path_));  // the same opener; headless runs only record it
    return true;
}

std::string userBaseFolder(const char *xdg, const char *underHome) {
    // XDG's value counts only when it is absolute; otherwise HOME is used, then the user's passwd
    // entry, and "/tmp" as a last resort.
    if (xdg && *xdg == '/') return xdg;
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
        struct passwd *pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    return std::string(home) + "/" + underHome;
}

FolderItemRef preferencesFolder() {
    std::string dir;
    if (const char *p = std::getenv("TAVRIN_PREFS_DIR"); p && *p) dir = p;
    else dir = userBaseFolder(std::getenv("XDG_CONFIG_HOME"), ".config") + "/tavrin";
    auto folder = FolderItem::make(dir);
    // Create each missing level; a failure leaves a folder item whose
    // children simply do not exist.
    std::string path;
    // Each '/' after the first byte, and the end, marks one level: for "/a/b" it makes "/a" at
    // i=2, then "/a/b" at i=4, each with mode 0700, and ignores failures such as EEXIST.
    for (size_t i = 1; i <= folder->absolutePath().size(); ++i) {
        const std::string &full = folder->absolutePath();
        if (i == full.size() || full[i] == '/') {
            path = full.substr(0, i);
            ::mkdir(path.c_str(), 0700);
        }
    }
    return folder;
}

// ---- BinaryStream ----------------------------------------------------------------

BinaryStream::BinaryStream(std::FILE *f, bool writable, std::string target, std::string temp, DurableBatch *batch)
    : f_(f), writable_(writable), target_(std::move(target)), temp_(std::move(temp)), batch_(batch) {}

BinaryStream::~BinaryStream() { close(); }

BinaryStreamRef BinaryStream::create(const FolderItem &file, const std::string &fileType) {
    // "w+b" truncates an existing file and writes straight into it, so a crash partway leaves part
    // of the new bytes; the attribute is set only once the open has succeeded.
    if (file.isFolder()) return nullptr;
    std::FILE *f = std::fopen(file.absolutePath().c_str(), "w+b");
    if (!f) return nullptr;
    file.setMacType(macTypeFor(fileType));
    return BinaryStreamRef(new BinaryStream(f, true, file.absolutePath(), {}));
}

namespace {

// What follows a temporary file's "." + name; mkstemp fills in the Xs.
constexpr std::string_view kTemporarySuffix = ".tmp-XXXXXX";

}  // namespace

// One byte for the leading "." plus the 11 of the suffix: 12.
size_t BinaryStream::temporaryNameExtra() { return 1 + kTemporarySuffix.size(); }

bool BinaryStream::isTemporaryName(std::string_view name, std::string_view ending) {
    // "." + a name of one byte or more that ends in `ending` + the suffix,
    // its Xs filled in.
    const std::string_view stem = kTemporarySuffix.substr(0, kTemporarySuffix.find('X'));
    // ".notes.txt.tmp-a1B2c3" (21 bytes) with ending ".txt" passes: it starts with '.', its own
    // part "notes.txt" ends with ".txt", and its last 11 bytes start with ".tmp-"; the filled-in
    // characters themselves are not checked.
    if (name.size() < temporaryNameExtra() + std::max<size_t>(ending.size(), 1) || name[0] != '.') return false;
    std::string_view own = name.substr(1, name.size() - temporaryNameExtra());
    return name.substr(name.size() - kTemporarySuffix.size()).starts_with(stem) && own.ends_with(ending);
}

BinaryStreamRef BinaryStream::createAtomic(const FolderItem &file, const std::string &fileType, DurableBatch *batch) {
    std::error_code unused;
    return createAtomic(file, fileType, batch, unused);
}

BinaryStreamRef BinaryStream::createAtomic(const FolderItem &file, const std::string &fileType, DurableBatch *batch,
                                           std::error_code &error) {
    error.clear();
    auto dir = file.parent();
    // Only the root has no parent, so both cases reject a folder and report EISDIR.
    if (!dir || file.isFolder()) {
        error = std::make_error_code(std::errc::is_a_directory);  // what the rename over it would say
        return nullptr;
    }
    // The temporary file sits beside the target, so the later rename stays within one file system:
    // "/x" gives "/.x.tmp-XXXXXX".
    std::string temp = dir->absolutePath() + (dir->absolutePath() == "/" ? "" : "/") + "." + file.name() +
                       std::string(kTemporarySuffix);
    // mkstemp replaces the Xs inside temp's own buffer and creates the file with mode 0600.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = durable::lastSystemError();
        return nullptr;
    }
    ::fchmod(fd, 0666 & ~currentUmask());
    std::FILE *f = ::fdopen(fd, "w+b");
    if (!f) {
        error = durable::lastSystemError();
        ::close(fd);
        ::unlink(temp.c_str());
        return nullptr;
    }
    // Set on the temporary file so that the attribute arrives with it when it is renamed.
    setXattr(temp, "user.mac.type", macTypeFor(fileType));
    return BinaryStreamRef(new BinaryStream(f, true, file.absolutePath(), temp, batch));
}

BinaryStreamRef BinaryStream::openRead(const FolderItem &file) {
    if (file.isFolder()) return nullptr;
    std::FILE *f = std::fopen(file.absolutePath().c_str(), "rb");
    if (!f) return nullptr;
    return BinaryStreamRef(new BinaryStream(f, false, file.absolutePath(), {}));
}

BinaryStreamRef BinaryStream::open(const FolderItem &file, bool writable) {
    if (!writable) return openRead(file);
    if (file.isFolder()) return nullptr;
    // "r+b" creates nothing: a missing file gives null.
    std::FILE *f = std::fopen(file.absolutePath().c_str(), "r+b");
    if (!f) return nullptr;
    return BinaryStreamRef(new BinaryStream(f, true, file.absolutePath(), {}));
}

bool BinaryStream::setLength(int64_t length) {
    if (!f_ || !writable_ || length < 0) return false;
    // Buffered bytes are flushed first so that none of them are written past the new length after
    // the truncation.
    std::fflush(f_);
    return ::ftruncate(::fileno(f_), off_t(length)) == 0;
}

uint8_t BinaryStream::readByte() {
    // A 0 can be a real byte, so callers tell the end apart by eof_; reading_ makes the next write
    // reposition first.
    if (!f_) return eof_ = true, 0;
    reading_ = true;
    int c = std::fgetc(f_);
    if (c == EOF) return eof_ = true, 0;
    return uint8_t(c);
}

int16_t BinaryStream::readShort() {
    if (!f_) return eof_ = true, 0;
    reading_ = true;
    unsigned char b[2];
    if (std::fread(b, 1, 2, f_) != 2) return eof_ = true, 0;
    // Bytes 0x34 0x12 give 0x1234 when littleEndian, else 0x3412.
    return littleEndian ? int16_t(b[0] | b[1] << 8) : int16_t(b[0] << 8 | b[1]);
}

std::string BinaryStream::readBytes(size_t n) {
    std::string out;
    if (!f_) return eof_ = true, out;
    reading_ = true;
    // The read is capped at what is left: length 10, position 8, n=5 reads 2 bytes and sets eof_;
    // n=0 reads nothing and leaves eof_ as it is.
    int64_t left = length() - position();
    size_t want = left < 0 ? 0 : std::min<uint64_t>(n, uint64_t(left));
    out.resize(want);
    size_t got = want ? std::fread(out.data(), 1, want, f_) : 0;
    out.resize(got);
    if (got < n) eof_ = true;
    return out;
}

void BinaryStream::writeByte(uint8_t v) { writeBytes(std::string_view(reinterpret_cast<char *>(&v), 1)); }

void BinaryStream::writeShort(int16_t v) {
    uint16_t u = uint16_t(v);
    char b[2];
    if (littleEndian) {
        // 0x1234 goes out as 0x34 0x12 when littleEndian.
        b[0] = char(u & 0xff), b[1] = char(u >> 8);
    } else {
        b[0] = char(u >> 8), b[1] = char(u & 0xff);
    }
    writeBytes(std::string_view(b, 2));
}

void BinaryStream::failed() {
    // Only the first error is kept; later failures do not overwrite it.
    if (!error_) error_ = durable::lastSystemError();
}

void BinaryStream::writeBytes(std::string_view bytes) {
    if (!f_ || !writable_) {
        // Writes to a closed or read-only stream do nothing but record EBADF once; close() then
        // reports false.
        if (!error_) error_ = std::make_error_code(std::errc::bad_file_descriptor);
        return;
    }
    if (reading_) {
        // C requires a seek between input and output on an update stream; a zero move satisfies it
        // without changing the position.
        std::fseek(f_, 0, SEEK_CUR);  // switching from reading to writing
        reading_ = false;
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) failed();
}

bool BinaryStream::setMacType(const std::string &code) {
    // While an atomic save is open the attributes go on the temporary file, so they reach the
    // target with the rename.
    return f_ && writable_ && setXattr(temp_.empty() ? target_ : temp_, "user.mac.type", code);
}

bool BinaryStream::setMacCreator(const std::string &code) {
    return f_ && writable_ && setXattr(temp_.empty() ? target_ : temp_, "user.mac.creator", code);
}

int64_t BinaryStream::length() const {
    if (!f_) return 0;
    // Flushes so that bytes still in the buffer count in the length.
    if (writable_) std::fflush(f_);
    struct stat st;
    return ::fstat(::fileno(f_), &st) == 0 ? int64_t(st.st_size) : 0;
}

int64_t BinaryStream::position() const { return f_ ? int64_t(std::ftell(f_)) : 0; }

void BinaryStream::setPosition(int64_t pos) {
    if (!f_) return;
    if (pos < 0) pos = 0;
    std::fseek(f_, long(pos), SEEK_SET);
    // A negative position is clamped to 0; only a read-only stream counts as at its end here, when
    // the position is at or past the length.
    eof_ = pos >= length() && !writable_;
}

bool BinaryStream::close() {
    // A second close does nothing and reports the first close's outcome.
    if (!f_) return !error_;
    if (writable_ && std::fflush(f_) != 0) failed();
    if (!temp_.empty()) return finishAtomic();
    if (std::fclose(f_) != 0) failed();
    f_ = nullptr;
    return !error_;
}

// The temporary file's bytes go to the disk before its name replaces the
// file's, and the folder is synced after: a crash leaves the earlier file or
// the whole new one, never part of it. In a batch, the write-back only
// starts here, and the batch's commit() does the rest for all its files.
bool BinaryStream::finishAtomic() {
    const int fd = ::fileno(f_);
    if (!error_) {
        // Without a batch, fsync makes the bytes durable before the rename below.
        if (batch_) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // a head start only: errors show at commit
        else if (::fsync(fd) != 0) failed();
    }
    if (std::fclose(f_) != 0) failed();
    f_ = nullptr;
    std::string temp;
    // Clearing temp_ marks the stream as done, so setMacType and discard later see no temporary
    // file.
    temp.swap(temp_);
    if (!error_ && batch_) {
        try {
            // Queued, not yet in place: the batch's commit() renames it, and the batch's
            // destructor deletes it if it is never committed.
            batch_->pending_.push_back({std::move(temp), std::move(target_)});
            return true;
        } catch (const std::bad_alloc &) {
            error_ = std::make_error_code(std::errc::not_enough_memory);
        }
    }
    // rename replaces the target in one step, so readers see the earlier file or the whole new
    // one.
    if (!error_ && ::rename(temp.c_str(), target_.c_str()) != 0) failed();
    if (!error_) {
        // In place, but a name not known to survive a crash is not saved.
        error_ = durable::syncFolderOf(target_);
        return !error_;
    }
    ::unlink(temp.c_str());
    return false;
}

void BinaryStream::discard() {
    // A direct stream just closes: the bytes written so far stay in the file.
    if (temp_.empty()) {
        close();
        return;
    }
    // The recorded error makes finishAtomic skip the sync and rename and delete the temporary
    // file; an earlier error has the same effect.
    if (!error_) error_ = std::make_error_code(std::errc::operation_canceled);  // close() then drops the temporary file
    close();
}

}  // namespace rb
