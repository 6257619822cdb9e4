// How tavrimd stays available when things go wrong, against a tavrimd of its
// own on a fresh database:
//  - kill -9 of one connection process in the middle of a write (a TP
//    transaction and a plain SET by turns), ROUNDS times, while seven other
//    connections write: the longest any of them waited for a reply, and how
//    long a new client took from connecting to its first answered line;
//  - `mupip backup -online` while eight connections write, five times: how
//    many back-ups succeeded;
//  - 1000 connections that come and go: what they left in tmp/.
//
//   bench_availability TAVRIMD DB_FOLDER [ROUNDS]      default 20; the folder is made fresh

#include "BenchServer.h"
#include "DemoLogin.h"
#include "Figures.h"
#include "TcpClientFactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace horavist;
using namespace horavist::bench;

namespace {

constexpr int maxRounds = 50;
constexpr int writers = 8;
// Long enough to see a stall of a minute as what it is, not as a timeout.
const TcpClientFactory::Timeouts patient{10000, 180000};

// Writers on connections of their own; each knows its connection process
// ($J) and the longest it waited for one reply since the last reset.
class Writers
{
public:
    Writers(QString connectionText, QString password)
        : m_text(std::move(connectionText))
        , m_password(std::move(password))
    {
        for (int c = 0; c < writers; ++c)
            m_threads.emplace_back([this, c] { write(c); });
    }
    ~Writers()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }
    // The connection process of writer c once it is connected (0 until then).
    pid_t process(int c) const { return m_pid[c]; }
    void forget(int c) { m_pid[c] = 0; }
    // The longest wait of any writer but `except` since the last call, a
    // reply still awaited counted up to now; and whether each of them got a
    // reply to a request sent after `since`.
    double longestWaitSeconds(int except, SteadyClock::time_point since, bool &allAnswered)
    {
        std::lock_guard lock(m_mutex);
        double longest = 0;
        allAnswered = true;
        for (int c = 0; c < writers; ++c) {
            if (c == except)
                continue;
            double w = m_longest[c];
            if (m_sentAt[c] != SteadyClock::time_point{})
                w = std::max(w, microseconds(SteadyClock::now() - m_sentAt[c]) / 1e6);
            longest = std::max(longest, w);
            allAnswered = allAnswered && m_lastAnsweredSent[c] > since;
        }
        return longest;
    }
    void resetWaits()
    {
        std::lock_guard lock(m_mutex);
        for (double &w : m_longest)
            w = 0;
    }
    int errors() const { return m_errors; }
    int written() const { return m_written; }

private:
    void write(int c)
    {
        while (!m_stop) {
            TcpClientFactory f(patient);
            if (!connectAndIdentify(f, m_text, m_password, std::chrono::seconds(30)))
                continue;
            try {
                auto windows = f.New(QStringLiteral("TR.Windows"));
                m_pid[c] = windows->Xecute(QStringLiteral("W $J")).toInt();
                // By turns a TP transaction of 300 nodes and a plain SET of 4 kB, so that a kill lands inside one.
                for (int i = 0; !m_stop; ++i) {
                    const QString line = (c + i) % 2
                        ? QStringLiteral("TSTART  X \"F j=1:1:300 S ^W(%1,%2,j)=$J(j,200)\" S ^W(%1)=%2 TCOMMIT")
                        : QStringLiteral("S ^S(%1,%2)=$J(%2,4000)");
                    const auto sent = SteadyClock::now();
                    {
                        std::lock_guard lock(m_mutex);
                        m_sentAt[c] = sent;
                    }
                    windows->Xecute(line.arg(c).arg(i));
                    std::lock_guard lock(m_mutex);
                    m_longest[c] = std::max(m_longest[c], microseconds(SteadyClock::now() - sent) / 1e6);
                    m_sentAt[c] = {};
                    m_lastAnsweredSent[c] = sent;
                    ++m_written;
                }
            } catch (const Error &e) {
                std::lock_guard lock(m_mutex);
                m_sentAt[c] = {};
                if (m_pid[c] != 0) { // not a killed writer's own connection
                    ++m_errors;
                    std::fprintf(stderr, "Schreiber %d: %s\n", c, qPrintable(e.description()));
                }
            }
            m_pid[c] = 0;
        }
    }

    QString m_text, m_password;
    std::atomic<bool> m_stop{false};
    std::atomic<pid_t> m_pid[writers]{};
    std::atomic<int> m_errors{0}, m_written{0};
    std::mutex m_mutex;
    double m_longest[writers]{};
    SteadyClock::time_point m_sentAt[writers]{}, m_lastAnsweredSent[writers]{};
    std::vector<std::thread> m_threads;
};

// Seconds from connecting to the first answered line of a new client, or -1.
double newClientSeconds(const QString &text, const QString &password)
{
    const auto begin = SteadyClock::now();
    TcpClientFactory f(patient);
    if (!connectAndIdentify(f, text, password, std::chrono::seconds(120)))
        return -1;
    try {
        f.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W $D(^S)"));
    } catch (const Error &) {
        return -1;
    }
    return microseconds(SteadyClock::now() - begin) / 1e6;
}

// Entries of tmp/ that belong to no running process (a folder pNNN of a
// process that still runs, such as the one holding the database, is no rest).
int tmpRests(const QString &db)
{
    int rests = 0;
    for (const QString &name :
         QDir(db + QStringLiteral("/tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const int pid = name.startsWith(u'p') ? name.mid(1).toInt() : 0;
        if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
            ++rests;
    }
    return rests;
}

QString gtmDist()
{
    if (const QByteArray d = qgetenv("gtm_dist"); !d.isEmpty())
        return QString::fromLocal8Bit(d);
    QStringList versions = QDir(QStringLiteral("/usr/lib/x86_64-linux-gnu/fis-gtm")).entryList({QStringLiteral("V*")});
    return versions.isEmpty() ? QString() : QStringLiteral("/usr/lib/x86_64-linux-gnu/fis-gtm/") + versions.last();
}

// `mupip backup -online` of both regions into a fresh folder, as the README
// tells the administrator; true when mupip said it worked.
bool onlineBackup(const QString &db, const QString &target, QString &why)
{
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QProcess mupip;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("gtm_dist"), gtmDist());
    env.insert(QStringLiteral("gtmgbldir"), db + QStringLiteral("/tavrim.gld"));
    // The server's folder for the back-up's temporary files, where it has one.
    if (QDir(db + QStringLiteral("/sicherung")).exists())
        env.insert(QStringLiteral("gtm_baktmpdir"), db + QStringLiteral("/sicherung"));
    mupip.setProcessEnvironment(env);
    mupip.setProcessChannelMode(QProcess::MergedChannels);
    mupip.start(gtmDist() + QStringLiteral("/mupip"),
                {QStringLiteral("backup"), QStringLiteral("-online"), QStringLiteral("-newjnlfiles"),
                 QStringLiteral("*"), target + u'/'});
    const bool ok =
        mupip.waitForFinished(120000) && mupip.exitStatus() == QProcess::NormalExit && mupip.exitCode() == 0;
    const QString output = QString::fromLocal8Bit(mupip.readAll()).trimmed();
    why = output.section(u'\n', -1);
    if (!ok && qEnvironmentVariableIsSet("BENCH_SERVER_LOG"))
        std::fprintf(stderr, "%s\n", qPrintable(output));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "Aufruf: bench_availability TAVRIMD DB_ORDNER [RUNDEN]\n");
        return 2;
    }
    const QString tavrimd = QString::fromLocal8Bit(argv[1]);
    const QString db = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    const int rounds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, maxRounds) : 20;
    QDir(db).removeRecursively();

    BenchServer server(tavrimd, db);
    const QString password = QStringLiteral("Da-%1").arg(QString::number(quint64(getpid()) * 2654435761u, 36));
    if (!server.makeDemo(password) || server.start(qEnvironmentVariable("BENCH_SERVER_LOG")) < 0) {
        std::fprintf(stderr, "tavrimd kam nicht hoch\n");
        return 1;
    }
    const QString text = server.connectionText();

    // kill -9 of a writer's connection process while it writes.
    std::vector<double> waits, newcomers;
    {
        Writers w(text, password);
        for (int r = 0; r < rounds; ++r) {
            const int victim = r % writers;
            const auto ready = SteadyClock::now() + std::chrono::seconds(60);
            while (w.process(victim) == 0 && SteadyClock::now() < ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all writing
            w.resetWaits();
            const pid_t pid = w.process(victim);
            if (pid <= 0)
                continue; // not connected yet: never kill(0), which is this benchmark's own group
            w.forget(victim);
            const auto killedAt = SteadyClock::now();
            ::kill(pid, SIGKILL);
            const double newcomer = newClientSeconds(text, password);
            bool allAnswered = false;
            double longest = 0;
            while (SteadyClock::now() - killedAt < std::chrono::seconds(180)) {
                longest = w.longestWaitSeconds(victim, killedAt, allAnswered);
                if (allAnswered)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            waits.push_back(longest);
            newcomers.push_back(newcomer);
        }
        row("kill -9 einer Verbindung beim Schreiben: längste Wartezeit",
            "%.2f s (Median %.2f s, %d Runden, Ziel <= 2 s)", *std::max_element(waits.begin(), waits.end()),
            percentile(waits, 0.5), rounds);
        row("  danach: neuer Client bis zur ersten Antwort", "höchstens %.2f s (Median %.2f s)",
            *std::max_element(newcomers.begin(), newcomers.end()), percentile(newcomers, 0.5));
        row("  Fehler der anderen Schreiber", "%d", w.errors());
    }

    // Online back-ups while eight connections write.
    {
        Writers w(text, password);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int good = 0;
        QString why;
        for (int b = 0; b < 5; ++b) {
            QString reason;
            if (onlineBackup(db, db + QStringLiteral("-sicherung"), reason))
                ++good;
            else
                why = reason;
        }
        row("mupip backup -online unter 8 Schreibern", "%d von 5 gelungen%s%s", good, why.isEmpty() ? "" : ": ",
            qPrintable(why.left(60)));
        QDir(db + QStringLiteral("-sicherung")).removeRecursively();
    }

    // Connections that come and go, each ended its own way by the client.
    const int before = tmpRests(db);
    for (int c = 0; c < 1000; ++c) {
        TcpClientFactory f(patient);
        if (connectAndIdentify(f, text, password, std::chrono::seconds(10)) && c % 2)
            f.Disconnect();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the last ones end
    row("1000 Verbindungen kamen und gingen: Reste in tmp/", "%d (vorher %d)", tmpRests(db), before);
    server.stop();
    QDir(db).removeRecursively();
    return 0;
}
