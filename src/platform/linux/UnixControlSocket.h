#pragma once

#include "base/Result.h"
#include "core/ControlChannel.h"
#include "base/UniqueFd.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>

class QSocketNotifier;

// The service's command socket: AF_UNIX, SOCK_SEQPACKET (one request, one answer, each a
// packet), mode 0600 in the runtime folder beside the feeder lock. Only root may ask (the
// peer's credentials are checked); everything is non-blocking on the owner's event loop, and a
// peer that sends nothing, too much or never reads is dropped, so no peer can hold up the
// loop that feeds the watchdog.
class UnixControlSocket final : public ControlChannel {
    Q_OBJECT
public:
    static constexpr const char* kDefaultFolder = "/run/hangguard";
    static constexpr const char* kName = "hangguardd.sock";
    static constexpr int kMaxOpen = 4;
    static constexpr int kBacklog = 16;

    explicit UnixControlSocket(QString folder = QString::fromLatin1(kDefaultFolder),
                               std::chrono::milliseconds requestWait = std::chrono::seconds(2),
                               std::chrono::milliseconds answerWait = std::chrono::seconds(20),
                               QObject* parent = nullptr);
    ~UnixControlSocket() override;

    // Binds the socket, or says why it can't.
    ::Outcome Listen();
    QString Path() const;

    void Answer(quint64 request, const QByteArray& answer) override;

private:
    struct Peer;
    void Accept();
    void Read(quint64 id);
    void Drop(quint64 id);

    QString folder_;
    std::chrono::milliseconds requestWait_;
    std::chrono::milliseconds answerWait_;
    UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
    quint64 nextId_ = 1;
    std::map<quint64, std::unique_ptr<Peer>> peers_;
};

// The command's side of that socket. No socket, or nobody listening, while no service holds
// the feeder lock: no service runs. Waits at most `wait` for the answer.
class UnixControlClient final : public ControlClient {
public:
    explicit UnixControlClient(
        QString folder = QString::fromLatin1(UnixControlSocket::kDefaultFolder),
        std::chrono::milliseconds wait = std::chrono::seconds(15));
    Result<std::optional<QByteArray>> Ask(const QByteArray& request) override;

private:
    QString folder_;
    std::chrono::milliseconds wait_;
};
