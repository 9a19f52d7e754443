/*
 * Gathers the texts of a window, its child widgets and its actions into one sorted map, whose
 * values HasCyrillic can then check one at a time for a Cyrillic letter.
 */
#pragma once

#include "window/XPBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QWidget>
#include <map>

// Every text a user can see in a window and its children, by "object name/what".
inline std::map<QString, QString> WindowTexts(QWidget* window) {
    // Objects that share a name and a kind of text share a key: the later one replaces the
    // earlier.
    std::map<QString, QString> out;
    auto put = [&out](const QObject* o, const char* what, const QString& text) {
        if (!text.isEmpty()) {
            out[o->objectName() + QLatin1Char('/') + QLatin1String(what)] = text;
        }
    };
    // findChildren looks at all depths but leaves out the window itself, so it is put in front.
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (w->isWindow()) {
            put(w, "title", w->windowTitle());
        }
        put(w, "tooltip", w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            put(w, "text", l->text());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            put(w, "text", b->text());
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            put(w, "placeholder", e->placeholderText());
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            put(w, "text", m->toPlainText());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            put(w, "title", g->title());
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // A box named "box" with two entries gives "box/item0" and "box/item1".
            for (int i = 0; i < c->count(); ++i) {
                put(w, qPrintable(QStringLiteral("item%1").arg(i)), c->itemText(i));
            }
        } else if (auto* x = qobject_cast<XPBar*>(w)) {
            put(w, "caption", x->Caption());
            for (int i = 0; i < x->ItemCount(); ++i) {
                put(w, qPrintable(QStringLiteral("item%1").arg(i)), x->ItemCaption(i));
            }
        }
    }
    // Actions are no widgets, so the walk above does not meet them.
    for (QAction* a : window->findChildren<QAction*>()) {
        put(a, "text", a->text());
    }
    return out;
}

inline bool HasCyrillic(const QString& text) {
    for (QChar c : text) {
        // The Unicode block U+0400 to U+04FF; one such letter is enough, and an empty text gives
        // false.
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF) {
            return true;
        }
    }
    return false;
}
