/*
 * Records what the windows ask of the tray, the notifier and the URL opener in public fields, so a
 * test can read it back without a real desktop.
 */
#pragma once

// Fakes of the ports that only the windows have.

#include "core/ports/DesktopNotifier.h"
#include "window/ports/TrayIcon.h"
#include "window/ports/UrlOpener.h"

#include <QUrl>
#include <vector>

class FakeUrlOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;
    void Open(const QUrl& url) override { opened.push_back(url); }
};

class FakeTrayIcon final : public TrayIcon {
public:
    // Stays -1 until SetImageIndex() is called, which tells an icon never set from image 0.
    int index = -1;
    QString toolTip;
    // Not owned: the fake never deletes it, so it is valid only while the menu lives.
    QMenu* menu = nullptr;
    bool shown = false;
    bool available = true;
    struct Message {
        QString title;
        QString text;
    };
    std::vector<Message> messages;
    void SetImageIndex(int i) override { index = i; }
    int ImageIndex() const override { return index; }
    void SetToolTip(const QString& text) override { toolTip = text; }
    void SetMenu(QMenu* m) override { menu = m; }
    void Show() override { shown = true; }
    void ShowMessage(const QString& title, const QString& text) override {
        messages.push_back({title, text});
    }
    bool Available() const override { return available; }
    void DoubleClick() { emit DoubleClicked(); }
};

class FakeDesktopNotifier final : public DesktopNotifier {
public:
    struct Notice {
        QString kind, summary, body;
        Urgency urgency;
    };
    std::vector<Notice> notices;
    // Only what Available() answers: Notify() records even when this is false, so a test can catch
    // a notice sent regardless.
    bool available = true;
    bool Available() const override { return available; }
    void Notify(const QString& kind, const QString& summary, const QString& body,
                Urgency urgency) override {
        notices.push_back({kind, summary, body, urgency});
    }
};
