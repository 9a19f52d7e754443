/*
 * Shows one of two state images in the system tray and reports double clicks. Each activation goes
 * to clicks_ with its time and the desktop's double-click interval, and DoubleClicked is emitted
 * only when clicks_ accepts it.
 */
#include "app/QtTrayIcon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

QtTrayIcon::QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images)
    : icon_(this), programIcon_(programIcon), images_(images) {
    icon_.setIcon(programIcon_);
    // Started before the connection below, so the first activation already has a valid time.
    clock_.start();
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (!clicks_.Activated(r, clock_.elapsed(),
                               QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
            return;
        }
        // The second right press opened the menu again: a double click is no request for it.
        if (r == QSystemTrayIcon::Context && icon_.contextMenu() != nullptr) {
            icon_.contextMenu()->hide();
        }
        emit DoubleClicked();
    });
}

void QtTrayIcon::SetImageIndex(int index) {
    index_ = index;
    // An index outside 0 and 1 shows the program icon, though index_ still keeps the number given.
    const bool known = index >= 0 && index < static_cast<int>(images_.size());
    icon_.setIcon(known ? images_[static_cast<size_t>(index)] : programIcon_);
}
