#pragma once

#include "window/ports/Dialogs.h"
#include "window/ErrorGuard.h"

#include <utility>

// Wraps a handler for a signal connection so that an escaping error is shown, not thrown
// into the event loop.
template <class F> auto GuardedSlot(Dialogs& dialogs, F handler) {
    return [&dialogs, handler = std::move(handler)](auto&&...) {
        Guarded(dialogs, [&] { handler(); });
    };
}
