// Three tavrimd on loopback on GT.M replication: a primary and two replicas,
// a planned switch-over, a fail-over after kill -9 and the old primary's rejoin.
// The cases build on each other (one set of three servers), in this order.

#include "RecordingRelay.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::onlyTlsRecordsFrom;
using horavist::test::RecordingRelay;
using horavist::test::TavrimdServer;
using horavist::test::tlsHandshakeAt;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");

// A port nobody listens on now; a receiver or a rejoining primary's rollback
// binds it seconds or minutes later (A's only at its rejoin). It lies below the
// kernel's range of automatic ports, so that no port-0 listener or outgoing
// connection of another test takes it in between; drawn at random, tried until
// one is free.
int freePort()
{
    int low = 32768, high = 60999;
    if (FILE *range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(range, "%d %d", &low, &high) != 2)
            low = 32768;
        fclose(range);
    }
    const int from = std::max(1024, low - 12000), to = std::max(from + 1, low);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = from + int(QRandomGenerator::global()->bounded(to - from));
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(port));
        const bool free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        if (free)
            return port;
    }
    return 0;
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

// What a failed check of a link shows: both ends' status, serve's log and
// the end of GT.M's logs of the link servers.
QString linkReport(const TavrimdServer &primary, const TavrimdServer &replica)
{
    QString text = status(primary) + status(replica) + primary.log() + replica.log();
    for (const TavrimdServer *s : {&primary, &replica}) {
        const QDir logs(s->dbDir() + QStringLiteral("/replikation"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile log(logs.filePath(name));
            if (log.open(QIODevice::ReadOnly))
                text += u'\n' + name + QStringLiteral(":\n") + QString::fromUtf8(log.readAll().right(3000));
        }
    }
    return text;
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
    // A's first link to C passes this relay, which keeps what crosses the wire.
    RecordingRelay relayToC{portC};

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
        a.setServeArguments(
            {QStringLiteral("--replicate-to"), target("B", portB) + u',' + target("C", relayToC.port())});
        QVERIFY(a.start());
        a.demo(DemoPassword);
        a.addTestAdmin();
    }

    void stampsLoadedOnThePrimaryReachBothReplicas()
    {
        a.load(QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\"\n"));
        QVERIFY2(sameData(a, b), qPrintable(linkReport(a, b)));
        QVERIFY2(sameData(a, c), qPrintable(linkReport(a, c)));
        QVERIFY(body(b).contains("07:58"));
        QVERIFY(status(a).contains(QStringLiteral("Rolle: Primärserver (Instanz A)")));
        QVERIFY(status(b).contains(QStringLiteral("Rolle: Replikat (Instanz B)")));
        QVERIFY(status(c).contains(QStringLiteral("Letzte Sequenznummer: ")));
    }

    // GT.M's link starts with a short plain exchange of its own (message types, instance
    // names, sequence numbers), then both ends shake hands in TLS 1.3 and from there on
    // only TLS records cross: no stamp, no password hash, no global name in clear.
    void theLinkToAReplicaIsTls()
    {
        const std::vector<RecordingRelay::Connection> seen = relayToC.connections();
        QVERIFY(!seen.empty());
        const RecordingRelay::Connection &link = seen.back();
        const qsizetype clientHello = tlsHandshakeAt(link.fromPrimary, 1);
        const qsizetype serverHello = tlsHandshakeAt(link.fromReplica, 2);
        QVERIFY2(clientHello >= 0 && clientHello < 4096, qPrintable(QString::number(clientHello)));
        QVERIFY(serverHello >= 0 && serverHello < 4096);
        qInfo("GT.M's plain exchange before TLS: %lld bytes from the primary, %lld from the replica",
              qlonglong(clientHello), qlonglong(serverHello));
        QVERIFY(onlyTlsRecordsFrom(link.fromPrimary, clientHello));
        QVERIFY(onlyTlsRecordsFrom(link.fromReplica, serverHello));
        // The demo company and the stamp loaded above went this way.
        QVERIFY(link.fromPrimary.size() > clientHello + 20000);
        for (const QByteArray &plain : {QByteArray("07:58"), QByteArray("argon2id"), QByteArray("PERS("),
                                        QByteArray("ParPersEdv"), QByteArray("TAVRIMPW")}) {
            QVERIFY2(!link.fromPrimary.contains(plain), plain.constData());
            QVERIFY2(!link.fromReplica.contains(plain), plain.constData());
        }
        QVERIFY(body(c).contains("07:58"));
    }

    // The key's password (GT.M wants it masked in the environment of its source and
    // receiver servers) is in no log, not in a connection process's environment, and
    // an M line cannot read the folder that holds it and the key.
    void theKeyPasswordStaysWithGtmsLinkServers()
    {
        const QString folder = a.dbDir() + QStringLiteral("/replikation/tls");
        QFile masked(folder + QStringLiteral("/passwort"));
        QVERIFY(masked.open(QIODevice::ReadOnly));
        const QByteArray secret = masked.readAll().trimmed();
        QVERIFY(secret.size() >= 64);
        QVERIFY(!a.log().toUtf8().contains(secret));
        const QDir logs(a.dbDir() + QStringLiteral("/replikation"));
        for (const QString &name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile log(logs.filePath(name));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(!log.readAll().contains(secret), qPrintable(name));
        }
        TcpClientFactory f;
        QVERIFY(f.Connect(a.connectionText()) && identify(f));
        const QString pid = xecute(f, QStringLiteral("W $J"));
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        const QByteArray env = environ.readAll();
        QVERIFY(!env.contains(secret) && !env.contains("gtmtls_passwd") && !env.contains("gtm_obfuscation_key"));
        const QString readLine = QStringLiteral("S F=\"%1\" O F:(READONLY):1 U F R X U $P C F W $L(X)>0");
        QCOMPARE(xecute(f, readLine.arg(QStringLiteral("/etc/passwd"))), QStringLiteral("1")); // the line itself works
        for (const char *file : {"passwort", "maske", "instanz-schluessel.pem"}) {
            const QString read = xecute(f, readLine.arg(folder + u'/' + QLatin1String(file)));
            QVERIFY2(read.startsWith(QStringLiteral("Fehler: ")), qPrintable(read));
        }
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

    // GT.M's own machinery under a writer on the replicated primary, with the
    // connection processes' sandbox: an online back-up of every region, and kill -9
    // of another connection process in the middle of its transactions. The writer
    // goes on (no write waits for a latch the dead one held) and the replicas get it all.
    void onlineBackupAndAKilledWriterOnThePrimary()
    {
        TcpClientFactory writer, victim;
        QVERIFY(writer.Connect(a.connectionText()) && identify(writer));
        QVERIFY(victim.Connect(a.connectionText()) && identify(victim));
        const pid_t victimPid = xecute(victim, QStringLiteral("W $J")).toInt();
        QVERIFY(victimPid > 0);

        QProcess backup;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("gtmgbldir"), a.dbDir() + QStringLiteral("/tavrim.gld"));
        env.insert(QStringLiteral("gtm_repl_instance"), a.dbDir() + QStringLiteral("/tavrim.repl"));
        // Where the server's processes may write the blocks they copy for the back-up.
        env.insert(QStringLiteral("gtm_baktmpdir"), a.dbDir() + QStringLiteral("/sicherung"));
        backup.setProcessEnvironment(env);
        QTemporaryDir target;
        backup.start(QStringLiteral(TAVRIMD_GTM_DIST "/mupip"),
                     {QStringLiteral("backup"), QStringLiteral("-online"), QStringLiteral("*"), target.path()});
        QVERIFY(backup.waitForStarted());
        qint64 slowest = 0;
        for (int i = 1; i <= 300; ++i) {
            QElapsedTimer took;
            took.start();
            QCOMPARE(xecute(writer, QStringLiteral("S ^Schreiber(%1)=%1").arg(i)), QString());
            slowest = std::max(slowest, took.elapsed());
            if (i <= 100)
                QCOMPARE(xecute(victim, QStringLiteral("TS  S ^Opfer(%1)=%1 TC").arg(i)), QString());
            if (i == 100)
                ::kill(victimPid, SIGKILL);
        }
        QVERIFY(backup.waitForFinished(60000));
        QVERIFY2(backup.exitCode() == 0, (backup.readAllStandardOutput() + backup.readAllStandardError()).constData());
        QVERIFY2(slowest < 10000, qPrintable(QString::number(slowest)));
        qInfo("slowest write beside the back-up and the killed process: %lld ms", slowest);
        QVERIFY(sameData(a, b));
        QVERIFY(body(b).contains("^Schreiber(300)=\"300\""));
        QVERIFY(body(c).contains("^Opfer(100)=\"100\""));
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

    // A replica the primary's TLS end refuses gets nothing, and the ends say why: one
    // whose certificate is another than was pinned, and one that speaks no TLS.
    void aRefusedReplicaGetsNothing_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("primarySays");
        QTest::addColumn<QString>("replicaSays");
        QTest::newRow("another certificate")
            << false << false
            << QStringLiteral("TLS-Handschlag gescheitert, das Zertifikat des Replikats ist hier nicht vertraut")
            << QStringLiteral("Primärserver: Verbindung abgewiesen: TLS-Handschlag gescheitert, die Gegenseite "
                              "vertraut dem Zertifikat dieser Instanz nicht");
        QTest::newRow("no TLS") << true << true
                                << QStringLiteral(
                                       "die Gegenseite spricht kein TLS (mit --replication-plain gestartet?)")
                                << QString();
    }
    void aRefusedReplicaGetsNothing()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, plain);
        QFETCH(QString, primarySays);
        QFETCH(QString, replicaSays);
        TavrimdServer primary, replica;
        QVERIFY(primary.tool(
            {QStringLiteral("replica"), QStringLiteral("init"), QStringLiteral("--name"), QStringLiteral("P")}));
        QVERIFY(replica.tool(
            {QStringLiteral("replica"), QStringLiteral("init"), QStringLiteral("--name"), QStringLiteral("X")}));
        QVERIFY(trust(replica, primary)); // the replica would take the data; the primary's end refuses it
        if (pinned)
            QVERIFY(trust(primary, replica));
        const int port = freePort();
        asReplica(replica, port);
        if (plain)
            replica.setServeArguments({QStringLiteral("--replica-of"), QStringLiteral("127.0.0.1:1972"),
                                       QStringLiteral("--replication-port"), QString::number(port),
                                       QStringLiteral("--replication-plain")});
        QVERIFY(replica.start());
        primary.setServeArguments({QStringLiteral("--replicate-to"), target("X", port)});
        QVERIFY(primary.start());
        primary.load(QStringLiteral("^Geheim(1)=\"nur für Vertraute\"\n"));

        const QString refused = QStringLiteral("Replikat X: Verbindung abgewiesen: ") + primarySays;
        const QString logged = QStringLiteral("tavrimd: Replikat X: Verbindung beendet: ") + primarySays;
        QDeadlineTimer deadline(30000);
        while (!(status(primary).contains(refused) && primary.log().contains(logged)) && !deadline.hasExpired())
            QThread::msleep(200);
        QVERIFY2(status(primary).contains(refused), qPrintable(status(primary)));
        QVERIFY2(primary.log().contains(logged), qPrintable(primary.log()));
        if (!replicaSays.isEmpty())
            QVERIFY2(status(replica).contains(replicaSays), qPrintable(status(replica)));
        QVERIFY(!body(replica).contains("Geheim"));
        QCOMPARE(primary.stop(), 0); // without waiting for a confirmation that cannot come
        QCOMPARE(replica.stop(), 0);
    }

    void cleanupTestCase()
    {
        c.stop();
        b.stop();
    }
};

QTEST_GUILESS_MAIN(TavrimdReplication)
#include "tst_tavrimd_replication.moc"
