#include "ping/PingMonitor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Clock.h"
#include "ping/PingLine.h"

// What a worker shares with its monitor: the worker hands its result over only while owner is
// set, and the monitor clears it under the lock when it is destroyed.
struct PingMonitor::Link {
    std::mutex m;
    PingMonitor* owner = nullptr;
};

PingMonitor::PingMonitor(QComboBox* comboBox1, QListWidget* listBox1, QLineEdit* edit1,
                         QTimer* timerPing, Clock& clock, IcmpEchoClientFactory& echo,
                         QStringList presetHosts, QObject* parent)
    : QObject(parent), ComboBox1(comboBox1), ListBox1(listBox1), Edit1(edit1), TimerPing(timerPing),
      clock_(clock), echo_(echo), link_(std::make_shared<Link>()) {
    link_->owner = this;

    ComboBox1->setEditable(false);
    ComboBox1->clear();
    ComboBox1->addItem(OffEntry());
    ComboBox1->addItems(presetHosts);
    // A combo box selects its first item by itself; the list starts with nothing selected.
    ComboBox1->setCurrentIndex(-1);

    connect(TimerPing, &QTimer::timeout, this, &PingMonitor::TimerPingTimer);
    TimerPing->setInterval(TickInterval);
    TimerPing->start();
}

PingMonitor::~PingMonitor() {
    std::lock_guard lock(link_->m);
    link_->owner = nullptr;
}

QString PingMonitor::OffEntry() {
    return QStringLiteral("Выключен");
}

bool PingMonitor::Ping(std::unique_ptr<IcmpEchoClient> client, const QString& host, int n,
                       double& average) {
    bool success = true;
    average = 0.0;
    client->Host = host;
    client->ReceiveTimeout = EchoReceiveTimeout;
    std::vector<uint32_t> msRoundTrip(n > 0 ? static_cast<size_t>(n) : 0);
    for (int i = 0; i < n; ++i) {
        IcmpEchoClient::ReplyStatus status;
        try {
            status = client->Echo();
        } catch (...) {
            // Any error of the client ends the check; the remaining echoes are not sent.
            return false;
        }
        msRoundTrip[static_cast<size_t>(i)] = status.msRoundTrip;
        if (status.kind != IcmpEchoClient::ReplyKind::EchoReply) {
            success = false;
        }
    }
    for (uint32_t ms : msRoundTrip) {
        average += static_cast<double>(ms);
    }
    if (n > 0) {
        average /= n;
    }
    return success;
}

void PingMonitor::TimerPingTimer() {
    if (ComboBox1->currentIndex() <= 0) {
        return;
    }
    if (running_) {
        return;
    }
    const QString host = ComboBox1->currentText();
    // The client is made here, on the GUI thread, so that the worker never needs the factory.
    std::unique_ptr<IcmpEchoClient> client = echo_.Create();
    running_ = true;
    try {
        std::thread([link = link_, client = std::move(client), host]() mutable {
            double average = 0.0;
            const bool ok = Ping(std::move(client), host, EchoCount, average);
            std::lock_guard lock(link->m);
            if (PingMonitor* owner = link->owner) {
                // Queued: runs on the GUI thread, and is dropped if the monitor goes first.
                QMetaObject::invokeMethod(
                    owner, [owner, host, ok, average] { owner->Finish(host, ok, average); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread for the check: it fails like a check whose client could not work.
        Finish(host, false, 0.0);
    }
}

void PingMonitor::Finish(const QString& host, bool ok, double average) {
    const QDateTime now = clock_.Now();
    const QString line =
        ok ? PingLine::Success(host, average, now, QLocale()) : PingLine::Failure(host, now);
    ListBox1->insertItem(0, line);
    reachability_.Checked(host, ok);
    running_ = false;
    emit CheckFinished();
}

void PingMonitor::BitBtn11Click() {
    const QString text = Edit1->text();
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (QString::compare(ComboBox1->itemText(i), text, Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    if (text.isEmpty()) {
        return;
    }
    ComboBox1->addItem(text);
}

void PingMonitor::BitBtn4Click() {
    const int index = ComboBox1->currentIndex();
    if (index > 0) {
        ComboBox1->removeItem(index);
        ComboBox1->setCurrentIndex(0);
    }
}
