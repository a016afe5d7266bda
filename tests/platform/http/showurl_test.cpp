/*
 * Checks how URLs are handed to the desktop: which strings showURL accepts, how the opener is
 * spawned, and how paths become file: URLs. With a handler set, showURL passes each accepted URL
 * to it and launches nothing; with no handler it spawns the xdg-open found on PATH with the URL as
 * its only argument and returns without waiting for it. These tests change PATH and signal
 * dispositions for the whole process, so each one puts them back before it ends.
 */
#include "wait_until.h"

#include <rb/showurl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

TEST(ShowURL, HandlerReceivesAcceptedURLsOnly) {
    std::vector<std::string> seen;
    // The lambda holds `seen` by reference, so the handler is cleared again at the end of the
    // test, before `seen` goes out of scope and before later tests expect the real opener.
    rb::setShowURLHandler([&](const std::string &u) { seen.push_back(u); });
    EXPECT_TRUE(rb::showURL("http://example.invalid/vq/download"));
    EXPECT_TRUE(rb::showURL("mailto:someone@example.invalid"));
    EXPECT_FALSE(rb::showURL(""));
    EXPECT_FALSE(rb::showURL("--help"));
    EXPECT_FALSE(rb::showURL("/etc/passwd"));
    EXPECT_FALSE(rb::showURL("no scheme here"));
    // A URL with a scheme is still refused when it contains a newline.
    EXPECT_FALSE(rb::showURL("http://a/\nb"));
    rb::setShowURLHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"http://example.invalid/vq/download", "mailto:someone@example.invalid"}));
}

// The real path: a stand-in xdg-open first on PATH records its arguments,
// once the test lets it go on: showURL has returned by then, so it does
// not wait for the opener.
TEST(ShowURL, SpawnsOpenerWithTheURLAsOneArgumentAndNoShell) {
    char tmpl[] = "/tmp/rbhttp-showurl-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string out = dir + "/args", go = dir + "/go";
    {
        std::ofstream f(dir + "/xdg-open");
        // The script polls for the `go` file, at most 1000 times 10 ms, then writes its argument
        // count and first argument to a .tmp file and renames it, so a reader never sees a
        // half-written file.
        f << "#!/bin/sh\nn=0\nwhile [ ! -e \"" << go << "\" ] && [ $n -lt 1000 ]; do sleep 0.01; n=$((n+1)); done\n"
          << "printf '%s\\n' \"$#\" \"$1\" > \"" << out << ".tmp\"\nmv \"" << out << ".tmp\" \"" << out << "\"\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0755);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    // Putting the temporary folder first on PATH makes this script the xdg-open that showURL
    // finds.
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    // Passed through a shell, the space, `;` and `$(...)` would split the URL or create the pwned
    // files; the checks below show neither happened.
    std::string url = "http://h/a b;touch " + dir + "/pwned$(touch " + dir + "/pwned2)";
    EXPECT_TRUE(rb::showURL(url));
    // The script is still blocked waiting for `go`, so `args` can only exist here if showURL
    // waited for the opener to finish.
    EXPECT_NE(access(out.c_str(), F_OK), 0) << "showURL waited for the opener";
    // Creating the empty `go` file lets the script go on. PATH is put back at once, since the
    // opener was already found when it was spawned.
    std::ofstream{go};
    setenv("PATH", oldPath.c_str(), 1);

    std::string got;
    waitUntil(
        [&] {
            std::ifstream f(out);
            std::stringstream ss;
            ss << f.rdbuf();
            got = ss.str();
            return !got.empty();
        },
        std::chrono::seconds(5));
    // "1" shows that exactly one argument arrived, and that it is the URL byte for byte.
    EXPECT_EQ(got, "1\n" + url + "\n");
    EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/pwned2").c_str(), F_OK), 0);

    // No opener on PATH: refused, not crashed.
    setenv("PATH", dir.c_str(), 1);
    unlink((dir + "/xdg-open").c_str());
    // PATH now holds only a folder with no xdg-open in it, so no opener can be found.
    EXPECT_FALSE(rb::showURL("http://h/"));
    setenv("PATH", oldPath.c_str(), 1);
    std::system(("rm -rf " + dir).c_str());
}

TEST(ShowURL, OpenerRefusesOptionLikeTargets) {
    // An empty target or one beginning with '-' is refused; so is a program that cannot be found.
    // A target of "x" with `true` succeeds.
    EXPECT_FALSE(rb::spawnOpener("true", "--help"));
    EXPECT_FALSE(rb::spawnOpener("true", ""));
    EXPECT_FALSE(rb::spawnOpener("no-such-program-here", "x"));
    EXPECT_TRUE(rb::spawnOpener("true", "x"));
}

// The program ignores SIGPIPE and SIGXFSZ for its own writes; the opener
// starts with them at their defaults, as from a terminal.
TEST(ShowURL, TheOpenerDoesNotInheritTheIgnoredWriteSignals) {
    char tmpl[] = "/tmp/rbhttp-opener-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, opener = dir + "/opener", out = dir + "/status";
    std::ofstream(opener) << "#!/bin/sh\ngrep SigIgn /proc/$$/status > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n";
    chmod(opener.c_str(), 0755);
    // Ignored dispositions would normally carry through exec; here they are set only around the
    // spawn and reset straight after, so the other tests do not run with them.
    for (int sig : {SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_IGN);
    EXPECT_TRUE(rb::spawnOpener(opener, out));
    for (int sig : {SIGPIPE, SIGXFSZ}) std::signal(sig, SIG_DFL);
    std::string line;
    // getline on a fresh ifstream fails until the rename has put the status file in place.
    waitUntil([&] { return bool(std::getline(std::ifstream(out), line)); }, std::chrono::seconds(30));
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // Skipping the seven characters of "SigIgn:" leaves the hexadecimal mask, and stoull skips the
    // whitespace in front of it.
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    // Signal n is bit n-1 of the mask; for example SIGPIPE, 13 on Linux, is bit 12, or 0x1000.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
    std::system(("rm -rf " + dir).c_str());
}

TEST(ShowURL, FileURLsEncodeEverythingButPathCharacters) {
    EXPECT_EQ(rb::fileURL("/tmp/a-b_c.d~/e"), "file:///tmp/a-b_c.d~/e");
    // Only unreserved characters and '/' are kept: the space becomes %20, '%' becomes %25, and
    // ';', '$', '(', ')' and the newline become %3B, %24, %28, %29 and %0A.
    EXPECT_EQ(rb::fileURL("/x y/%;$(z)\n"), "file:///x%20y/%25%3B%24%28z%29%0A");
    // Each byte of a multi-byte character is escaped on its own, as uppercase hexadecimal.
    EXPECT_EQ(rb::fileURL("/\xC3\xA9"), "file:///%C3%A9");
}

}  // namespace
