#include "window/XPBar.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

int gAnimationMs = 150;
constexpr int kHeaderHeight = 25;
constexpr int kHeaderPad = 6;
constexpr int kIconSize = 18;
constexpr int kKnobSize = 17;

// A button drawn by the bar, which repaints as the mouse comes and goes. The keyboard reaches it
// by Tab (a click doesn't move the focus, as before); Enter and Space press it, and the arrow
// keys walk the sidebar's headers and shown items in their order.
class HoverButton : public QPushButton {
public:
    explicit HoverButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::TabFocus); }
    HoverButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier) {
                click();
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            Walk(e->key() == Qt::Key_Down);
            return;
        default:
            break;
        }
        QPushButton::keyPressEvent(e);
    }
    // Drawn over the button: the dotted or highlighted frame of the style.
    void PaintFocus(QPainter& p) {
        if (!hasFocus()) {
            return;
        }
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    void enterEvent(QEnterEvent* e) override {
        hover_ = true;
        update();
        QPushButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hover_ = false;
        update();
        QPushButton::leaveEvent(e);
    }
    bool hover_ = false;

private:
    // The next (or previous) shown sidebar button in the focus chain; the walk ends at anything
    // else that takes focus.
    void Walk(bool forward) {
        for (QWidget* w = forward ? nextInFocusChain() : previousInFocusChain(); w != this;
             w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
            if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) {
                continue;
            }
            if (dynamic_cast<HoverButton*>(w) != nullptr) {
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            }
            return;
        }
    }
};

// The header: a gradient strip with the icon, the caption and a round expand/collapse button.
class Header final : public HoverButton {
public:
    explicit Header(XPBar* bar) : HoverButton(bar), bar_(bar) {
        setFixedHeight(kHeaderHeight);
        setCursor(Qt::PointingHandCursor);
        // The bar takes the sidebar's width whatever its caption's length.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const XPBarColors& c = bar_->Colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, 0.5);
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0, 0, 0, 6), 5, 5);
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, c.headerFrom);
        g.setColorAt(1, c.headerTo);
        p.save();
        p.setClipRect(rect());
        p.fillPath(path, g);
        if (c.border.isValid()) {
            p.setPen(c.border);
            p.drawPath(path);
        }
        p.restore();

        const QIcon icon = bar_->Icon();
        if (!icon.isNull()) {
            icon.paint(&p, QRect(kHeaderPad, (height() - kIconSize) / 2, kIconSize, kIconSize));
        }
        // The round button on the right with a chevron up (expanded) or down (collapsed).
        const int d = kKnobSize;
        const QRectF knob(width() - d - kHeaderPad, (height() - d) / 2.0, d, d);
        p.setPen(QPen(c.headerText.lighter(hover_ ? 130 : 100), 1));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(knob);
        const QPointF m = knob.center();
        const qreal dir = bar_->Collapsed() ? 1 : -1;
        p.setPen(QPen(c.headerText, 1.6));
        for (qreal off : {-2.5, 1.5}) {
            const qreal y = m.y() + dir * off;
            p.drawPolyline(QPolygonF{
                {m.x() - 3.5, y - dir * 2}, {m.x(), y + dir * 1.5}, {m.x() + 3.5, y - dir * 2}});
        }

        const QFont f = bar_->CaptionFont();
        p.setFont(f);
        const QRect text = bar_->CaptionRect();
        const QString caption =
            QFontMetrics(f).elidedText(bar_->Caption(), Qt::ElideRight, text.width());
        // A light halo keeps the caption readable where the gradient runs dark.
        p.setPen(QColor(255, 255, 255, 150));
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            p.drawText(text.translated(d), Qt::AlignVCenter | Qt::AlignLeft, caption);
        }
        p.setPen(hover_ ? c.headerText.lighter(140) : c.headerText);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, caption);
        PaintFocus(p);
    }

private:
    XPBar* bar_;
};

// The body under the header: the items on the body colour, framed by the border colour, with
// the separator line under the header.
class Body final : public QWidget {
public:
    explicit Body(XPBar* bar) : QWidget(bar), bar_(bar) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const XPBarColors& c = bar_->Colors();
        QPainter p(this);
        p.fillRect(rect(), c.body);
        if (c.border.isValid()) {
            p.setPen(c.border);
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        if (c.separator.isValid()) {
            p.setPen(c.separator);
            p.drawLine(0, 0, width() - 1, 0);
        }
    }

private:
    XPBar* bar_;
};

} // namespace

// An item: its caption on the body, framed on a light ground when marked, underlined in the
// hot-track colour under the mouse. Painted here rather than by a style sheet, which would cost
// every item a style of its own to build and polish at the start.
class BarItem final : public HoverButton {
public:
    BarItem(const QString& caption, XPBar* bar, QWidget* parent)
        : HoverButton(caption, parent), bar_(bar) {}
    bool Marked() const { return marked_; }
    void SetMarked(bool marked) {
        if (marked_ != marked) {
            marked_ = marked;
            update();
        }
    }
    // The caption with 4 x 2 pixels of padding and a 1-pixel border around it.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.size(Qt::TextShowMnemonic, text()).width() + 2 * (kItemPadX + 1),
                fm.height() + 2 * (kItemPadY + 1)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const XPBarColors& c = bar_->Colors();
        QPainter p(this);
        QColor text = c.itemText;
        if (marked_) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(126, 167, 228));
            p.setBrush(QColor(255, 255, 255, 190));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            p.setRenderHint(QPainter::Antialiasing, false);
            text = c.itemText.darker(160);
        }
        QFont f = font();
        if (hover_ && c.hotTrack.isValid()) {
            text = c.hotTrack;
            f.setUnderline(true);
        }
        p.setFont(f);
        p.setPen(text);
        p.drawText(rect().adjusted(kItemPadX + 1, kItemPadY + 1, -kItemPadX - 1, -kItemPadY - 1),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, this->text());
        PaintFocus(p);
    }

private:
    static constexpr int kItemPadX = 4;
    static constexpr int kItemPadY = 2;
    XPBar* bar_;
    bool marked_ = false;
};

void XPBar::SetAnimationMs(int ms) {
    gAnimationMs = ms < 0 ? 0 : ms;
}
int XPBar::AnimationMs() {
    return gAnimationMs;
}

XPBar::XPBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new Header(this);
    header_->setObjectName("header");
    layout->addWidget(header_);
    body_ = new Body(this);
    body_->setObjectName("body");
    bodyLayout_ = new QVBoxLayout(body_);
    // Narrow margins: the longest item caption needs nearly the whole width.
    bodyLayout_->setContentsMargins(6, 6, 4, 6);
    bodyLayout_->setSpacing(1);
    layout->addWidget(body_);
    body_->setVisible(false);
    roll_ = new QVariantAnimation(this);
    roll_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(roll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { body_->setMaximumHeight(v.toInt()); });
    connect(roll_, &QVariantAnimation::finished, this, [this] {
        body_->setMaximumHeight(QWIDGETSIZE_MAX);
        body_->setVisible(!collapsed_);
    });
    connect(header_, &QPushButton::clicked, this, &XPBar::ClickHeader);
}

QString XPBar::Caption() const {
    return header_->text();
}

void XPBar::SetCaption(const QString& caption) {
    header_->setText(caption);
    header_->update();
}

QFont XPBar::CaptionFont() const {
    QFont f = header_->font();
    f.setBold(true);
    return f;
}

QRect XPBar::CaptionRect() const {
    const int x = kHeaderPad + (icon_.isNull() ? 0 : kIconSize + kHeaderPad);
    const int knobLeft = header_->width() - kKnobSize - kHeaderPad;
    return QRect(x, 0, knobLeft - 4 - x, header_->height());
}

void XPBar::SetIcon(const QIcon& icon) {
    icon_ = icon;
    header_->update();
}

void XPBar::SetColors(const XPBarColors& colors) {
    colors_ = colors;
    for (int i = 0; i < ItemCount(); ++i) {
        UpdateItem(i);
    }
    update();
    header_->update();
    body_->update();
}

int XPBar::AddItem(const QString& caption) {
    auto* button = new BarItem(caption, this, body_);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    button->setFont(font());
    const int index = ItemCount();
    // In the focus chain right after the header or the item above: the walk follows the bar.
    QWidget::setTabOrder(items_.empty() ? static_cast<QWidget*>(header_) : items_.back().button,
                         button);
    items_.push_back(Item{button, true});
    bodyLayout_->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, index] { ClickItem(index); });
    UpdateItem(index);
    return index;
}

QString XPBar::ItemCaption(int index) const {
    return items_.at(index).button->text();
}

bool XPBar::ItemMarked(int index) const {
    return items_.at(index).button->Marked();
}

void XPBar::SetItemMarked(int index, bool marked) {
    items_.at(index).button->SetMarked(marked);
}

bool XPBar::ItemVisible(int index) const {
    return items_.at(index).visible;
}

void XPBar::SetItemVisible(int index, bool visible) {
    items_.at(index).visible = visible;
    UpdateItem(index);
}

void XPBar::MarkOnly(int k) {
    for (int i = 0; i < ItemCount(); ++i) {
        SetItemMarked(i, i == k);
    }
}

void XPBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (const Item& item : items_) {
            item.button->setFont(font());
        }
    }
}

QPushButton* XPBar::ItemButton(int index) const {
    return items_.at(index).button;
}

bool XPBar::Animating() const {
    return roll_->state() == QAbstractAnimation::Running;
}

void XPBar::SetCollapsed(bool collapsed) {
    if (collapsed == collapsed_) {
        return;
    }
    collapsed_ = collapsed;
    Roll();
    header_->update();
    emit CollapsedChange(collapsed);
}

void XPBar::Roll() {
    const int from = roll_->state() == QAbstractAnimation::Running
                         ? roll_->currentValue().toInt()
                         : (collapsed_ ? body_->height() : 0);
    roll_->stop();
    if (gAnimationMs == 0 || !isVisible()) {
        body_->setMaximumHeight(QWIDGETSIZE_MAX);
        body_->setVisible(!collapsed_);
        return;
    }
    body_->setVisible(true);
    const int full = body_->sizeHint().height();
    body_->setMaximumHeight(from);
    roll_->setStartValue(from);
    roll_->setEndValue(collapsed_ ? 0 : full);
    roll_->setDuration(gAnimationMs);
    roll_->start();
}

void XPBar::ClickHeader() {
    SetCollapsed(!collapsed_);
}

void XPBar::ClickItem(int index) {
    if (collapsed_ || index < 0 || index >= ItemCount() || !items_[index].visible) {
        return;
    }
    emit ItemClick(index);
}

void XPBar::UpdateItem(int index) {
    Item& item = items_.at(index);
    item.button->setVisible(item.visible);
}
