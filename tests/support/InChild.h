#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Runs body in a child process and gives its exit code (100 when it did not exit): for what
// lasts as long as a process or changes it for good (a memory lock, a dropped user, a policy).
template <typename Body> int InChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
