// Three tavrimd on loopback on GT.M replication: a primary and two replicas,
// a planned switch-over, a fail-over after kill -9 and the old primary's rejoin.
// The cases build on each other (one set of three servers), in this order.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");

// A port nobody listens on now (the receiver binds it a moment later).
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), len);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// As DEMO (its hash came with the demo's load on the primary), then as the
// test admin (hash set by passwd on the primary), whose lines run anywhere.
bool identify(TcpClientFactory &factory)
{
    auto person = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
    return person->call(QStringLiteral("PasswortPruefen"), {DemoPassword}) == QLatin1String("1")
        && horavist::test::identify(factory, horavist::test::TestAdminFirma, horavist::test::TestAdminLogin,
                                    horavist::test::TestAdminPassword);
}

// What the line wrote, or "Fehler: " and the server's error text (no exception leaves a test case).
QString xecute(TcpClientFactory &factory, const QString &line)
{
    try {
        return factory.New(QStringLiteral("TR.Windows"))->Xecute(line);
    } catch (const Error &e) {
        return QStringLiteral("Fehler: ") + e.description();
    }
}

// The extract without its header (the header holds the time of the extract).
QByteArray body(const TavrimdServer &s)
{
    QByteArray all = s.extractBytes();
    const qsizetype second = all.indexOf('\n', all.indexOf('\n') + 1);
    return second < 0 ? QByteArray() : all.mid(second + 1);
}

bool sameData(const TavrimdServer &a, const TavrimdServer &b, int seconds = 30)
{
    QDeadlineTimer deadline(seconds * 1000);
    while (!deadline.hasExpired()) {
        if (body(a) == body(b))
            return true;
        QThread::msleep(200);
    }
    return false;
}

// horavist-report for yesterday, configured for a server at `port` (its own settings in configHome);
// its exit code.
int reportAgainst(quint16 port, const QString &configHome)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), configHome + QStringLiteral("/data"));
    p.setProcessEnvironment(env);
    const QString day = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd.MM.yyyy"));
    p.start(QStringLiteral(HORAVIST_REPORT_PATH),
            {QStringLiteral("--from"), day, QStringLiteral("--to"), day, QStringLiteral("--csv"), QStringLiteral("1"),
             QStringLiteral("0"), QStringLiteral("DEMO"), DemoPassword, QStringLiteral("127.0.0.1"),
             QString::number(port)});
    if (!p.waitForFinished(120000))
        p.kill();
    if (p.exitCode() != 0)
        qWarning("horavist-report: %s", p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString status(const TavrimdServer &s)
{
    QByteArray out;
    s.tool({QStringLiteral("status")}, &out);
    return QString::fromUtf8(out);
}

QString replicationFingerprint(const TavrimdServer &s)
{
    QByteArray out;
    s.tool({QStringLiteral("replica"), QStringLiteral("fingerprint")}, &out);
    return QString::fromLatin1(out).trimmed();
}

// `to` trusts the replication certificate of `from`, pinned by its fingerprint.
bool trust(const TavrimdServer &to, const TavrimdServer &from)
{
    return to.tool({QStringLiteral("replica"), QStringLiteral("trust"),
                    from.dbDir() + QStringLiteral("/replikation/tls/instanz.pem"), replicationFingerprint(from)});
}

qlonglong lastSequenceNumber(const TavrimdServer &s)
{
    static const QRegularExpression last(QStringLiteral("Letzte Sequenznummer: (\\d+)"));
    const auto m = last.match(status(s));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class TavrimdReplication : public QObject
{
    Q_OBJECT

    // Instance names A, B, C; each with its own replication port.
    TavrimdServer a, b, c;
    const int portA = freePort(), portB = freePort(), portC = freePort();

    QString target(const char *name, int port) const
    {
        return QStringLiteral("%1@127.0.0.1:%2").arg(QLatin1String(name)).arg(port);
    }
    static void asReplica(TavrimdServer &s, int port)
    {
        s.setServeArguments({QStringLiteral("--replica-of"), QStringLiteral("127.0.0.1:1972"),
                             QStringLiteral("--replication-port"), QString::number(port)});
    }

    // Kill -9 of a server with GT.M's helper processes (they run on their own, as after a machine failure).
    static void crash(TavrimdServer &s)
    {
        static const QRegularExpression helpers(QStringLiteral("Hilfsprozesse: ([0-9 ]+)"));
        const auto m = helpers.match(status(s));
        s.kill9();
        for (const QString &pid : m.captured(1).split(u' ', Qt::SkipEmptyParts))
            ::kill(pid_t(pid.toInt()), SIGKILL);
    }

private slots:
    void initTestCase()
    {
        qputenv("gtm_dist", TAVRIMD_GTM_DIST);
        for (auto [s, name] : {std::pair{&a, "A"}, {&b, "B"}, {&c, "C"}})
            QVERIFY(s->tool(
                {QStringLiteral("replica"), QStringLiteral("init"), QStringLiteral("--name"), QLatin1String(name)}));
        // Each may become the primary of the others.
        for (TavrimdServer *to : {&a, &b, &c})
            for (TavrimdServer *from : {&a, &b, &c})
                if (to != from)
                    QVERIFY(trust(*to, *from));
        for (TavrimdServer *s : {&a, &b, &c})
            s->setXecuteGroup(horavist::test::TestAdminGroup);
        asReplica(b, portB);
        asReplica(c, portC);
        QVERIFY(b.start());
        QVERIFY(c.start());
        a.setServeArguments({QStringLiteral("--replicate-to"), target("B", portB) + u',' + target("C", portC)});
        QVERIFY(a.start());
        a.demo(DemoPassword);
        a.addTestAdmin();
    }

    void stampsLoadedOnThePrimaryReachBothReplicas()
    {
        a.load(QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\"\n"));
        QVERIFY(sameData(a, b));
        QVERIFY(sameData(a, c));
        QVERIFY(body(b).contains("07:58"));
        QVERIFY(status(a).contains(QStringLiteral("Rolle: Primärserver (Instanz A)")));
        QVERIFY(status(b).contains(QStringLiteral("Rolle: Replikat (Instanz B)")));
        QVERIFY(status(c).contains(QStringLiteral("Letzte Sequenznummer: ")));
    }

    // Identification works (the hashes came with the data); reads as on the primary, writes refused.
    void aReplicaServesReadsAndRefusesWrites()
    {
        TcpClientFactory f;
        QVERIFY(f.Connect(b.connectionText()));
        QVERIFY(identify(f));
        QCOMPARE(xecute(f, QStringLiteral("W ^PERS(1,4711,3,1261218,\"001\")")), QStringLiteral("07:58´X"));
        const QString refused = xecute(f, QStringLiteral("S ^PERS(1,4711,3,1261218,\"002\")=\"12:34´Replikat\""));
        QVERIFY2(refused.startsWith(QStringLiteral("Fehler: %GTM-E-SCNDDBNOUPD, Dieser Server ist ein Replikat")),
                 qPrintable(refused));
        QVERIFY(f.IsConnected());
        QVERIFY(!body(b).contains("´Replikat"));
    }

    // Planned: every write the primary acknowledged before it stopped is on the new primary.
    void plannedSwitchOverLosesNothing()
    {
        {
            TcpClientFactory f;
            QVERIFY(f.Connect(a.connectionText()));
            QVERIFY(identify(f));
            for (int i = 1; i <= 50; ++i)
                QCOMPARE(xecute(f, QStringLiteral("S ^Wechsel(%1)=%1").arg(i)), QString());
        }
        QCOMPARE(a.stop(), 0);
        QCOMPARE(b.stop(), 0);
        QVERIFY(b.tool({QStringLiteral("promote")}));
        QVERIFY(status(b).contains(QStringLiteral("Rolle: Primärserver")));
        b.setServeArguments({QStringLiteral("--replicate-to"), target("C", portC) + u',' + target("A", portA)});
        QVERIFY(b.start());
        asReplica(a, portA);
        QVERIFY(a.start()); // a former primary: fetchresync with B first
        QVERIFY(body(b).contains("^Wechsel(50)=\"50\""));
        QVERIFY(sameData(b, a));
        QVERIFY(sameData(b, c));

        TcpClientFactory f;
        QVERIFY(f.Connect(b.connectionText()));
        QVERIFY(identify(f));
        QCOMPARE(xecute(f, QStringLiteral("S ^Wechsel(51)=51 W ^Wechsel(51)")), QStringLiteral("51"));
        QVERIFY(sameData(b, c));
    }

    // Unplanned: the primary B dies with its helpers; C takes over, B rejoins and ends with C's data.
    // B's last write reached no replica (both were stopped): it is what a fail-over loses, and
    // B's rejoin sets it aside in its lost-transaction file.
    void failOverAndRejoin()
    {
        QCOMPARE(a.stop(), 0);
        QCOMPARE(c.stop(), 0);
        {
            TcpClientFactory onB;
            QVERIFY(onB.Connect(b.connectionText()));
            QVERIFY(identify(onB));
            QCOMPARE(xecute(onB, QStringLiteral("S ^NurAufB=\"verloren\"")), QString());
        }
        const quint16 oldPrimary = b.port();
        crash(b);
        // The dead primary's number counts the transaction only it had, not its last clean stop's.
        QCOMPARE(lastSequenceNumber(b), lastSequenceNumber(c) + 1);
        QVERIFY(c.tool({QStringLiteral("promote")}));
        c.setServeArguments({QStringLiteral("--replicate-to"), target("A", portA) + u',' + target("B", portB)});
        QVERIFY(c.start());
        QVERIFY(a.start());
        TcpClientFactory f;
        QVERIFY(f.Connect(c.connectionText()));
        QVERIFY(identify(f));
        QCOMPARE(xecute(f, QStringLiteral("S ^Wechsel(52)=52 W ^Wechsel(51)")), QStringLiteral("51"));

        // A client configured for the dead primary, with the new one among its further servers,
        // gets through in its first attempt.
        QTemporaryDir config;
        c.trustIn(config.path());
        {
            QSettings own(config.path() + QStringLiteral("/Horavist/Horavist.ini"), QSettings::IniFormat);
            own.setValue(QStringLiteral("Server/Weitere"), QStringList{QStringLiteral("127.0.0.1:%1").arg(c.port())});
        }
        QCOMPARE(reportAgainst(oldPrimary, config.path()), 0);

        asReplica(b, portB);
        QVERIFY(b.start());
        QVERIFY(sameData(c, b));
        QVERIFY(sameData(c, a));
        QVERIFY(body(b).contains("^Wechsel(52)=\"52\""));
        QVERIFY(!body(b).contains("NurAufB"));
        QVERIFY(status(b).contains(QStringLiteral("Rolle: Replikat (Instanz B)")));
        const QStringList lost =
            QDir(b.dbDir() + QStringLiteral("/replikation")).entryList({QStringLiteral("verloren-*.txt")}, QDir::Files);
        QCOMPARE(lost.size(), 1);
        QFile lostFile(b.dbDir() + QStringLiteral("/replikation/") + lost.first());
        QVERIFY(lostFile.open(QIODevice::ReadOnly));
        QVERIFY(lostFile.readAll().contains("NurAufB"));
        // It may hold password hashes: readable by the server's user alone.
        QCOMPARE(lostFile.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // The role guards against two primaries: a replica does not serve as primary before promote.
    void aReplicaDoesNotStartAsPrimary()
    {
        QCOMPARE(a.stop(), 0);
        a.setServeArguments({});
        QVERIFY(!a.start());
        QVERIFY(a.log().contains(QStringLiteral("ist ein Replikat")));
    }

    void cleanupTestCase()
    {
        c.stop();
        b.stop();
    }
};

QTEST_GUILESS_MAIN(TavrimdReplication)
#include "tst_tavrimd_replication.moc"
