/*
 * Installs an empty SIGPIPE handler for the whole process; SA_RESTART lets restartable calls it
 * interrupts go on.
 */
#include "platform/linux/process/BrokenPipe.h"

#include <csignal>

namespace BrokenPipe {

namespace {

void Nothing(int) {}

} // namespace

bool Survive() {
    struct sigaction action {};
    action.sa_handler = Nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &action, nullptr) == 0;
}

} // namespace BrokenPipe
