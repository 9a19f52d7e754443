#pragma once

#include "core/ErrorSink.h"

#include <functional>

class Dialogs;

// The standard error box as the core's error sink: the message followed by ".".
ErrorSink ErrorBox(Dialogs& dialogs);

// Runs a handler bound to a signal: an escaping error never crosses the event loop, it is shown
// in the standard error box.
void Guarded(Dialogs& dialogs, const std::function<void()>& handler);
