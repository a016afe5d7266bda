#include "rb/showurl.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <thread>

extern char **environ;

namespace rb {

namespace {

// Function-local, so that a handler set during another file's static
// initialisation is not wiped out afterwards.
std::mutex &handlerMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string &)> &handler() {
    static std::function<void(const std::string &)> h;
    return h;
}

bool acceptable(const std::string &url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (char ch : url) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

void setShowURLHandler(std::function<void(const std::string &)> h) {
    std::lock_guard lock(handlerMutex());
    handler() = std::move(h);
}

bool showURL(const std::string &url) {
    if (!acceptable(url)) return false;
    {
        std::unique_lock lock(handlerMutex());
        if (handler()) {
            auto h = handler();
            lock.unlock();
            h(url);
            return true;
        }
    }
    return spawnOpener("xdg-open", url);
}

bool spawnOpener(const std::string &program, const std::string &target) {
    if (target.empty() || target[0] == '-') return false;
    std::string prog = program;
    std::string arg = target;
    char *argv[] = {prog.data(), arg.data(), nullptr};
    // The signals a program ignores for its own writes (a closed pipe, a
    // file-size limit: the write fails instead) are at their defaults in
    // the opener, a shell script whose pipelines count on SIGPIPE.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, prog.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (failed) return false;
    // Reap the child whenever it ends, without holding up the caller.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

std::string fileURL(const std::string &path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char ch : path) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url += ch;
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

}  // namespace rb
