/*
 * Builds a header button over a body of item buttons and keeps the bar's state in its own fields.
 * Setters change a field first and then bring the widgets in line with it. Clicks on the buttons
 * run through ClickHeader and ClickItem, which code can call too, and leave as CollapsedChange and
 * ItemClick.
 */
#include "app/XPBar.h"

#include <QPushButton>
#include <QVBoxLayout>

XPBar::XPBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new QPushButton(this);
    header_->setObjectName("header");
    header_->setFlat(true);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setStyleSheet("text-align: left; font-weight: bold; padding: 4px;");
    layout->addWidget(header_);
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(8, 4, 4, 4);
    bodyLayout_->setSpacing(2);
    layout->addWidget(body_);
    // Matches the initial collapsed_ of true; otherwise the first header click would show a body
    // that is already visible.
    body_->setVisible(false);
    connect(header_, &QPushButton::clicked, this, &XPBar::ClickHeader);
}

QString XPBar::Caption() const { return header_->text(); }

void XPBar::SetCaption(const QString& caption) { header_->setText(caption); }

void XPBar::SetIcon(const QIcon& icon) { header_->setIcon(icon); }

int XPBar::AddItem(const QString& caption) {
    auto* button = new QPushButton(caption, body_);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Taken before the push, so the first item gets 0. The lambda below keeps this number, which
    // stays right because items are only appended.
    const int index = ItemCount();
    items_.push_back(Item{button, false, true});
    bodyLayout_->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, index] { ClickItem(index); });
    UpdateItem(index);
    return index;
}

// The item accessors use at(), so an index out of range throws instead of reading past the list.
QString XPBar::ItemCaption(int index) const { return items_.at(index).button->text(); }

bool XPBar::ItemMarked(int index) const { return items_.at(index).marked; }

void XPBar::SetItemMarked(int index, bool marked) {
    items_.at(index).marked = marked;
    UpdateItem(index);
}

bool XPBar::ItemVisible(int index) const { return items_.at(index).visible; }

void XPBar::SetItemVisible(int index, bool visible) {
    items_.at(index).visible = visible;
    UpdateItem(index);
}

// A k that matches no item, such as -1, clears every mark.
void XPBar::MarkOnly(int k) {
    for (int i = 0; i < ItemCount(); ++i) {
        SetItemMarked(i, i == k);
    }
}

QPushButton* XPBar::ItemButton(int index) const { return items_.at(index).button; }

void XPBar::SetCollapsed(bool collapsed) {
    // Without this return, a slot that sets the same state again would emit once more.
    if (collapsed == collapsed_) {
        return;
    }
    // Stored before the signal, so a slot that reads Collapsed() sees the new state.
    collapsed_ = collapsed;
    body_->setVisible(!collapsed);
    emit CollapsedChange(collapsed);
}

void XPBar::ClickHeader() { SetCollapsed(!collapsed_); }

void XPBar::ClickItem(int index) {
    // Unlike the accessors, a bad index is ignored here, and so is a hidden item, which code could
    // otherwise still click.
    if (index < 0 || index >= ItemCount() || !items_[index].visible) {
        return;
    }
    emit ItemClick(index);
}

void XPBar::UpdateItem(int index) {
    Item& item = items_.at(index);
    // In a collapsed bar the button stays unseen even when this is true, so item.visible holds the
    // item's state, not the widget's isVisible().
    item.button->setVisible(item.visible);
    item.button->setStyleSheet(item.marked ? "text-align: left; font-weight: bold; color: #0a246a;"
                                           : "text-align: left;");
}
