/*
 * Measures the texts of a window's widgets against the space their style leaves for them, and
 * collects those that do not fit. Misfits sends the window and then its descendants through
 * Walk::Visit, which picks a measuring method by widget type. That method works out the text's
 * rectangle, usually by asking the widget's style, and compares it with the size the font metrics
 * call for. Failures gather in Walk::out in visiting order, and Describe turns them into printable
 * lines.
 */
#include "text_fit/TextRoom.h"

#include "window/CheckBoxWrap.h"
#include "window/XPBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <sstream>

namespace {

// Takes the room's top left corner only to give the result a place; FitsOneLine compares sizes
// alone. The height is the font's line height, so it is the same for every text in one font.
QRect OneLine(const QFont& font, const QString& text, const QRect& room) {
    const QFontMetrics fm(font);
    return QRect(room.topLeft(), QSize(fm.horizontalAdvance(text), fm.height()));
}

// The room's width decides where lines break, but the result may reach outside the room: too many
// lines overflow its height, and a single word wider than the room overflows its width.
QRect Wrapped(const QFont& font, const QString& text, const QRect& room, int flags) {
    return QFontMetrics(font).boundingRect(room, flags, text);
}

QString Name(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Starts at the parent, so a bar does not count as inside itself, and climbs through all
// ancestors, so widgets nested deeper in a bar are found too.
bool InsideBar(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (qobject_cast<const XPBar*>(p) != nullptr) {
            return true;
        }
    }
    return false;
}

class Walk {
public:
    std::vector<Misfit> out;

    void OneLineIn(const QWidget* w, const QFont& f, const QString& text, const QRect& room) {
        if (!FitsOneLine(f, text, room)) {
            out.push_back({Name(w), text, OneLine(f, text, room), room});
        }
    }
    void WrappedIn(const QWidget* w, const QFont& f, const QString& text, const QRect& room,
                   int flags) {
        if (!FitsWrapped(f, text, room, flags)) {
            out.push_back({Name(w), text, Wrapped(f, text, room, flags), room});
        }
    }

    void Label(QLabel* l) {
        if (l->text().isEmpty() || !l->pixmap().isNull()) {
            return;
        }
        const int m = l->margin();
        QRect room = l->contentsRect().adjusted(m, m, -m, -m);
        // A framed label without an indent of its own keeps half an 'x' from its frame.
        int indent = l->indent();
        // A negative indent means none was set. With an 'x' 8 pixels wide and a margin of 1, the
        // indent becomes 8 / 2 - 1 = 3.
        if (indent < 0 && l->frameWidth() > 0) {
            indent = l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - m;
        }
        // The indent comes off both sides whatever the alignment: a contents width of 100 with
        // margin 1 and indent 3 leaves 100 - 2 - 6 = 92.
        if (indent > 0) {
            room.adjust(indent, 0, -indent, 0);
        }
        if (l->wordWrap()) {
            // The label's alignment goes into the flags because FitsWrapped checks where the text
            // lands, not only how large it is.
            WrappedIn(l, l->font(), l->text(), room, int(l->alignment()) | Qt::TextWordWrap);
        } else {
            OneLineIn(l, l->font(), l->text(), room);
        }
    }

    void CheckBox(QCheckBox* b) {
        QStyleOptionButton opt;
        // initFrom fills in what every widget has, such as state, rectangle and font metrics; the
        // text belongs to the button option and must be set by hand.
        opt.initFrom(b);
        opt.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
        // A box without this property yields an invalid QVariant, which reads as false, so it is
        // measured as one line.
        if (b->property("wordWrap").toBool()) {
            WrappedIn(b, b->font(), b->text(), room, CheckBoxWrap::kTextFlags);
        } else {
            OneLineIn(b, b->font(), b->text(), room);
        }
    }

    void Button(QPushButton* b) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        if (!b->icon().isNull()) {
            const QRect icon(room.topLeft(), b->iconSize());
            // The icon is judged on its own and the text is still measured afterwards, so one
            // button can add two entries.
            if (room.width() < icon.width() || room.height() < icon.height()) {
                out.push_back({Name(b), QStringLiteral("(icon)"), icon, room});
            }
            // Moves the left edge only, keeping the right one: a room 100 wide with a 16 pixel
            // icon and a text leaves 100 - 16 - 4 = 80 for the text.
            room.setLeft(room.left() + (b->text().isEmpty() ? 0 : icon.width() + 4));
        }
        if (!b->text().isEmpty()) {
            OneLineIn(b, b->font(), b->text(), room);
        }
    }

    void GroupBox(QGroupBox* g) {
        if (g->title().isEmpty()) {
            return;
        }
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.lineWidth = 1;
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        const QRect need = OneLine(g->font(), g->title(), label);
        // The style may place the label partly outside the box, so its position is checked as well
        // as its width. Height is not compared here.
        if (!g->rect().contains(label) || label.width() < need.width()) {
            out.push_back({Name(g), g->title(), need, label});
        }
    }

    void ComboBox(QComboBox* c) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        opt.subControls = QStyle::SC_All;
        const QRect room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
        // Any item may become the current one, so each is measured against the same edit field; an
        // empty list adds nothing.
        for (int i = 0; i < c->count(); ++i) {
            OneLineIn(c, c->font(), c->itemText(i), room);
        }
    }

    void Bar(XPBar* bar) {
        // A hidden bar (the device bar with no watchdog) has no place yet.
        if (!bar->isVisibleTo(bar->window())) {
            return;
        }
        OneLineIn(bar, bar->CaptionFont(), bar->Caption(), bar->CaptionRect());
        for (int i = 0; i < bar->ItemCount(); ++i) {
            QPushButton* b = bar->ItemButton(i);
            // Items of a collapsed bar have no place yet: measured when their bar is open.
            if (!b->isVisibleTo(bar)) {
                continue;
            }
            // Visit reaches the bar before the buttons inside it, so a button may not have its
            // final style and font yet.
            b->ensurePolished();
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            // Names the item by bar and index, such as "Bar item 0 (marked)". OneLineIn would
            // report the button's own name, so the check is written out here.
            const QString who = Name(bar) + QStringLiteral(" item ") + QString::number(i) +
                                (bar->ItemMarked(i) ? QStringLiteral(" (marked)") : QString());
            if (!FitsOneLine(b->font(), b->text(), room)) {
                out.push_back({who, b->text(), OneLine(b->font(), b->text(), room), room});
            }
        }
    }

    // The order of the tests matters: a bar is recognised first and measures its own items, then
    // everything inside a bar is skipped so that no item is reported twice. Widgets of other types
    // are polished but not measured.
    void Visit(QWidget* w) {
        w->ensurePolished();
        if (auto* bar = qobject_cast<XPBar*>(w)) {
            Bar(bar);
        } else if (InsideBar(w)) {
            return;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            Label(l);
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            CheckBox(c);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            Button(b);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            GroupBox(g);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            ComboBox(c);
        }
    }
};

} // namespace

// An exact fit passes: a text needing 80x16 fits a room of 80x16 but not one of 79x16. An empty
// text still needs the full line height.
bool FitsOneLine(const QFont& font, const QString& text, const QRect& room) {
    const QRect need = OneLine(font, text, room);
    return need.width() <= room.width() && need.height() <= room.height();
}

// Compares positions, not just sizes, so the flags must align the text as the widget draws it.
bool FitsWrapped(const QFont& font, const QString& text, const QRect& room, int flags) {
    return room.contains(Wrapped(font, text, room, flags));
}

std::vector<Misfit> Misfits(QWidget* window) {
    Walk walk;
    // findChildren does not return the window itself, so it is visited first.
    walk.Visit(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        walk.Visit(w);
    }
    return walk.out;
}

// Writes one line per misfit, such as: Label1 "Hello": needs 120x16, has 100x16. An empty list
// gives an empty string.
std::string Describe(const std::vector<Misfit>& misfits) {
    std::ostringstream s;
    for (const Misfit& m : misfits) {
        s << m.widget.toStdString() << " \"" << m.text.toStdString() << "\": needs "
          << m.need.width() << "x" << m.need.height() << ", has " << m.room.width() << "x"
          << m.room.height() << "\n";
    }
    return s.str();
}
