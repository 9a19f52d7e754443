#pragma once

#include <QObject>
#include <functional>

class QMenu;
class QWidget;

// Gives a picture what a label lacks: a double-click action and a right-click menu. Installed
// as an event filter on the picture, and owned by it.
class PictureEvents final : public QObject {
    Q_OBJECT
public:
    PictureEvents(QWidget* picture, std::function<void()> onDoubleClick, QMenu* menu = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onDoubleClick_;
    QMenu* menu_;
};
