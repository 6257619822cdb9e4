/*
 * Runs the server program as child processes: short runs make the demo database and read the
 * certificate's fingerprint, one long-lived child serves. start() learns the port from that
 * child's output and pins the certificate to it before it returns, so clients connect after it
 * succeeded. kill9() and stop() drop the child, and start() can then run again on the same folder.
 */
#include "BenchServer.h"

#include "Figures.h"
#include "ServerTrust.h"

#include <QRegularExpression>
#include <csignal>
#include <unistd.h>

namespace horavist::bench {

bool BenchServer::makeDemo(const QString &password)
{
    QProcess demo;
    demo.setStandardOutputFile(QProcess::nullDevice());
    demo.start(m_tavrimd,
               {QStringLiteral("demo"), QStringLiteral("--db"), m_db, QStringLiteral("--password"), password});
    return demo.waitForFinished(120000) && demo.exitStatus() == QProcess::NormalExit && demo.exitCode() == 0;
}

double BenchServer::start(const QString &logFile)
{
    m_process = std::make_unique<QProcess>();
    // Makes the child leader of a new group whose id equals its pid; kill9() relies on that when
    // it negates the pid.
    m_process->setChildProcessModifier([] { setpgid(0, 0); });
    m_process->setStandardErrorFile(logFile.isEmpty() ? QProcess::nullDevice() : logFile, QIODevice::Append);
    const auto begin = SteadyClock::now();
    m_process->start(m_tavrimd,
                     {QStringLiteral("serve"), QStringLiteral("--db"), m_db, QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--max-connections"), QStringLiteral("50"),
                      QStringLiteral("--xecute-group"), QStringLiteral("8")});
    static const QRegularExpression ready(QStringLiteral("bereit auf [^ ]*:(\\d+),"));
    QByteArray out;
    while (m_process->state() != QProcess::NotRunning && SteadyClock::now() - begin < std::chrono::seconds(180)) {
        m_process->waitForReadyRead(100);
        out += m_process->readAllStandardOutput();
        if (const auto m = ready.match(QString::fromUtf8(out)); m.hasMatch()) {
            m_port = m.captured(1).toInt();
            // Its self-signed certificate, trusted by this process for the port it took.
            trust::pinForThisProcess(QStringLiteral("127.0.0.1"), quint16(m_port), fingerprint());
            return microseconds(SteadyClock::now() - begin) / 1e6;
        }
    }
    return -1;
}

QString BenchServer::fingerprint()
{
    // Asked once and kept across restarts; a failed run leaves it empty, so the next call asks
    // again.
    if (m_fingerprint.isEmpty()) {
        QProcess p;
        p.start(m_tavrimd, {QStringLiteral("fingerprint"), QStringLiteral("--db"), m_db});
        if (p.waitForFinished(30000) && p.exitCode() == 0)
            m_fingerprint = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    return m_fingerprint;
}

void BenchServer::kill9()
{
    // The pid is 0 once the child has ended, and kill(0) would hit the caller's own group.
    if (m_process && m_process->processId() > 0)
        ::kill(-pid_t(m_process->processId()), SIGKILL);
    if (m_process)
        m_process->waitForFinished(10000);
    m_process.reset();
}

int BenchServer::stop()
{
    if (!m_process)
        return -1;
    m_process->terminate();
    if (!m_process->waitForFinished(60000)) {
        kill9();
        return -1;
    }
    const int code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    m_process.reset();
    return code;
}

} // namespace horavist::bench
