#include "window/QtTrayIcon.h"

QtTrayIcon::QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images)
    : programIcon_(programIcon), images_(images) {
    icon_.setIcon(programIcon_);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) {
            emit DoubleClicked();
        }
    });
}

void QtTrayIcon::SetImageIndex(int index) {
    index_ = index;
    const bool known = index >= 0 && index < static_cast<int>(images_.size());
    icon_.setIcon(known ? images_[static_cast<size_t>(index)] : programIcon_);
}
