/*
 * Shrinks a fixed-size window to its screen's available area when it doesn't fit, and lets its
 * contents scroll. Show and move events, a change of screen and a change of the available area all
 * lead to Fit, which computes the size afresh from full_, so the window grows back when there is
 * room again. Wrap moves the contents into the scroll area the first time that is needed, and they
 * stay there.
 */
#include "window/ScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// The window must already have its full size here, since full_ is never updated. A window already
// visible is fitted at once, as its show event has passed.
ScreenFit::ScreenFit(QWidget& window) : QObject(&window), window_(window), full_(window.size()) {
    window_.installEventFilter(this);
    if (window_.isVisible()) {
        Fit();
    }
}

bool ScreenFit::Scrolling() const {
    // The scroll area remains after the window has grown back, so its existence alone doesn't mean
    // that anything scrolls.
    return scroll_ != nullptr && window_.size() != full_;
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
            Fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::FollowScreen() {
    QWindow* handle = window_.windowHandle();
    // The native window may not exist yet; following_ then stays false and the next Fit tries
    // again. Once set, it keeps the signal from being connected twice.
    if (following_ || handle == nullptr) {
        return;
    }
    following_ = true;
    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
        if (screen != nullptr) {
            connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::Fit,
                    Qt::UniqueConnection);
        }
        Fit();
    });
    if (QScreen* screen = handle->screen()) {
        connect(screen, &QScreen::availableGeometryChanged, this, &ScreenFit::Fit,
                Qt::UniqueConnection);
    }
}

void ScreenFit::Fit() {
    QScreen* screen = window_.screen();
    if (fitting_ || screen == nullptr) {
        return;
    }
    // Resizing and moving the window below can send a move event, which would enter Fit again
    // through the event filter.
    fitting_ = true;
    FollowScreen();
    const QRect area = screen->availableGeometry();
    QSize frame = window_.frameGeometry().size() - window_.geometry().size();
    if (frame.isEmpty() && (full_.width() > area.width() || full_.height() > area.height())) {
        // Not placed by the window manager yet: room for a title bar and borders.
        frame = QSize(8, window_.style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    }
    // For example, a 900 x 700 window on an 800 x 600 area with a 24 pixel title bar has an
    // assumed frame of 8 x 32, which leaves 792 x 568 for the window.
    const QSize room = area.size() - frame;
    const QSize size(std::clamp(room.width(), 1, full_.width()),
                     std::clamp(room.height(), 1, full_.height()));
    if (size != full_ && scroll_ == nullptr) {
        Wrap();
    }
    if (window_.size() != size || window_.minimumSize() != size || window_.maximumSize() != size) {
        window_.setFixedSize(size);
    }
    if (size != full_) {
        // On the screen, the title bar included.
        const QRect placed(window_.pos(), size + frame);
        if (!area.contains(placed)) {
            // right() is the last pixel inside the area, hence the + 1: with an area from 0 to 999
            // and a width of 800, x is at most 200.
            const int x = std::clamp(placed.x(), area.left(), area.right() - placed.width() + 1);
            const int y = std::clamp(placed.y(), area.top(), area.bottom() - placed.height() + 1);
            window_.move(x, y);
        }
    }
    fitting_ = false;
}

void ScreenFit::Wrap() {
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("ScreenFitContents"));
    contents->setFixedSize(full_);
    // Listed before the scroll area is created, so that it isn't moved into its own contents.
    const QList<QWidget*> children = window_.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Dialogs and other top-level children keep the window as their parent.
        if (child->isWindow()) {
            continue;
        }
        // A new parent hides a widget: those that were shown are shown again.
        const bool shown = !child->isHidden();
        // setParent puts the widget at (0, 0) of its new parent, so its place is saved and
        // restored.
        const QPoint at = child->pos();
        child->setParent(contents);
        child->move(at);
        child->setVisible(shown);
    }
    scroll_ = new QScrollArea(&window_);
    scroll_->setObjectName(QStringLiteral("ScreenFitScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidget(contents);
    auto* layout = new QVBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    scroll_->show();
}
