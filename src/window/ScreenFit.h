#pragma once

#include <QObject>
#include <QSize>

class QScrollArea;
class QWidget;

// Keeps a window of fixed layout on its screen. Where the screen's available area is smaller
// than the window (a high scale factor on a small screen), the window takes the area's size,
// its contents go into a scroll area and it is moved onto the screen, so every control stays
// reachable; where it fits, the window keeps its fixed size. Looked at when the window is shown,
// placed by the window manager, or changes screen.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // `window` has a fixed size and absolutely placed children.
    explicit ScreenFit(QWidget& window);

    void Fit();
    // The contents scroll: the window is smaller than its layout.
    bool Scrolling() const;
    QScrollArea* ScrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Wrap();
    void FollowScreen();

    QWidget& window_;
    const QSize full_;
    QScrollArea* scroll_ = nullptr;
    bool fitting_ = false;
    bool following_ = false;
};
