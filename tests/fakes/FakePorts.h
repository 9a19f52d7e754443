#pragma once

#include "core/adapters/AdapterSource.h"
#include "core/adapters/Rebooter.h"
#include "core/SessionEnd.h"
#include "window/TrayIcon.h"
#include "window/UrlOpener.h"
#include "core/settings/Autorun.h"

#include <QStringList>
#include <vector>

class FakeAutorun final : public Autorun {
public:
    struct Call {
        QString name;
        bool enable;
    };
    std::vector<Call> calls;
    void SetAutorun(const QString& name, bool enable) override { calls.push_back({name, enable}); }
};

class FakeDeviceNodeWatcher final : public DeviceNodeWatcher {
public:
    void Change() { emit DevNodesChanged(); }
};

class FakeRebooter final : public Rebooter {
public:
    int calls = 0;
    bool accept = true;
    bool Reboot() override {
        ++calls;
        return accept;
    }
};

class FakeSessionEnd final : public SessionEnd {
public:
    int releases = 0;
    void Release() override { ++releases; }
    void End() { emit Ending(); }
};

class FakeUrlOpener final : public UrlOpener {
public:
    std::vector<QUrl> opened;
    void Open(const QUrl& url) override { opened.push_back(url); }
};

class FakeTrayIcon final : public TrayIcon {
public:
    int index = -1;
    QString toolTip;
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
