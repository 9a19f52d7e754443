#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "ping/IcmpEchoClient.h"
#include "ping/ReachabilityLog.h"

class QComboBox;
class QListWidget;
class QLineEdit;
class QTimer;
class Clock;

// The ping monitor of the page pgPing_Prog: every TimerPing tick checks the selected host with
// two echoes and puts one line at the top of ListBox1.
//
// The echoes (and the name resolution inside them) run on a worker thread of their own, one per
// check, so the window never waits for a host; the result comes back to the GUI thread, which
// reads the clock and writes the line. While a check runs, further ticks start nothing.
// The widgets, the clock and the factory must outlive the monitor; a check still running when
// the monitor is destroyed finishes on its own and its result is dropped.
class PingMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int EchoCount = 2;
    static constexpr int EchoReceiveTimeout = 999;
    static constexpr int TickInterval = 3000;

    PingMonitor(QComboBox* ComboBox1, QListWidget* ListBox1, QLineEdit* Edit1, QTimer* TimerPing,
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
                     double& average);

    // True from the start of a check until its line is written.
    bool CheckRunning() const { return running_; }

public slots:
    void TimerPingTimer();
    void BitBtn11Click();
    void BitBtn4Click();

signals:
    // A check's line has been inserted at the top of ListBox1.
    void CheckFinished();

private:
    struct Link;
    void Finish(const QString& host, bool ok, double average);

    QComboBox* ComboBox1;
    QListWidget* ListBox1;
    QLineEdit* Edit1;
    QTimer* TimerPing;
    Clock& clock_;
    IcmpEchoClientFactory& echo_;
    std::shared_ptr<Link> link_;
    bool running_ = false;
    ReachabilityLog reachability_;
};
