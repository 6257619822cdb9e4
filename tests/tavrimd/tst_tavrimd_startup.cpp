// serve before it is ready: the port is bound at once and every client is
// refused with "recovery" until the database is in service (here after a
// kill -9, the start held in that phase); then the same port serves as usual.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "WireProtocol.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");
const QString RecoveryText =
    QStringLiteral("Der Server stellt nach dem Start die Datenbank wieder her; bitte gleich noch einmal versuchen");

QString connectionText(quint16 port)
{
    return QStringLiteral("cn_iptcp:127.0.0.1[%1]:TAVRIM").arg(port);
}

// The server's answer to a greeting, read by hand over TLS (the certificate
// unchecked: only the reason on the wire matters here).
std::optional<tavrim::wire::Message> answerToHello(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::optional<tavrim::wire::Message> answer;
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    const std::string hello = tavrim::wire::encode({'H', {tavrim::wire::protocolVersion, "TAVRIM"}});
    std::string frame;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0 && SSL_connect(ssl) == 1
        && SSL_write(ssl, hello.data(), int(hello.size())) == int(hello.size())) {
        char buf[4096];
        for (int r; (r = SSL_read(ssl, buf, sizeof buf)) > 0;)
            frame.append(buf, size_t(r));
    }
    if (frame.size() >= 4 && frame.size() - 4 == tavrim::wire::getU32(frame.data()))
        answer = tavrim::wire::decode(frame.substr(4));
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(fd);
    return answer;
}

} // namespace

class TavrimdStartup : public QObject
{
    Q_OBJECT

private slots:
    void refusedWithRecoveryUntilReady()
    {
        QTemporaryDir home;
        TavrimdServer server;
        server.demo(DemoPassword);
        QVERIFY(server.start());
        const quint16 port = server.port();
        const QString configHome = home.path() + QStringLiteral("/config");
        server.trustIn(configHome);
        server.kill9();

        const QString hold = home.path() + QStringLiteral("/hold");
        QFile holdFile(hold);
        QVERIFY(holdFile.open(QIODevice::WriteOnly));
        holdFile.close();
        server.setStartHold(hold);
        QVERIFY(server.launchOn(port));

        // The port is bound before the database is recovered: a refusal, not "nicht erreichbar".
        TcpClientFactory client;
        QDeadlineTimer deadline(60000);
        while (!client.Connect(connectionText(port)) && client.refusalReason().isEmpty() && !deadline.hasExpired())
            QThread::msleep(100);
        QVERIFY2(!client.IsConnected(), "connected while the start was held");
        QCOMPARE(client.refusalReason(), RecoveryText);
        QVERIFY2(client.lastFailure().startsWith(QStringLiteral("Der Server lehnt ab: ")),
                 qPrintable(client.lastFailure()));
        const auto answer = answerToHello(port);
        QVERIFY(answer);
        QCOMPARE(answer->code, 'R');
        QCOMPARE(answer->fields, (std::vector<std::string>{tavrim::wire::refusedRecovery, RecoveryText.toStdString()}));

        // horavist-report: message 1 as the window shows it, the server's reason on a line of its own, exit 3.
        QProcess report;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        report.setProcessEnvironment(env);
        report.start(QStringLiteral(HORAVIST_REPORT_PATH),
                     {"1", "0", "DEMO", DemoPassword, "127.0.0.1", QString::number(port)});
        QVERIFY(report.waitForFinished(180000));
        const QString err = QString::fromUtf8(report.readAllStandardError());
        QVERIFY2(report.exitCode() == 3, qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Server nach 3 Versuchen nicht erreichbar!")), qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("\nhoravist-report: Der Server lehnt die Verbindung ab: ") + RecoveryText
                              + QStringLiteral("\n")),
                 qPrintable(err));

        // Released: ready on the same port, which now serves.
        QVERIFY(QFile::remove(hold));
        QVERIFY(server.waitUntilReady());
        QCOMPARE(server.port(), port);
        TcpClientFactory after;
        QVERIFY2(after.Connect(connectionText(port)), qPrintable(after.lastFailure()));
        QVERIFY(horavist::test::identify(after, QStringLiteral("1"), QStringLiteral("DEMO"), DemoPassword));
        QCOMPARE(after.refusalReason(), QString());
        QCOMPARE(server.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TavrimdStartup)
#include "tst_tavrimd_startup.moc"
