#include "base/OffThread.h"

#include <QLoggingCategory>

#include <exception>

namespace {
Q_LOGGING_CATEGORY(lcWork, "hangguard.work", QtInfoMsg)
} // namespace

namespace offthread {

QString CurrentErrorText() {
    if (!std::current_exception()) {
        return QStringLiteral("no error");
    }
    try {
        throw;
    } catch (const std::exception& e) {
        // HgError's what() is its text in UTF-8.
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an error of unknown kind");
    }
}

std::shared_ptr<Route> Route::To(QObject* context) {
    std::shared_ptr<Route> route(new Route);
    route->context_ = context;
    // Direct: the route closes on the context's thread, inside its destruction, before the
    // object's queued calls are thrown away.
    route->watch_ =
        QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Route>(route)] {
            if (const std::shared_ptr<Route> r = weak.lock()) {
                r->Close();
            }
        });
    return route;
}

Route::~Route() {
    QObject::disconnect(watch_);
}

void Route::Post(std::function<void()> deliver) {
    std::lock_guard lock(m_);
    if (context_ == nullptr) {
        return;
    }
    // Under the lock: the context can't be destroyed between the check and the post.
    QMetaObject::invokeMethod(
        context_,
        [self = shared_from_this(), deliver = std::move(deliver)] {
            if (!self->IsOpen()) {
                return;
            }
            try {
                deliver();
            } catch (...) {
                qCCritical(lcWork).noquote()
                    << "an error escaped the delivery of a job's result:" << CurrentErrorText();
            }
        },
        Qt::QueuedConnection);
}

void Route::Close() {
    QMetaObject::Connection watch;
    {
        std::lock_guard lock(m_);
        context_ = nullptr;
        watch = std::exchange(watch_, QMetaObject::Connection());
    }
    QObject::disconnect(watch);
}

bool Route::IsOpen() {
    std::lock_guard lock(m_);
    return context_ != nullptr;
}

} // namespace offthread
