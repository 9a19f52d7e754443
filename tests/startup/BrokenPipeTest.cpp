/*
 * Checks both sides of how BrokenPipe::Survive treats SIGPIPE: the process's own write to a pipe
 * without a reader must fail with EPIPE, and a program it starts must not inherit an ignored
 * SIGPIPE. An exec resets caught signals to the default but keeps ignored ones, so the second test
 * reads the mask from a freshly started grep.
 */
#include "platform/linux/process/BrokenPipe.h"
#include "support/InChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The SigIgn mask a program started from this process reads of itself.
unsigned long long IgnoredInAChild() {
    int out[2];
    if (::pipe(out) != 0) {
        // All ones includes kPipeBit, so a failed reading counts as "ignored" and can't pass for
        // the default.
        return ~0ULL;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl("/bin/grep", "grep", "^SigIgn:", "/proc/self/status", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    // The read reports the end only when no write end is left open, so the parent's copy must be
    // closed before this loop.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const size_t colon = text.find(':');
    return colon == std::string::npos ? ~0ULL
                                      : std::strtoull(text.c_str() + colon + 1, nullptr, 16);
}

// Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, so bit 12, 0x1000.
constexpr unsigned long long kPipeBit = 1ULL << (SIGPIPE - 1);

} // namespace

TEST(BrokenPipe, AWriteToAClosedPipeFailsAndTheProcessGoesOn) {
    const int code = InChild([] {
        if (!BrokenPipe::Survive()) {
            return 2;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            return 3;
        }
        ::close(fds[0]);
        const ssize_t written = ::write(fds[1], "x", 1);
        return written == -1 && errno == EPIPE ? 0 : 4;
    });
    EXPECT_EQ(code, 0) << "100: ended by the signal; 4: the write did not fail with EPIPE";
}

TEST(BrokenPipe, ProgramsStartedLaterGetTheDefault) {
    // An ignored SIGPIPE would be handed on to every program the process starts.
    const int ignoredBefore = InChild([] {
        std::signal(SIGPIPE, SIG_IGN);
        return (IgnoredInAChild() & kPipeBit) != 0 ? 0 : 1;
    });
    // Without this control, a mask wrongly read as zero would let the check below pass.
    ASSERT_EQ(ignoredBefore, 0) << "the check can't see an ignored SIGPIPE";
    const int code = InChild([] {
        BrokenPipe::Survive();
        return (IgnoredInAChild() & kPipeBit) == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}
