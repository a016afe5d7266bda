// A FAT file system of the test's own, as on a camera's card or a USB
// stick: a small image made with mkfs.vfat (dosfstools) and mounted as
// root, in a mount namespace of the process's own, so that nobody else
// sees it and it goes with the process however that ends. The kernel's
// vfat is used where it has one, else fusefat (FUSE), which the process
// ends with it. Where neither can be had, reason() says why, for the
// test's skip. A test makes it before anything starts a thread: threads
// started before the namespace stay outside it.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class FatFolder {
public:
    // Mounts a new 16 MB FAT image on `dir` (made when missing; the image
    // lies beside it).
    explicit FatFolder(const std::filesystem::path &dir) : dir_(dir), image_(dir.string() + ".img") {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            reason_ = "mounting a FAT image needs root";
            return;
        }
        std::string mkfs = found("mkfs.vfat");
        if (mkfs.empty()) {
            reason_ = "mkfs.vfat (dosfstools) is not installed";
            return;
        }
        std::error_code ec;
        fs::create_directories(dir_, ec);
        { std::ofstream(image_.string(), std::ios::binary | std::ios::trunc); }
        fs::resize_file(image_, 16 << 20, ec);
        if (ec || run({mkfs, "-F", "16", image_.string()}) != 0) {
            reason_ = "mkfs.vfat could not make the image";
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason_ = std::string("no mount namespace of the test's own: ") + std::strerror(errno);
            return;
        }
        std::string mount = found("mount");
        if (!mount.empty() && run({mount, "-t", "vfat", "-o", "loop", image_.string(), dir_.string()}) == 0) {
            kernel_ = true;
            return;
        }
        std::string fuse = found("fusefat");
        if (fuse.empty()) {
            reason_ = "the kernel has no vfat here, and fusefat is not installed";
            return;
        }
        const pid_t parent = ::getpid();
        const std::string image = image_.string(), at = dir_.string();
        fuse_ = ::fork();
        if (fuse_ == 0) {
            // Ended with the test's process, it unmounts as it goes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(fuse.c_str(), fuse.c_str(), "-f", "-o", "rw+", image.c_str(), at.c_str(), nullptr);
            ::_exit(127);
        }
        // A real process: a generous time for it to mount.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!isMountPoint() && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (fuse_ > 0 && ::waitpid(fuse_, &status, WNOHANG) == fuse_) {
                fuse_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!isMountPoint()) reason_ = "fusefat could not mount the image";
    }

    ~FatFolder() {
        if (isMountPoint() && ::umount2(dir_.c_str(), 0) != 0) ::umount2(dir_.c_str(), MNT_DETACH);
        if (fuse_ > 0) {
            ::kill(fuse_, SIGTERM);
            ::waitpid(fuse_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove(image_, ec);
    }
    FatFolder(const FatFolder &) = delete;
    FatFolder &operator=(const FatFolder &) = delete;

    bool mounted() const { return reason_.empty() && isMountPoint(); }
    // Why it is not mounted.
    const std::string &reason() const { return reason_; }
    // Whether it is the kernel's vfat (else fusefat).
    bool kernel() const { return kernel_; }

private:
    // A program in the PATH or the system's folders; empty when none.
    static std::string found(const std::string &name) {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        path += ":/usr/sbin:/sbin:/usr/bin:/bin";
        for (size_t at = 0; at <= path.size();) {
            size_t end = path.find(':', at);
            if (end == std::string::npos) end = path.size();
            std::string candidate = path.substr(at, end - at) + "/" + name;
            if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
            at = end + 1;
        }
        return {};
    }
    // Runs a program with its output thrown away; its exit status, or -1.
    static int run(const std::vector<std::string> &args) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool isMountPoint() const {
        struct stat here {
        }, above{};
        return ::stat(dir_.c_str(), &here) == 0 && ::stat(dir_.parent_path().c_str(), &above) == 0 &&
               here.st_dev != above.st_dev;
    }

    std::filesystem::path dir_, image_;
    std::string reason_;
    bool kernel_ = false;
    pid_t fuse_ = -1;
};
