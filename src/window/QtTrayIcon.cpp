#include "window/QtTrayIcon.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

QtTrayIcon::QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images,
                       bool statusNotifierHost, std::function<bool()> available)
    : icon_(this), programIcon_(programIcon), images_(images),
      statusNotifierHost_(statusNotifierHost), available_(std::move(available)) {
    icon_.setIcon(programIcon_);
    clock_.start();
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { Activated(r); });
    // Under X11 the icon is a widget of ours that turns the second press of a right or middle
    // double click into a double-click event and reports nothing for it.
    qApp->installEventFilter(this);
}

bool QtTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && watched->inherits("QSystemTrayIconSys")) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::RightButton) {
            Activated(QSystemTrayIcon::Context);
        } else if (button == Qt::MiddleButton) {
            Activated(QSystemTrayIcon::MiddleClick);
        }
    }
    return false;
}

void QtTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (statusNotifierHost_ && reason == QSystemTrayIcon::Trigger) {
        // The host's Activate: one click, never two that make a double click.
        emit DoubleClicked();
        return;
    }
    if (!clicks_.Activated(reason, clock_.elapsed(),
                           QApplication::styleHints()->mouseDoubleClickInterval())) {
        return;
    }
    // A right press opens the menu; a double click is no request for it.
    if (reason == QSystemTrayIcon::Context && icon_.contextMenu() != nullptr) {
        icon_.contextMenu()->hide();
    }
    emit DoubleClicked();
}

void QtTrayIcon::SetImageIndex(int index) {
    index_ = index;
    const bool known = index >= 0 && index < static_cast<int>(images_.size());
    icon_.setIcon(known ? images_[static_cast<size_t>(index)] : programIcon_);
}
