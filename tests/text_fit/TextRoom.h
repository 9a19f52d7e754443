#pragma once

// Whether each text of a window fits the room its widget gives it, by the font's metrics.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

struct Misfit {
    QString widget;
    QString text;
    QRect need;
    QRect room;
};

// One line of text in a room: its advance and its line height must both fit.
bool FitsOneLine(const QFont& font, const QString& text, const QRect& room);
// Word-wrapped text in a room, laid out with these flags.
bool FitsWrapped(const QFont& font, const QString& text, const QRect& room, int flags);

// Every text of the widget and its children, visible or not: labels, check boxes (beside their
// indicator; wrapped where the box wraps), buttons (beside their icon), group box titles, combo
// box items, sidebar headers and items. Sidebar items are measured as they are drawn now.
std::vector<Misfit> Misfits(QWidget* window);

std::string Describe(const std::vector<Misfit>& misfits);
