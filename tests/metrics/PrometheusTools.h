#pragma once

// Prometheus' own tools, for checking what the program writes: promtool, and a node_exporter
// started on loopback that serves one textfile folder.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace prom {

// The tool's full path, or empty when it is not installed.
QString Find(const QString& name);

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
// Runs program with arguments and stdin; gives up (exitCode -1) after timeoutMs.
Result Run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
           int timeoutMs = 60000);

// A node_exporter with only the textfile collector on 127.0.0.1 and a free port.
class NodeExporter {
public:
    explicit NodeExporter(const QString& binary, const QString& textfileFolder);
    ~NodeExporter();
    // Waits until it answers; false (with Log()) when it did not start.
    bool Started(int timeoutMs = 30000);
    // One scrape of /metrics; empty on failure.
    QByteArray Scrape();
    QString Log() const;
    int Port() const { return port_; }

private:
    QProcess process_;
    int port_ = 0;
};

// The value of the one sample whose line starts with series (name and labels, exactly as
// written) in the text; empty when there is none.
QString SampleValue(const QByteArray& text, const QString& series);

} // namespace prom
