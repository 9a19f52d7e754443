#include "window/QtTrayIcon.h"

#include "core/Log.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleHints>

QtTrayIcon::QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images,
                       bool statusNotifierHost, std::function<bool()> available,
                       bool makeWhenAvailable)
    : programIcon_(programIcon), images_(images), statusNotifierHost_(statusNotifierHost),
      available_(std::move(available)) {
    clock_.start();
    if (!makeWhenAvailable) {
        Make();
    }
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
    if (reason == QSystemTrayIcon::Context && menu_ != nullptr) {
        menu_->hide();
    }
    emit DoubleClicked();
}

void QtTrayIcon::Make() {
    icon_ = new QSystemTrayIcon(Image(), this);
    icon_->setToolTip(toolTip_);
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) { Activated(r); });
}

const QIcon& QtTrayIcon::Image() const {
    const bool known = index_ >= 0 && index_ < static_cast<int>(images_.size());
    return known ? images_[static_cast<size_t>(index_)] : programIcon_;
}

void QtTrayIcon::SetImageIndex(int index) {
    index_ = index;
    if (icon_ != nullptr) {
        icon_->setIcon(Image());
    }
}

void QtTrayIcon::SetToolTip(const QString& text) {
    toolTip_ = text;
    if (icon_ != nullptr) {
        icon_->setToolTip(text);
    }
}

void QtTrayIcon::SetMenu(QMenu* menu) {
    menu_ = menu;
    if (icon_ != nullptr) {
        icon_->setContextMenu(menu);
    }
}

void QtTrayIcon::Show() {
    if (icon_ == nullptr) {
        if (!Available()) {
            return;
        }
        qCInfo(lcSession) << "tray: a StatusNotifierItem host is there: the icon is made";
        Make();
    }
    icon_->show();
}

void QtTrayIcon::ShowMessage(const QString& title, const QString& text) {
    // No icon yet: there is no tray to show it beside.
    if (icon_ != nullptr) {
        icon_->showMessage(title, text, QSystemTrayIcon::Warning, kMessageMs);
    }
}
