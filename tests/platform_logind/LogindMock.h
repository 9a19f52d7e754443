#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// A private bus with python3-dbusmock's logind template on it; talked to with gdbus, as an
// outside client would. Everything it starts is stopped when it goes.
class LogindMock {
public:
    ~LogindMock();

    // Starts the bus, and logind on it unless `withLogind` is false. `parameters` is the
    // template's JSON (e.g. {"CanReboot": "no"}). False, with `error` set, when it can't.
    bool Start(const QString& parameters = QString(), bool withLogind = true);

    QString Address() const { return address_; }
    QString Error() const { return error_; }

    // gdbus's text of a call on the logind object; nullopt (and Error()) on failure.
    std::optional<QString> Call(const QString& method, const QStringList& args = {});
    // The recorded calls of a Manager method, as dbusmock prints them.
    std::optional<QString> MethodCalls(const QString& method);
    // How many calls of the method dbusmock recorded, or -1.
    int CallCount(const QString& method);
    std::optional<QString> Inhibitors() {
        return Call("org.freedesktop.login1.Manager.ListInhibitors");
    }
    bool EmitPrepareForShutdown(bool starting);
    // Sets the Manager's PreparingForShutdown property, as logind does before the signal.
    bool SetPreparingForShutdown(bool preparing);
    // Connections on the bus other than the asking one, or -1.
    int OtherConnections();
    // Makes a Manager method fail with the given D-Bus error name.
    bool MakeFail(const QString& method, const QString& signature, const QString& errorName);
    // Stops or lets go on the mock's process: stopped, logind answers nothing (a hung logind).
    bool Freeze(bool frozen);

private:
    std::optional<QString> Gdbus(const QStringList& args);
    void Stop(std::unique_ptr<QProcess>& process);

    QTemporaryDir dir_;
    QString address_;
    QString error_;
    std::unique_ptr<QProcess> daemon_;
    std::unique_ptr<QProcess> logind_;
};
