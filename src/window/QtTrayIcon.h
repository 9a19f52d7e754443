#pragma once

#include "window/TrayClicks.h"
#include "window/ports/TrayIcon.h"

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
    // makeWhenAvailable: the framework's icon is made only at a Show while `available` says there
    // is a tray. The framework asks for a StatusNotifierItem host once, when its first icon is
    // made, and keeps the answer for the session; where no XEmbed tray can exist, an icon made
    // before the host would never appear.
    QtTrayIcon(const QIcon& programIcon, const std::array<QIcon, 2>& images,
               bool statusNotifierHost = false, std::function<bool()> available = {},
               bool makeWhenAvailable = false);
    void SetImageIndex(int index) override;
    int ImageIndex() const override { return index_; }
    void SetToolTip(const QString& text) override;
    void SetMenu(QMenu* menu) override;
    void Show() override;
    void ShowMessage(const QString& title, const QString& text) override;
    bool Available() const override {
        return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void Make();
    const QIcon& Image() const;
    // Long enough to read a path and a command.
    static constexpr int kMessageMs = 20000;
    // A child, so that tests can reach the real icon; null until it is made.
    QSystemTrayIcon* icon_ = nullptr;
    QString toolTip_;
    QMenu* menu_ = nullptr;
    QIcon programIcon_;
    std::array<QIcon, 2> images_;
    int index_ = -1;
    bool statusNotifierHost_ = false;
    std::function<bool()> available_;
    TrayClicks clicks_;
    QElapsedTimer clock_;
};
