#pragma once

#include "window/TrayClicks.h"
#include "window/TrayIcon.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <array>
#include <functional>

// The tray icon of the real program.
class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    // statusNotifierHost: the icon sits in a StatusNotifierItem host, whose single click (what
    // Plasma and GNOME's AppIndicator extension send) toggles the window, as an XEmbed tray's
    // double click does.
    // available: whether there is a tray now, where the framework's own answer would wait on the
    // session bus (empty: the framework's answer).
    QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images,
               bool statusNotifierHost = false, std::function<bool()> available = {});
    void SetImageIndex(int index) override;
    int ImageIndex() const override { return index_; }
    void SetToolTip(const QString& text) override { icon_.setToolTip(text); }
    void SetMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
    void Show() override { icon_.show(); }
    void ShowMessage(const QString& title, const QString& text) override {
        icon_.showMessage(title, text, QSystemTrayIcon::Warning, kMessageMs);
    }
    bool Available() const override {
        return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // Long enough to read a path and a command.
    static constexpr int kMessageMs = 20000;
    // A child, so that tests can reach the real icon.
    QSystemTrayIcon icon_;
    QIcon programIcon_;
    std::array<QIcon, 2> images_;
    int index_ = -1;
    bool statusNotifierHost_ = false;
    std::function<bool()> available_;
    TrayClicks clicks_;
    QElapsedTimer clock_;
};
