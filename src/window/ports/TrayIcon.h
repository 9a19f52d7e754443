#pragma once

#include <QObject>
#include <QString>

class QMenu;

// The notification-area icon. Image index 0 red mark, 1 green mark; any other index shows the
// program icon.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    virtual void SetImageIndex(int index) = 0;
    virtual int ImageIndex() const = 0;
    virtual void SetToolTip(const QString& text) = 0;
    virtual void SetMenu(QMenu* menu) = 0;
    virtual void Show() = 0;
    // A balloon message beside the icon (a warning); nothing where the desktop has no tray.
    virtual void ShowMessage(const QString& title, const QString& text) = 0;
    // False when the desktop has no system tray at all.
    virtual bool Available() const = 0;
signals:
    // The show/hide gesture: an XEmbed tray's double click of any button, a StatusNotifierItem
    // host's single click.
    void DoubleClicked();
};
