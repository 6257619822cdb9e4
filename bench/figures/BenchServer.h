#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace horavist::bench {

// One `tavrimd serve` on a database folder of its own, in its own process
// group, so that kill -9 reaches all of it. Serves the demo company on
// loopback, any free port; the demo user DEMO (group 8) may run any line.
class BenchServer
{
public:
    BenchServer(QString tavrimd, QString db) : m_tavrimd(std::move(tavrimd)), m_db(std::move(db)) {}
    ~BenchServer() { stop(); }
    // The demo company, whose user DEMO identifies with this password.
    bool makeDemo(const QString &password);
    // Seconds until it accepted, or a negative number when it did not come up.
    // Its log goes to logFile (empty: thrown away).
    double start(const QString &logFile = QString());
    QString fingerprint();
    void kill9();
    // SIGTERM; the exit code, -1 when it had to be killed.
    int stop();
    QString connectionText() const { return QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(m_port); }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    const QString &db() const { return m_db; }

private:
    QString m_tavrimd, m_db, m_fingerprint;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

} // namespace horavist::bench
