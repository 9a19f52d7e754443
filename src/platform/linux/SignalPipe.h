#pragma once

#include "base/Result.h"
#include "base/UniqueFd.h"

#include <QObject>
#include <QString>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns the chosen POSIX signals into Raised(), delivered from the event loop (a self-pipe:
// the handler itself may only write a byte). The former dispositions come back when it goes.
// Only one instance may exist at a time: it owns those signals' dispositions.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(std::initializer_list<int> chosen, QObject* parent = nullptr);
    ~SignalPipe() override;

    // Why not, when the pipe could not be made: the signals keep their former dispositions.
    Outcome Listening() const { return notifier_ != nullptr ? Outcome() : Fail(refused_); }

signals:
    // Each signal that came, in order, before Raised.
    void Caught(int number);
    // One or more of the signals came since the last time.
    void Raised();

private:
    void Drain();

    struct Previous;
    std::vector<Previous> previous_;
    UniqueFd read_;
    UniqueFd write_;
    QSocketNotifier* notifier_ = nullptr;
    QString refused_;
};
