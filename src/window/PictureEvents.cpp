/*
 * Watches a picture's events: a left double-click runs the stored action and a context-menu
 * request opens the menu, while other events go on to the picture.
 */
#include "window/PictureEvents.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

PictureEvents::PictureEvents(QWidget* picture, std::function<void()> onDoubleClick, QMenu* menu)
    : QObject(picture), onDoubleClick_(std::move(onDoubleClick)), menu_(menu) {
    picture->installEventFilter(this);
}

bool PictureEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && onDoubleClick_ &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        onDoubleClick_();
        return true;
    }
    if (event->type() == QEvent::ContextMenu && menu_ != nullptr) {
        // popup returns without waiting for a choice, so the filter does not block here.
        menu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}
