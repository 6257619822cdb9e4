// tavrimd's TLS: the self-signed pair made on first serve, its fingerprint
// as openssl prints it, and a client that speaks plain TCP.
#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "WireProtocol.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;

namespace {

QString openssl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(OPENSSL_PATH), args);
    p.waitForFinished(30000);
    return QString::fromLatin1(p.readAllStandardOutput());
}

} // namespace

class TavrimdTls : public QObject
{
    Q_OBJECT

    TavrimdServer server;

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    void selfSignedPairInTheDatabaseFolder()
    {
        const QString cert = server.dbDir() + QStringLiteral("/tls/cert.pem");
        const QString key = server.dbDir() + QStringLiteral("/tls/key.pem");
        QCOMPARE(QFileInfo(key).permissions()
                     & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(server.dbDir() + QStringLiteral("/tls")).permissions()
                     & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        // The form `openssl x509 -fingerprint -sha256` prints after its "=".
        const QString printed = openssl({"x509", "-noout", "-fingerprint", "-sha256", "-in", cert}).trimmed();
        QCOMPARE(server.fingerprint(), printed.mid(printed.indexOf(u'=') + 1));
        const QString names = openssl({"x509", "-noout", "-ext", "subjectAltName", "-in", cert});
        for (const char *name : {"DNS:localhost", "IP Address:127.0.0.1", "IP Address:0:0:0:0:0:0:0:1"})
            QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names));
        QVERIFY(openssl({"pkey", "-in", key, "-noout", "-text"}).contains(QStringLiteral("P-256")));
        // A second start keeps the pair.
        const QString before = server.fingerprint();
        server.stop();
        QVERIFY(server.start());
        QCOMPARE(server.fingerprint(), before);
    }

    // A greeting in plain TCP gets no answer, only a closed connection; the
    // server goes on serving TLS clients.
    void plainTcpClientGetsAClosedConnection()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(server.port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        const std::string hello = tavrim::wire::encode(
            tavrim::wire::Message{char(tavrim::wire::Op::Hello), {tavrim::wire::protocolVersion, "TAVRIM"}});
        QCOMPARE(send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), ssize_t(hello.size()));
        pollfd p{fd, POLLIN, 0};
        QCOMPARE(poll(&p, 1, 15000), 1);
        char buf[64];
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        QVERIFY2(got <= 0, qPrintable(QByteArray(buf, int(qMax<ssize_t>(got, 0))).toHex()));
        close(fd);

        TcpClientFactory factory;
        QVERIFY2(factory.Connect(server.connectionText()), qPrintable(factory.lastFailure()));
    }

    void fingerprintOfAGivenCertificate()
    {
        QProcess p;
        p.start(QStringLiteral(TAVRIMD_PATH),
                {"fingerprint", "--db", server.dbDir() + "-nichts", "--tls-cert",
                 server.dbDir() + QStringLiteral("/tls/cert.pem")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).trimmed(), server.fingerprint());
        // Before the first serve there is none to print.
        p.start(QStringLiteral(TAVRIMD_PATH), {"fingerprint", "--db", server.dbDir() + "-nichts"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("serve"));
    }

    // Writing into a connection the server has dropped fails with EPIPE; the
    // signal that comes with it must not end the client program.
    void droppedConnectionIsAnErrorNotASignal()
    {
        TcpClientFactory factory;
        QVERIFY2(factory.Connect(server.connectionText()), qPrintable(factory.lastFailure()));
        server.kill9();
        int failures = 0;
        for (int i = 0; i < 3; ++i) {
            try {
                factory.New(QStringLiteral("TR.Windows"));
            } catch (const std::exception &) {
                ++failures;
            } catch (...) {
                ++failures;
            }
        }
        QVERIFY(failures > 0);
        QVERIFY(server.start());
    }

    // Writing to a server that has gone (the goodbye, then close_notify into a
    // reset connection) fails quietly instead of ending the program by SIGPIPE.
    // Last: the server is gone afterwards.
    void clientSurvivesAServerThatWentAway()
    {
        TcpClientFactory factory;
        QVERIFY(factory.Connect(server.connectionText()));
        server.kill9();
        QTest::qWait(200);
        for (int i = 0; i < 3; ++i) {
            factory.Disconnect();
            QVERIFY(!factory.Connect(server.connectionText()));
        }
    }
};

QTEST_GUILESS_MAIN(TavrimdTls)
#include "tst_tavrimd_tls.moc"
