/*
 * Runs a handler and reports an escaping exception, catching HgError ahead of its base class.
 */
#include "core/ErrorSink.h"

void RunGuarded(const ErrorSink& sink, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const HgError& e) {
        sink(e.text);
    } catch (const std::exception& e) {
        sink(QString::fromUtf8(e.what()));
    }
}
