// A test binary whose tests each need a process of their own (one
// application per process): run whole, or with a filter that selects more
// than one test, it runs itself once per test selected, each run ending
// with it however it ends.
#pragma once

#include "ends_with_parent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The tests `filter` selects, as Suite.Name, read from the binary's own
// --gtest_list_tests.
inline std::vector<std::string> testsSelectedBy(const std::string &filter) {
    std::vector<std::string> names;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return names;
    self[n] = 0;  // the shell that runs the command has a /proc/self of its own
    std::string command = std::string("'") + self + "' --gtest_list_tests '--gtest_filter=" + filter + "'";
    std::FILE *list = popen(command.c_str(), "r");
    if (!list) return names;
    std::string suite;
    char line[1024];
    while (std::fgets(line, sizeof line, list)) {
        std::string l(line);
        l = l.substr(0, l.find_first_of("#\n"));
        while (!l.empty() && l.back() == ' ') l.pop_back();
        if (l.empty()) continue;
        if (l[0] != ' ') suite = l;  // "Suite."
        else names.push_back(suite + l.substr(l.find_first_not_of(' ')));
    }
    pclose(list);
    return names;
}

inline int runEachTestInItsOwnProcess(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    const std::string selected = GTEST_FLAG_GET(filter);
    std::vector<std::string> names = testsSelectedBy(selected);
    if (names.size() <= 1 || selected.find('\'') != std::string::npos) return RUN_ALL_TESTS();
    int passed = 0, failed = 0;
    for (const std::string &name : names) {
        std::string filter = "--gtest_filter=" + name;
        std::fflush(stdout);
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            endWithParent(parent);
            char *args[] = {argv[0], filter.data(), nullptr};
            execv("/proc/self/exe", args);
            _exit(127);
        }
        int status = 0;
        bool ok = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
