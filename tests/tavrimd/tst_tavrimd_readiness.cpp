// tavrimd serve --ready-fd: the port as one line once it takes connections,
// the descriptor closed without a line when it cannot come up.

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int readyFd = 3;

struct Readiness
{
    QByteArray text;     // what arrived on the descriptor
    bool closed = false; // the server closed it (end of file)
};

// Starts `tavrimd serve ARGS` with the write end of a pipe as descriptor 3 and
// reads from it until a line ends, the pipe closes or the time is up.
Readiness startServe(QProcess &serve, const QStringList &args)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        qFatal("pipe");
    const int writeEnd = ends[1];
    serve.setChildProcessModifier([writeEnd] { dup2(writeEnd, readyFd); });
    serve.start(QStringLiteral(TAVRIMD_PATH), QStringList{QStringLiteral("serve")} + args);
    close(writeEnd);
    Readiness r;
    QDeadlineTimer deadline(120000);
    while (!r.text.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{ends[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[64];
        const ssize_t n = read(ends[0], buf, sizeof buf);
        if (n <= 0) {
            r.closed = n == 0;
            break;
        }
        r.text.append(buf, n);
    }
    close(ends[0]);
    return r;
}

} // namespace

class TavrimdReadiness : public QObject
{
    Q_OBJECT

private slots:
    void portOnceItAccepts()
    {
        QTemporaryDir dir;
        QProcess serve;
        const Readiness r =
            startServe(serve,
                       {QStringLiteral("--db"), dir.path() + QStringLiteral("/db"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--ready-fd"), QString::number(readyFd)});
        QVERIFY2(r.text.endsWith('\n'), r.text.constData());
        bool ok = false;
        const uint port = r.text.trimmed().toUInt(&ok);
        QVERIFY(ok && port > 0 && port < 65536);
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        QVERIFY2(client.waitForConnected(5000), qPrintable(client.errorString()));
        client.abort();
        serve.terminate();
        QVERIFY(serve.waitForFinished(60000));
        QCOMPARE(serve.exitCode(), 0);
    }

    // A server that fails closes the descriptor at once: a reader does not wait for a time-out.
    void closedWithoutLineWhenItCannotListen()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        QProcess serve;
        const Readiness r =
            startServe(serve,
                       {QStringLiteral("--db"), dir.path() + QStringLiteral("/db"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:%1").arg(taken.serverPort()), QStringLiteral("--ready-fd"),
                        QString::number(readyFd)});
        QVERIFY(r.closed);
        QVERIFY(r.text.isEmpty());
        QVERIFY(serve.waitForFinished(60000));
        QCOMPARE(serve.exitCode(), 1);
        QVERIFY(serve.readAllStandardError().contains("lauschen"));
    }

    void refusesADescriptorNotOpenForWriting()
    {
        QTemporaryDir dir;
        QProcess serve;
        serve.start(QStringLiteral(TAVRIMD_PATH),
                    {QStringLiteral("serve"), QStringLiteral("--db"), dir.path() + QStringLiteral("/db"),
                     QStringLiteral("--ready-fd"), QStringLiteral("57")});
        QVERIFY(serve.waitForFinished(60000));
        QCOMPARE(serve.exitCode(), 2);
        QVERIFY(serve.readAllStandardError().contains("--ready-fd 57"));
    }
};

QTEST_GUILESS_MAIN(TavrimdReadiness)
#include "tst_tavrimd_readiness.moc"
