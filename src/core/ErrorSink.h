#pragma once

#include "core/HgError.h"

#include <functional>

// Where the core reports an error that escaped a handler it runs for a signal: the window shows
// it in the error box, the service logs it. The handler's remaining steps are skipped.
using ErrorSink = std::function<void(const QString& message)>;

// Runs handler; an escaping error goes to sink, never into the event loop.
void RunGuarded(const ErrorSink& sink, const std::function<void()>& handler);
