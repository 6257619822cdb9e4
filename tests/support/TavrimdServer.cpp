/*
 * Runs the tavrimd executable for tests: one-shot subcommands go through runTool, while the
 * long-lived serve process is held in m_serve. Every call works on the database folder inside
 * m_dir. Starting has two halves: launch creates a pipe and spawns serve, then waitUntilReady
 * reads the bound port from that pipe and, if wanted, pins the certificate fingerprint. m_port is
 * therefore 0 until the second half succeeds, and stop and kill9 set it back to 0. The server's
 * stderr is gathered in m_log, which keeps growing across restarts.
 */
#include "TavrimdServer.h"

#include "TcpClientFactory.h"
#include "ServerTrust.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef TAVRIMD_PATH
#error "TAVRIMD_PATH must name the tavrimd executable"
#endif

namespace horavist::test {

namespace {

// Its own process group, so that kill9 reaches the listener and all its
// children; and a server whose test died is stopped rather than left behind.
void ownProcessGroup()
{
    // With both arguments 0 the child leads a new group whose id is its own pid; kill9 relies on
    // this when it signals -pid.
    setpgid(0, 0);
    // Linux ties this signal to the thread that started the child, so the server also gets SIGTERM
    // when that thread ends before the process does.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

// The descriptor tavrimd serve gets as --ready-fd in the child.
constexpr int readyFdInChild = 3;

// Reads the line "PORT\n" that serve writes to its --ready-fd once it accepts
// connections; 0 when the descriptor closed without it or the time ran out.
quint16 readReadyPort(int fd, QDeadlineTimer deadline)
{
    QByteArray line;
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most a second, so the deadline is checked again between them.
        const int remaining = int(qMin<qint64>(deadline.remainingTime(), 1000));
        if (poll(&p, 1, remaining) < 0 && errno != EINTR)
            return 0;
        // After an interrupted poll revents is still 0 and the loop goes round again. POLLHUP has
        // to count as readable, since only the read then reports the end of the pipe.
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        char buf[16];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return 0;
        line.append(buf, n);
    }
    bool ok = false;
    const uint port = line.trimmed().toUInt(&ok);
    // "40123\n" gives 40123; "0", "70000" or text that is no number gives 0, which waitUntilReady
    // takes as a failed start.
    return ok && port > 0 && port < 65536 ? quint16(port) : 0;
}

} // namespace

// The object id joins company and login, as in "1||TESTADMIN". An exception from any of the calls
// becomes a warning and false, so only the warning tells a failed call from a wrong password.
bool identify(ClientFactory &connection, const QString &firma, const QString &login, const QString &password)
{
    try {
        auto person = connection.OpenId(QStringLiteral("TR.ParPersEdv"), firma + QStringLiteral("||") + login);
        const bool right = person->call(QStringLiteral("PasswortPruefen"), {password}) == QLatin1String("1");
        person->SYS_Close();
        return right;
    } catch (const std::exception &e) {
        qWarning("identify: %s", e.what());
        return false;
    }
}

bool adminConnect(ClientFactory &connection, const QString &connectionText)
{
    return connection.Connect(connectionText)
        && identify(connection, TestAdminFirma, TestAdminLogin, TestAdminPassword);
}

TavrimdServer::TavrimdServer()
{
    if (!m_dir.isValid())
        qWarning("TavrimdServer: no temp folder");
}

// The body runs before the members are destroyed, so serve has been stopped by the time m_dir
// removes the database folder.
TavrimdServer::~TavrimdServer()
{
    stop();
}

QString TavrimdServer::dbDir() const
{
    return m_dir.path() + QStringLiteral("/db");
}

quint16 TavrimdServer::port() const
{
    return m_port;
}

QString TavrimdServer::connectionText() const
{
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(m_port);
}

// Blocks until the subcommand ends, for up to 10 s to start and 120 s to finish. *out is filled
// before the exit code is looked at, so it may hold partial output even when false is returned.
bool TavrimdServer::runTool(const QStringList &args, const QByteArray &input, QByteArray *out) const
{
    QProcess p;
    p.start(QStringLiteral(TAVRIMD_PATH), args);
    if (!p.waitForStarted(10000)) {
        qWarning("TavrimdServer: cannot start %s", TAVRIMD_PATH);
        return false;
    }
    p.write(input);
    // Signals end of input, which a subcommand reading its stdin to the end, such as load with
    // "-", waits for.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        qWarning("TavrimdServer: tavrimd %s did not finish", qPrintable(args.join(u' ')));
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("TavrimdServer: tavrimd %s failed: %s", qPrintable(args.join(u' ')),
                 p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// By default a failing QVERIFY marks the test as failed and returns from this method only; the
// calling test function carries on unless it checks for itself.
void TavrimdServer::demo(const QString &password)
{
    QVERIFY(
        runTool({QStringLiteral("demo"), QStringLiteral("--db"), dbDir(), QStringLiteral("--password"), password}, {}));
}

void TavrimdServer::load(const QString &zwrText)
{
    QVERIFY(runTool({QStringLiteral("load"), QStringLiteral("--db"), dbDir(), QStringLiteral("-")}, zwrText.toUtf8()));
}

void TavrimdServer::setPassword(const QString &firma, const QString &login, const QString &password)
{
    QVERIFY(
        runTool({QStringLiteral("passwd"), QStringLiteral("--db"), dbDir(), firma, login}, password.toUtf8() + '\n'));
}

void TavrimdServer::addUser(const QString &firma, const QString &login, const QString &personalNr, int group,
                            const QString &password)
{
    // Filled in two passes: company and login replace %1 and %2 here, and each node.arg below
    // replaces the remaining %3 and %4. For company 1 and login KASSE the first line reads
    // ^ParPersEdv(1,"KASSE","PNR")="9999" when personalNr is 9999.
    const QString node = QStringLiteral("^ParPersEdv(%1,\"%2\",\"%3\")=\"%4\"\n").arg(firma, login);
    load(node.arg(QStringLiteral("PNR"), personalNr) + node.arg(QStringLiteral("BERGRP"), QString::number(group))
         + node.arg(QStringLiteral("AKTIV"), QStringLiteral("J")) + node.arg(QStringLiteral("PNAME"), login));
    setPassword(firma, login, password);
}

QString TavrimdServer::extract() const
{
    return QString::fromUtf8(extractBytes());
}

QByteArray TavrimdServer::extractBytes() const
{
    QByteArray out;
    // A failed extract gives an empty array, so callers see the failure only as empty data and a
    // warning.
    if (!runTool({QStringLiteral("extract"), QStringLiteral("--db"), dbDir()}, {}, &out))
        return {};
    return out;
}

void TavrimdServer::loadBytes(const QByteArray &zwr)
{
    QVERIFY(runTool({QStringLiteral("load"), QStringLiteral("--db"), dbDir(), QStringLiteral("-")}, zwr));
}

// Reuses the connection limit of the last launch: after start(50) and kill9, startOn(port()) with
// the port saved beforehand allows 50 again. m_listenPort goes back to 0 so that a later plain
// start picks a free port.
bool TavrimdServer::startOn(quint16 port)
{
    m_listenPort = port;
    const bool started = start(m_maxConnections);
    m_listenPort = 0;
    return started && m_port == port;
}

bool TavrimdServer::launchOn(quint16 port)
{
    m_listenPort = port;
    const bool launched = launch(m_maxConnections);
    m_listenPort = 0;
    return launched;
}

bool TavrimdServer::start(int maxConnections)
{
    return launch(maxConnections) && waitUntilReady();
}

bool TavrimdServer::launch(int maxConnections)
{
    // One object runs one server at a time; this also closes a ready pipe left from an earlier
    // launch.
    stop();
    int ready[2];
    // Close-on-exec keeps both ends out of other programs the test starts; a stray copy of the
    // write end would hide the end of the pipe from readReadyPort.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        qWarning("TavrimdServer: no pipe for --ready-fd");
        return false;
    }
    m_maxConnections = maxConnections;
    m_serve = std::make_unique<QProcess>();
    const int writeEnd = ready[1];
    m_serve->setChildProcessModifier([writeEnd] {
        ownProcessGroup();
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand. In the other case the copy made by dup2 comes without the flag.
        if (writeEnd == readyFdInChild)
            fcntl(writeEnd, F_SETFD, 0);
        else
            dup2(writeEnd, readyFdInChild);
    });
    QStringList args{QStringLiteral("serve"),
                     QStringLiteral("--db"),
                     dbDir(),
                     QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:%1").arg(m_listenPort),
                     QStringLiteral("--max-connections"),
                     QString::number(maxConnections),
                     QStringLiteral("--ready-fd"),
                     QString::number(readyFdInChild)};
    if (m_lineTimeout > 0)
        args << QStringLiteral("--line-timeout") << QString::number(m_lineTimeout);
    // Group 0 is a valid value, so -1 marks "not set" here, whereas the timeouts use 0 for that.
    if (m_xecuteGroup >= 0)
        args << QStringLiteral("--xecute-group") << QString::number(m_xecuteGroup);
    if (m_idleTimeout > 0)
        args << QStringLiteral("--idle-timeout") << QString::number(m_idleTimeout);
    if (m_maxUnidentified > 0)
        args << QStringLiteral("--max-unidentified") << QString::number(m_maxUnidentified);
    if (!m_cert.isEmpty())
        args << QStringLiteral("--tls-cert") << m_cert << QStringLiteral("--tls-key") << m_key;
    args << m_serveArguments;
    if (!m_startHold.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVRIMD_TEST_HOLD_START"), m_startHold);
        m_serve->setProcessEnvironment(env);
    }
    m_serve->start(QStringLiteral(TAVRIMD_PATH), args);
    // The parent must drop its own write end, or the read end would never report that a failed
    // server has closed the pipe.
    close(ready[1]);
    if (!m_serve->waitForStarted(10000)) {
        close(ready[0]);
        return false;
    }
    m_readyFd = ready[0];
    return true;
}

bool TavrimdServer::waitUntilReady()
{
    if (m_readyFd < 0)
        return false;
    // Recovery after a crash may take a while; a server that fails closes the pipe at once.
    m_port = readReadyPort(m_readyFd, QDeadlineTimer(120000));
    close(m_readyFd);
    m_readyFd = -1;
    m_log += m_serve->readAllStandardError();
    if (m_port != 0) {
        if (m_trusted) {
            const QString fp = fingerprint();
            // Pins are kept by host name and port, so each spelling of loopback a test may connect
            // with gets its own, renewed at every start because the port can change.
            for (const char *host : {"127.0.0.1", "localhost", "::1"})
                trust::pinForThisProcess(QString::fromLatin1(host), m_port, fp);
        }
        return true;
    }
    // Gives a failing server up to a second to exit, so that its last messages reach the warning.
    m_serve->waitForFinished(1000);
    m_log += m_serve->readAllStandardError();
    qWarning("TavrimdServer: serve did not come up: %s", m_log.constData());
    stop();
    return false;
}

// Falls back to kill9 after 60 s without an exit. A crash, like having no process at all, gives
// -1.
int TavrimdServer::stop()
{
    if (m_readyFd >= 0)
        close(m_readyFd);
    m_readyFd = -1;
    if (!m_serve)
        return -1;
    if (m_serve->state() != QProcess::NotRunning) {
        m_serve->terminate();
        if (!m_serve->waitForFinished(60000)) {
            qWarning("TavrimdServer: serve did not stop on SIGTERM");
            kill9();
            return -1;
        }
    }
    const int code = m_serve->exitStatus() == QProcess::NormalExit ? m_serve->exitCode() : -1;
    m_log += m_serve->readAllStandardError();
    m_serve.reset();
    m_port = 0;
    return code;
}

void TavrimdServer::kill9()
{
    if (!m_serve)
        return;
    // Read before the wait, because QProcess reports 0 once the process has finished.
    const qint64 pid = m_serve->processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    m_serve->waitForFinished(10000);
    m_log += m_serve->readAllStandardError();
    // Connection processes are gone with the group; wait until none is left.
    QDeadlineTimer deadline(10000);
    // Signal 0 delivers nothing and only tests whether the group still has a member.
    while (!deadline.hasExpired() && ::kill(-pid_t(pid), 0) == 0)
        QThread::msleep(20);
    m_serve.reset();
    m_port = 0;
}

qint64 TavrimdServer::processId() const
{
    return m_serve ? m_serve->processId() : 0;
}

QString TavrimdServer::fingerprint() const
{
    QStringList args{QStringLiteral("fingerprint"), QStringLiteral("--db"), dbDir()};
    if (!m_cert.isEmpty())
        args << QStringLiteral("--tls-cert") << m_cert;
    QByteArray out;
    if (!runTool(args, {}, &out))
        return {};
    return QString::fromLatin1(out).trimmed();
}

// Needs a started server, as the pin is stored with the current m_port.
void TavrimdServer::trustIn(const QString &configHome) const
{
    QVERIFY(trust::pinIn(configHome + QStringLiteral("/Horavist/Horavist.ini"), QStringLiteral("127.0.0.1"), m_port,
                         fingerprint()));
}

bool TavrimdServer::tool(const QStringList &args, QByteArray *out) const
{
    return runTool(args + QStringList{QStringLiteral("--db"), dbDir()}, {}, out);
}

QString TavrimdServer::log() const
{
    if (m_serve) {
        // QProcess reads the pipe only while waiting: take what serve has written so far.
        m_serve->setReadChannel(QProcess::StandardError);
        // Ends at the first 20 ms without new output; the limit of 50 rounds keeps a server that
        // logs without pause from holding the test here.
        for (int i = 0; i < 50 && m_serve->waitForReadyRead(20); ++i) {
        }
        m_log += m_serve->readAllStandardError();
    }
    return QString::fromUtf8(m_log);
}

} // namespace horavist::test
