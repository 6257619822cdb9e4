// What the server acknowledged survives a crash: kill -9 of everything, and
// kill -9 with the database's shared memory and semaphore gone as after a
// reboot. Also the start-up after such a crash and loads that were cut off.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <thread>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;

namespace {

// The one place where these tests start a server that runs their M lines and
// send a line to it (a server that asks more of such clients changes here).
bool startXecuteServer(TavrimdServer &server)
{
    server.addTestAdmin();
    server.setXecuteGroup(horavist::test::TestAdminGroup);
    return server.start();
}

// Connects and identifies as the test admin; a server busy with other
// identifications of this peer is asked again for a while.
bool connectXecuteClient(TcpClientFactory &client, const QString &connectionText)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (horavist::test::adminConnect(client, connectionText))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString xecute(TcpClientFactory &client, const QString &line)
{
    return client.New(QStringLiteral("TR.Windows"))->Xecute(line);
}

// Runs mupip on the test's database; its whole output (mupip writes to stderr).
QString mupip(const TavrimdServer &server, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("gtm_dist"), horavist::test::gtmDist());
    env.insert(QStringLiteral("gtmgbldir"), server.dbDir() + QStringLiteral("/tavrim.gld"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(horavist::test::gtmDist() + QStringLiteral("/mupip"), args);
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll());
}

// What a reboot does to a killed server's database: its shared memory and
// semaphore are gone (the ids from the database file's header).
void removeSharedMemory(const TavrimdServer &server)
{
    const QString table = mupip(server, {QStringLiteral("ftok"), server.dbDir() + QStringLiteral("/tavrim.dat")});
    static const QRegularExpression ids(QStringLiteral("::\\s*(-?\\d+)\\s*\\[0x[0-9a-fA-F]+\\]\\s*::\\s*(-?\\d+)"));
    const auto m = ids.match(table);
    QVERIFY2(m.hasMatch(), qPrintable(table));
    const int semaphore = m.captured(1).toInt(), memory = m.captured(2).toInt();
    QVERIFY2(memory >= 0, qPrintable(table));
    QCOMPARE(shmctl(memory, IPC_RMID, nullptr), 0);
    if (semaphore >= 0)
        QCOMPARE(semctl(semaphore, 0, IPC_RMID), 0);
}

void verifyIntegrity(const TavrimdServer &server)
{
    const QString report =
        mupip(server, {QStringLiteral("integ"), QStringLiteral("-region"), QStringLiteral("DEFAULT")});
    QVERIFY2(report.contains(QStringLiteral("No errors detected by integ")), qPrintable(report));
}

// Writers on their own connections, each counting the lines acknowledged to it.
class Writers
{
public:
    Writers(const QString &connectionText, const QString &lineTemplate, int count)
    {
        m_acknowledged = std::vector<std::atomic<int>>(size_t(count));
        for (int w = 0; w < count; ++w)
            m_threads.emplace_back([this, connectionText, lineTemplate, w] {
                TcpClientFactory client;
                if (!connectXecuteClient(client, connectionText))
                    return;
                auto windows = client.New(QStringLiteral("TR.Windows"));
                try {
                    for (int i = 1; !m_stop; ++i) {
                        windows->Xecute(lineTemplate.arg(w).arg(i));
                        m_acknowledged[size_t(w)] = i;
                    }
                } catch (const Error &) {
                    // the server was killed
                }
            });
    }
    ~Writers() { join(); }
    void join()
    {
        m_stop = true;
        for (auto &t : m_threads)
            if (t.joinable())
                t.join();
    }
    int acknowledged(int writer) const { return m_acknowledged[size_t(writer)]; }
    int total() const
    {
        int n = 0;
        for (const auto &a : m_acknowledged)
            n += a;
        return n;
    }
    size_t count() const { return m_acknowledged.size(); }

private:
    std::vector<std::atomic<int>> m_acknowledged;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
};

// Files in the database folder other than the database, its journals and the
// global directory (a copy of a loaded file would be one), and in the folder above.
QStringList filesBesidesTheDatabase(const TavrimdServer &server)
{
    static const QRegularExpression own(QStringLiteral("^tavrim\\.(gld|dat|mjl(_\\d+)?)$"));
    QStringList other;
    for (const QString &name : QDir(server.dbDir()).entryList(QDir::Files))
        if (!own.match(name).hasMatch())
            other << name;
    for (const QString &name : QDir(server.dbDir() + QStringLiteral("/..")).entryList(QDir::Files))
        if (name != QStringLiteral("daten.zwr"))
            other << QStringLiteral("../") + name;
    return other;
}

QByteArray numberedNodes(int count)
{
    QByteArray zwr;
    for (int i = 1; i <= count; ++i)
        zwr += "^L(" + QByteArray::number(i) + ")=\"Knoten " + QByteArray::number(i) + "\"\n";
    return zwr;
}

} // namespace

class TavrimdDurability : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgedWritesSurviveACrash_data()
    {
        QTest::addColumn<QString>("line"); // %1 writer, %2 its sequence number; "" for a load
        QTest::addColumn<bool>("reboot");
        for (const bool reboot : {false, true}) {
            const char *how = reboot ? ", kill -9 and shared memory removed" : ", kill -9";
            QTest::addRow("plain SETs%s", how) << "S ^P(%1,%2)=%2" << reboot;
            QTest::addRow("TP commits%s", how) << "TSTART  S ^P(%1,%2)=%2,^Q(%1)=%2 TCOMMIT" << reboot;
            QTest::addRow("load%s", how) << "" << reboot;
        }
    }

    void acknowledgedWritesSurviveACrash()
    {
        QFETCH(QString, line);
        QFETCH(bool, reboot);
        TavrimdServer server;
        QVERIFY(startXecuteServer(server));
        std::unique_ptr<Writers> writers;
        constexpr int loaded = 20000;
        if (line.isEmpty()) {
            // Loaded while the server runs: its journal records are in the shared buffers.
            server.loadBytes(numberedNodes(loaded));
        } else {
            writers = std::make_unique<Writers>(server.connectionText(), line, 4);
            QTest::qWait(1500);
        }
        server.kill9();
        if (writers)
            writers->join();
        if (reboot)
            removeSharedMemory(server);
        QVERIFY(startXecuteServer(server));
        QVERIFY2(!server.log().contains(QStringLiteral("fehlgeschlagen")), qPrintable(server.log()));
        TcpClientFactory reader;
        QVERIFY(connectXecuteClient(reader, server.connectionText()));
        if (writers) {
            QVERIFY(writers->total() > 0);
            for (int w = 0; w < int(writers->count()); ++w) {
                const int last = writers->acknowledged(w);
                xecute(reader, QStringLiteral("S N=0 F I=1:1:%1 S N=N+$D(^P(%2,I))").arg(last).arg(w));
                QCOMPARE(xecute(reader, QStringLiteral("W N")), QString::number(last));
            }
        } else {
            xecute(reader, QStringLiteral("S N=0,K=\"\" F  S K=$O(^L(K)) Q:K=\"\"  S N=N+1"));
            QCOMPARE(xecute(reader, QStringLiteral("W N,\"|\",^L(%1)").arg(loaded)),
                     QStringLiteral("%1|Knoten %1").arg(loaded));
        }
        reader.Disconnect();
        QCOMPARE(server.stop(), 0);
        verifyIntegrity(server);
    }

    // Measured, not asserted: the benchmark reports the figure.
    void restartAfterKillDuringTransactions()
    {
        TavrimdServer server;
        QVERIFY(startXecuteServer(server));
        {
            Writers writers(server.connectionText(), QStringLiteral("TSTART  S ^T(%1)=%2,^T=$G(^T)+1 TCOMMIT"), 8);
            QTest::qWait(1500);
            server.kill9();
        }
        QElapsedTimer took;
        took.start();
        QVERIFY(startXecuteServer(server));
        qInfo("restart after kill -9 during TP writes: %.2f s", double(took.elapsed()) / 1000);
        qInfo("%s", qPrintable(server.log()));
        TcpClientFactory reader;
        QVERIFY(connectXecuteClient(reader, server.connectionText()));
        QVERIFY(xecute(reader, QStringLiteral("W ^T")).toInt() > 0);
    }

    void interruptedLoadIsReportedAndLeavesNoCopy()
    {
        TavrimdServer server;
        server.load(QStringLiteral("^Vorher=1\n"));
        server.addTestAdmin(); // now, so that no load of its own comes after the interrupted one
        const QString file = QDir(server.dbDir()).filePath(QStringLiteral("../daten.zwr"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(numberedNodes(600000));
        }
        const QString marker = server.dbDir() + QStringLiteral("/tavrim.load-unfinished");
        // kill -9 of the load and its mupip while the nodes go in.
        QProcess load;
        load.setChildProcessModifier([] { setpgid(0, 0); });
        load.start(QStringLiteral(TAVRIMD_PATH),
                   {QStringLiteral("load"), QStringLiteral("--db"), server.dbDir(), file});
        QVERIFY(load.waitForStarted());
        QDeadlineTimer deadline(60000);
        while (!QFile::exists(marker) && !deadline.hasExpired() && load.state() != QProcess::NotRunning)
            QThread::msleep(5);
        QVERIFY(QFile::exists(marker));
        QThread::msleep(100);
        QVERIFY2(load.state() != QProcess::NotRunning, "the load ended before it could be interrupted");
        ::kill(-pid_t(load.processId()), SIGKILL);
        load.waitForFinished();

        // The marker stays, no copy of the file is left.
        QVERIFY(QFile::exists(marker));
        QCOMPARE(filesBesidesTheDatabase(server), QStringList{QStringLiteral("tavrim.load-unfinished")});

        // serve says so ...
        QVERIFY(startXecuteServer(server));
        QVERIFY2(server.log().contains(QStringLiteral("Das letzte Laden der Datei "))
                     && server.log().contains(QStringLiteral("wurde nicht beendet")),
                 qPrintable(server.log()));
        QVERIFY2(server.log().contains(QStringLiteral("tavrimd load --db ")), qPrintable(server.log()));

        // ... and so does the next load, which completes it and removes the marker.
        QProcess again;
        again.start(QStringLiteral(TAVRIMD_PATH),
                    {QStringLiteral("load"), QStringLiteral("--db"), server.dbDir(), file});
        QVERIFY(again.waitForFinished(120000));
        QCOMPARE(again.exitCode(), 0);
        QVERIFY(again.readAllStandardError().contains("wurde nicht beendet"));
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(filesBesidesTheDatabase(server), QStringList());
        TcpClientFactory reader;
        QVERIFY(connectXecuteClient(reader, server.connectionText()));
        QCOMPARE(xecute(reader, QStringLiteral("W ^L(600000),^Vorher")), QStringLiteral("Knoten 6000001"));
    }

    void refusedLoadLeavesNoMarkerNorCopy()
    {
        TavrimdServer server;
        server.load(QStringLiteral("^B(1)=\"bleibt\"\n"));
        QProcess p;
        p.start(QStringLiteral(TAVRIMD_PATH),
                {QStringLiteral("load"), QStringLiteral("--db"), server.dbDir(), QStringLiteral("-")});
        QVERIFY(p.waitForStarted());
        p.write("^B(1)=\"weg\"\n^B(2)=\n");
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
        QCOMPARE(filesBesidesTheDatabase(server), QStringList());
        QVERIFY(server.extract().contains(QStringLiteral("^B(1)=\"bleibt\"")));
    }
};

QTEST_GUILESS_MAIN(TavrimdDurability)
#include "tst_tavrimd_durability.moc"
