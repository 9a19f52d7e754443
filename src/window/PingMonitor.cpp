/*
 * Checks the selected host at a fixed beat and logs the outcomes. A timer tick hands the host to
 * check_, whose Finished signal leads to Finish, where the outcome is recorded, its line inserted
 * and CheckFinished emitted. The button slots add and remove hosts in the same combo box the tick
 * reads.
 */
#include "window/PingMonitor.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QTimer>

#include "core/ports/Clock.h"
#include "core/ping/PingLine.h"

PingMonitor::PingMonitor(QComboBox* comboBox1, QListWidget* listBox1, QLineEdit* edit1,
                         BeatTimer* timerPing, Clock& clock, IcmpEchoClientFactory& echo,
                         QStringList presetHosts, QObject* parent)
    : QObject(parent), ComboBox1(comboBox1), ListBox1(listBox1), Edit1(edit1), TimerPing(timerPing),
      clock_(clock), check_(echo) {
    connect(&check_, &PingCheck::Finished, this, &PingMonitor::Finish);

    ComboBox1->setEditable(false);
    ComboBox1->clear();
    ComboBox1->addItem(OffEntry());
    ComboBox1->addItems(presetHosts);
    // A combo box selects its first item by itself; the list starts with nothing selected.
    ComboBox1->setCurrentIndex(-1);

    connect(TimerPing, &BeatTimer::timeout, this, &PingMonitor::TimerPingTimer);
    TimerPing->setInterval(TickInterval);
    TimerPing->start();
}

PingMonitor::~PingMonitor() = default;

QString PingMonitor::OffEntry() {
    return QCoreApplication::translate("PingMonitor", "Выключен");
}

void PingMonitor::TimerPingTimer() {
    // Index -1 is no selection and 0 is the off entry, so checks run for index 1 and up.
    if (ComboBox1->currentIndex() <= 0) {
        return;
    }
    if (check_.Running()) {
        return;
    }
    check_.Start(ComboBox1->currentText());
}

void PingMonitor::Finish(const QString& host, bool ok, double average) {
    const QDateTime now = clock_.Now();
    const QString line =
        ok ? PingLine::Success(host, average, now, QLocale()) : PingLine::Failure(host, now);
    reachability_.Checked(host, ok);
    ListBox1->insertItem(0, line);
    while (ListBox1->count() > LogLines) {
        // takeItem gives up ownership, so the item must be deleted here. The newest line is at row
        // 0: with 10001 lines, row 10000 goes.
        delete ListBox1->takeItem(ListBox1->count() - 1);
    }
    emit CheckFinished();
}

void PingMonitor::BitBtn11Click() {
    const QString text = Edit1->text();
    // The comparison ignores case and includes entry 0, so neither a second spelling of a listed
    // host nor the off text is added.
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
        // Removing the current entry makes the combo box pick a neighbour; going to entry 0 keeps
        // the next tick from checking a host nobody chose.
        ComboBox1->setCurrentIndex(0);
    }
}
