/*
 * Gives a single check box a style of its own that paints the indicator, the wrapped caption and
 * the focus frame one by one. Apply installs it; drawControl asks subElementRect where each part
 * lies, and other elements go to the base style.
 */
#include "window/CheckBoxWrap.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionButton>

namespace {

// The application's style but for the check box's caption, which it draws wrapped, and its
// click area, which it makes the whole box (the style's is one line high).
class WrapStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(opt);
        if (element != CE_CheckBox || button == nullptr) {
            QProxyStyle::drawControl(element, opt, p, w);
            return;
        }
        // A copy, because the indicator needs its own rectangle and the option passed in is const.
        QStyleOptionButton indicator = *button;
        indicator.rect = subElementRect(SE_CheckBoxIndicator, button, w);
        drawPrimitive(PE_IndicatorCheckBox, &indicator, p, w);
        drawItemText(p, subElementRect(SE_CheckBoxContents, button, w), CheckBoxWrap::kTextFlags,
                     button->palette, (button->state & State_Enabled) != 0, button->text,
                     QPalette::WindowText);
        if ((button->state & State_HasFocus) != 0) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*button);
            // One pixel wider on each side: an indicator of 13 by 13 gets a frame of 15 by 15.
            focus.rect = indicator.rect.adjusted(-1, -1, 1, 1);
            drawPrimitive(PE_FrameFocusRect, &focus, p, w);
        }
    }
    QRect subElementRect(SubElement element, const QStyleOption* opt,
                         const QWidget* w) const override {
        if (element == SE_CheckBoxClickRect) {
            return opt->rect;
        }
        return QProxyStyle::subElementRect(element, opt, w);
    }
};

} // namespace

namespace CheckBoxWrap {

void Apply(QCheckBox* box) {
    auto* style = new WrapStyle;
    // setStyle takes no ownership, so the box is made the parent and deletes the style.
    style->setParent(box);
    box->setStyle(style);
    box->setProperty("wordWrap", true);
}

} // namespace CheckBoxWrap
