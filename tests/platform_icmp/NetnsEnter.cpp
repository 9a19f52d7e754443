/*
 * Replaces the process image through execvp, with an environment variable that outlives the exec
 * as the mark of the second run.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "NetnsEnter.h"

void EnterOwnNetworkNamespace(int argc, char** argv, const char* script) {
    if (std::getenv("HG_IN_TEST_NETNS") != nullptr) {
        return;
    }
    ::setenv("HG_IN_TEST_NETNS", "1", 1);
    std::vector<std::string> args = {"unshare", "-n", "sh", script, "/proc/self/exe"};
    char self[4096];
    // Resolved before the exec, after which /proc/self/exe would name another program; readlink
    // adds no terminator, hence the spare byte.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        self[n] = '\0';
        args.back() = self;
    }
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    std::vector<char*> raw;
    for (std::string& a : args) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    ::execvp(raw[0], raw.data());
    std::perror("unshare");
    std::exit(1);
}
