#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/BeatTimer.h"
#include "core/ping/PingCheck.h"
#include "core/ping/ReachabilityLog.h"

class QComboBox;
class QListWidget;
class QLineEdit;
class QTimer;
class Clock;

// The ping monitor of the page pgPing_Prog: every TimerPing tick checks the selected host with
// two echoes and puts one line at the top of ListBox1.
//
// The check runs off the GUI thread (PingCheck); its result comes back to the GUI thread, which
// reads the clock and writes the line. While a check runs, further ticks start nothing.
// The widgets, the clock and the factory must outlive the monitor.
class PingMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int EchoCount = PingCheck::EchoCount;
    static constexpr int EchoReceiveTimeout = PingCheck::EchoReceiveTimeout;
    static constexpr int TickInterval = 3000;
    // The log keeps this many of its newest lines (about eight hours of checks): a host checked
    // for months would otherwise fill the memory.
    static constexpr int LogLines = 10000;

    PingMonitor(QComboBox* ComboBox1, QListWidget* ListBox1, QLineEdit* Edit1, BeatTimer* TimerPing,
                Clock& clock, IcmpEchoClientFactory& echo, QStringList presetHosts,
                QObject* parent = nullptr);
    ~PingMonitor() override;

    // The text of entry 0 of the host list: selecting it turns the checks off.
    static QString OffEntry();

    // One check of host with n echoes; blocks for the echoes. True when every echo was answered.
    // An error of the client fails the check at once; any other outcome than an echo reply fails
    // it but the next echo is still sent. average covers all n echoes. The client is destroyed
    // on every path.
    static bool Ping(std::unique_ptr<IcmpEchoClient> client, const QString& host, int n,
                     double& average) {
        const Result<PingCheck::Round> round = PingCheck::Ping(std::move(client), host, n);
        average = round ? round->average : 0.0;
        return round && round->answered;
    }

    // True from the start of a check until its line is written.
    bool CheckRunning() const { return check_.Running(); }

public slots:
    void TimerPingTimer();
    void BitBtn11Click();
    void BitBtn4Click();

signals:
    // A check's line has been inserted at the top of ListBox1.
    void CheckFinished();

private:
    void Finish(const QString& host, bool ok, double average);

    QComboBox* ComboBox1;
    QListWidget* ListBox1;
    QLineEdit* Edit1;
    BeatTimer* TimerPing;
    Clock& clock_;
    PingCheck check_;
    ReachabilityLog reachability_;
};
