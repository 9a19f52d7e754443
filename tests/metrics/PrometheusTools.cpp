/*
 * Runs outside programs for the metrics tests and reads metrics text back. Run handles a program
 * that takes input and ends; NodeExporter keeps a server process for its own lifetime, to be asked
 * with Started before Scrape fetches the page over a plain socket. Both work with blocking waits,
 * so no event loop is needed. SampleValue then picks one figure out of such a text.
 */
#include "PrometheusTools.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace prom {

QString Find(const QString& name) {
    return QStandardPaths::findExecutable(name);
}

Result Run(const QString& program, const QStringList& arguments, const QByteArray& input,
           int timeoutMs) {
    QProcess p;
    p.start(program, arguments);
    Result r;
    if (!p.waitForStarted(timeoutMs)) {
        r.err = p.errorString().toUtf8();
        return r;
    }
    p.write(input);
    // Gives the program its end of input; one that reads until then would otherwise run into the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    // After a crash the exit code means nothing, so -1 stands in for it.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

namespace {
// A port free right now: bound by us, then let go for the exporter.
int FreePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 0;
    }
    return server.serverPort();
}
} // namespace

NodeExporter::NodeExporter(const QString& binary, const QString& textfileFolder) {
    port_ = FreePort();
    // readAll takes from standard output, so merging lets Log show the error output too.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(binary, {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port_),
                            QStringLiteral("--collector.disable-defaults"),
                            QStringLiteral("--collector.textfile"),
                            QStringLiteral("--collector.textfile.directory=") + textfileFolder});
}

NodeExporter::~NodeExporter() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

bool NodeExporter::Started(int timeoutMs) {
    if (!process_.waitForStarted(timeoutMs)) {
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // An exporter that has ended, for instance because its port was taken, is reported at once
        // instead of after the whole timeout.
        if (process_.state() == QProcess::NotRunning) {
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
        if (probe.waitForConnected(1000)) {
            return true;
        }
        process_.waitForReadyRead(100);
    }
    return false;
}

QByteArray NodeExporter::Scrape() {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port_));
    if (!s.waitForConnected(10000)) {
        return {};
    }
    // With HTTP/1.0 the server closes the connection after its reply, and that close ends the loop
    // below.
    s.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: text/plain\r\n\r\n");
    QByteArray reply;
    QDeadlineTimer deadline(30000);
    while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        s.waitForReadyRead(1000);
        reply += s.readAll();
    }
    // Picks up bytes still buffered when the connection closed.
    reply += s.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.") || !reply.contains(" 200 ") || body < 0) {
        return {};
    }
    return reply.mid(body + 4);
}

QString NodeExporter::Log() const {
    // Reading empties the buffer: a second call gives just what came since.
    return QString::fromUtf8(const_cast<QProcess&>(process_).readAll());
}

QString SampleValue(const QByteArray& text, const QString& series) {
    for (const QByteArray& line : text.split('\n')) {
        const QString l = QString::fromUtf8(line);
        // The space keeps a series from matching a longer name that starts the same way.
        if (l.startsWith(series + u' ')) {
            return l.mid(series.size() + 1).trimmed();
        }
    }
    return {};
}

} // namespace prom
