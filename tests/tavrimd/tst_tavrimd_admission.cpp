// Who can hold a connection to the server: clients without a password do not
// keep a login out, not from one address nor from many, announced frames
// cost nothing until sent, identifications at once queue instead of being
// refused, a refusal is read by its client, failed password checks and
// probes of login names are slowed down, silent identified connections are closed.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "WireProtocol.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <QElapsedTimer>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;
using tavrim::wire::Message;

namespace {

const QString DemoPassword = QStringLiteral("Geheim1");

// The first bytes a TLS client sends: its ClientHello.
std::string clientHello()
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    SSL *ssl = SSL_new(context);
    BIO *in = BIO_new(BIO_s_mem()), *out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    std::string hello(data, size_t(std::max(n, 0L)));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

// A client speaking the wire protocol by hand over TLS (the server's
// certificate is not checked: these tests are about the server's limits),
// from a chosen source address.
class RawClient
{
public:
    RawClient(quint16 port, const char *source)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
            && ::connect(m_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
        // No test waits for ever on a server that does not answer.
        const timeval limit{15, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~RawClient()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        ::close(m_fd);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_ok; }
    // Bytes straight on the socket, beside TLS.
    bool sendRaw(const std::string &bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    bool handshake()
    {
        m_context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(m_context, TLS1_3_VERSION);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_fd);
        return SSL_connect(m_ssl) == 1;
    }

    bool send(const std::string &bytes)
    {
        return m_ssl && SSL_write(m_ssl, bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    bool send(const Message &m) { return send(tavrim::wire::encode(m)); }

    std::optional<Message> reply()
    {
        std::string head = readExactly(4);
        if (head.size() != 4)
            return std::nullopt;
        const std::string payload = readExactly(tavrim::wire::getU32(head.data()));
        return tavrim::wire::decode(payload);
    }

    std::optional<Message> ask(const Message &m) { return send(m) ? reply() : std::nullopt; }

    // Handshake, greeting and the demo user's password check; true when the check said 1.
    bool identify(const QString &password = DemoPassword)
    {
        if (!handshake())
            return false;
        const auto hello = ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}});
        if (!hello || hello->code != '0')
            return false;
        const auto open = ask(Message{'O', {"TR.ParPersEdv", "1||DEMO"}});
        if (!open || open->code != '0' || open->fields.size() != 1)
            return false;
        const auto check = ask(Message{'C', {open->fields[0], "PasswortPruefen", password.toStdString()}});
        return check && check->code == '0' && check->fields == std::vector<std::string>{"1"};
    }

    // True when the server has closed the connection within the time. Reads
    // the socket beside TLS: the stream is of no use afterwards.
    bool closedByServer(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        char buf[4096];
        do {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, int(std::min<qint64>(deadline.remainingTime(), 100))) > 0) {
                const ssize_t r = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN))
                    return true;
            }
        } while (!deadline.hasExpired());
        return false;
    }

private:
    std::string readExactly(size_t len)
    {
        std::string out;
        char buf[4096];
        while (out.size() < len) {
            const int r = SSL_read(m_ssl, buf, int(std::min(sizeof buf, len - out.size())));
            if (r <= 0)
                break;
            out.append(buf, size_t(r));
        }
        return out;
    }

    int m_fd = -1;
    bool m_ok = false;
    SSL_CTX *m_context = nullptr;
    SSL *m_ssl = nullptr;
};

// The resident memory of the listener's connection processes, in KiB.
qint64 connectionProcessesRssKiB(qint64 listener)
{
    qint64 total = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!pid.front().isDigit() || !status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(status.readAll());
        static const QRegularExpression ppid(QStringLiteral("PPid:\\s+(\\d+)")),
            rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
        if (ppid.match(text).captured(1).toLongLong() == listener)
            total += rss.match(text).captured(1).toLongLong();
    }
    return total;
}

bool identify(TcpClientFactory &factory, const QString &login, const QString &password)
{
    auto person = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + login);
    return person->call(QStringLiteral("PasswortPruefen"), {password}) == QLatin1String("1");
}

// Connections from one address that hold a place without progress: silent
// after connecting, dripping their handshake, or dripping a frame after the
// greeting. Each tick drips a byte; one the server has closed is opened anew.
class Holder
{
public:
    enum Kind {
        Silent,
        SlowHandshake,
        SlowFrame
    };
    Holder(quint16 port, std::string source, Kind kind) : m_port(port), m_source(std::move(source)), m_kind(kind) {}

    void tick(const std::string &hello)
    {
        if (m_client && m_client->closedByServer(0))
            m_client.reset();
        if (!m_client) {
            m_client = std::make_unique<RawClient>(m_port, m_source.c_str());
            m_sent = 0;
            if (m_kind == SlowFrame
                && (!m_client->handshake() || !m_client->ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}})))
                m_client.reset();
            return;
        }
        if (m_kind == SlowHandshake)
            m_client->sendRaw(hello.substr(m_sent++ % hello.size(), 1));
        else if (m_kind == SlowFrame)
            m_client->send(std::string(1, m_sent++ == 0 ? '\0' : 'x'));
    }

private:
    quint16 m_port;
    std::string m_source;
    Kind m_kind;
    std::unique_ptr<RawClient> m_client;
    size_t m_sent = 0;
};

// Staff of the demo company: n more active users, STAFF001 and on, each
// with the demo user's record and password.
QStringList addStaff(TavrimdServer &server, int n)
{
    QStringList demo, logins, zwr;
    for (const QString &line : server.extract().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("^ParPersEdv(1,\"DEMO\",")))
            demo << line;
    for (int i = 1; i <= n; ++i) {
        const QString login = QStringLiteral("STAFF%1").arg(i, 3, 10, QLatin1Char('0'));
        logins << login;
        for (const QString &line : demo)
            zwr << QString(line).replace(QStringLiteral("\"DEMO\""), QLatin1Char('"') + login + QLatin1Char('"'));
    }
    server.load(zwr.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return logins;
}

} // namespace

class TavrimdAdmission : public QObject
{
    Q_OBJECT

    TavrimdServer server;

private slots:
    void initTestCase()
    {
        server.demo(DemoPassword);
        // 200 places for connections not yet identified: 50 per address, 100 per network.
        server.setMaxUnidentified(200);
        // Room for the 25 identified connections below and the logins after them.
        QVERIFY(server.start(50));
    }

    // 25 silent clients (not even a handshake) and 25 slow ones (a byte of
    // their ClientHello a second) from one host, as many as it may hold: a
    // login from another gets in at once, one more from that host too, and
    // every one of them is closed within the time to identify.
    void clientsWithoutPasswordDoNotKeepALoginOut()
    {
        std::vector<std::unique_ptr<RawClient>> silent, slow;
        for (int i = 0; i < 25; ++i) {
            silent.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
            slow.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
            QVERIFY(silent.back()->connected() && slow.back()->connected());
        }
        // One byte a second of the handshake, from each slow client.
        const std::string hello = clientHello();
        QVERIFY(hello.size() > 100);
        size_t sent = 0;
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (auto &c : slow)
                if (c)
                    c->sendRaw(hello.substr(sent % hello.size(), 1));
            ++sent;
        });
        drip.start(1000);
        // Past the time a place is kept for a client that sends no step (2 s), within the time to identify (3 s).
        QTest::qWait(2200);

        TcpClientFactory factory;
        QVERIFY(factory.Connect(server.connectionText()));
        QVERIFY(identify(factory, QStringLiteral("DEMO"), DemoPassword));
        auto person = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        QCOMPARE(person->property(QStringLiteral("PNR")).isEmpty(), false);

        // One more client of that host gets in too: the place of one of them
        // that has taken no step for a while is its own.
        RawClient probe(server.port(), "127.0.0.2");
        QVERIFY(probe.handshake());
        const auto greeted = probe.ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}});
        QVERIFY(greeted);
        QCOMPARE(greeted->code, '0');

        // Kept dripping while waiting: the whole greeting has one deadline.
        const auto allClosed = [&] {
            for (auto *clients : {&silent, &slow})
                for (auto &c : *clients)
                    if (c && c->closedByServer(0))
                        c.reset();
            return std::all_of(silent.begin(), silent.end(), [](auto &c) { return !c; })
                && std::all_of(slow.begin(), slow.end(), [](auto &c) { return !c; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 20000);
        QVERIFY(sent >= 2); // still dripping when closed
        QCOMPARE(person->property(QStringLiteral("AKTIV")), QStringLiteral("J"));
        QTRY_VERIFY(server.log().contains(QStringLiteral("ohne Fortschritt für eine neue geschlossen")));
        TcpClientFactory later;
        QVERIFY(later.Connect(server.connectionText()));
    }

    // 40 addresses of one network each holding silent, dripping-handshake
    // and dripping-frame connections, more than the network may hold (320
    // of 100), and
    // replacing each one the server closes: logins from another address of
    // the same network get in, each time; the server closes the stalled ones.
    void manyAddressesDoNotKeepALoginFromAnotherOut()
    {
        const std::string hello = clientHello();
        std::vector<std::unique_ptr<Holder>> holders;
        for (int a = 2; a < 42; ++a) {
            const std::string source = "127.0.0." + std::to_string(a);
            for (Holder::Kind kind :
                 {Holder::Silent, Holder::Silent, Holder::Silent, Holder::Silent, Holder::SlowHandshake,
                  Holder::SlowHandshake, Holder::SlowFrame, Holder::SlowFrame})
                holders.push_back(std::make_unique<Holder>(server.port(), source, kind));
        }
        const auto tickAll = [&] {
            for (auto &h : holders)
                h->tick(hello);
        };
        tickAll();
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, tickAll);
        drip.start(300);
        QTest::qWait(2200); // every one of them has waited a while without sending a step

        for (int i = 0; i < 5; ++i) {
            TcpClientFactory factory;
            QVERIFY2(factory.Connect(server.connectionText()), qPrintable(factory.lastFailure()));
            QVERIFY(identify(factory, QStringLiteral("DEMO"), DemoPassword));
            QTest::qWait(400);
        }
        drip.stop();
        QTRY_VERIFY(server.log().contains(QStringLiteral("ohne Fortschritt für eine neue geschlossen")));
    }

    // 40 staff identify at the same moment, more than a check pool has
    // checkers: every one of them gets in, none is refused.
    void simultaneousIdentificationsQueueInsteadOfRefusing()
    {
        const QStringList staff = addStaff(server, 40);
        const qsizetype refusalsBefore = server.log().count(QStringLiteral("abgewiesen"));
        std::vector<int> identified(size_t(staff.size()), 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < int(staff.size()); ++i)
            threads.emplace_back([&, i] {
                TcpClientFactory factory;
                try {
                    identified[size_t(i)] =
                        factory.Connect(server.connectionText()) && identify(factory, staff[i], DemoPassword);
                } catch (const horavist::Error &) {
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(std::count(identified.begin(), identified.end(), 1), qsizetype(staff.size()));
        QCOMPARE(server.log().count(QStringLiteral("abgewiesen")), refusalsBefore);
    }

    // Refused clients read why, even a hundred at once: none is closed
    // unanswered (which would reset its connection), each waits its turn
    // for a process to tell it.
    void refusalsAreReadNotReset()
    {
        TavrimdServer full;
        full.demo(DemoPassword);
        QVERIFY(full.start(1));
        RawClient holder(full.port(), "127.0.0.1");
        QVERIFY(holder.identify());
        std::vector<std::unique_ptr<RawClient>> refused;
        for (int i = 0; i < 100; ++i) {
            refused.push_back(std::make_unique<RawClient>(full.port(), "127.0.0.1"));
            QVERIFY(refused.back()->connected());
        }
        std::atomic<int> told = 0;
        std::vector<std::thread> threads;
        for (auto &c : refused)
            threads.emplace_back([&told, client = c.get()] {
                const auto reply = client->handshake()
                    ? client->ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}})
                    : std::nullopt;
                told += reply && reply->code == 'R' && reply->fields.at(0) == tavrim::wire::refusedLicence;
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(told.load(), 100);
    }

    // While every place for clients not yet identified is taken by ones
    // still taking their steps, a newcomer is refused "busy"; the client
    // factory tries again after a short pause and gets in once a place is free.
    void busyRefusalIsRetriedByTheClient()
    {
        TavrimdServer small;
        small.demo(DemoPassword);
        small.setMaxUnidentified(2);
        QVERIFY(small.start());
        RawClient first(small.port(), "127.0.0.2"), second(small.port(), "127.0.0.3");
        QVERIFY(first.connected() && second.connected());
        TcpClientFactory factory;
        QVERIFY2(factory.Connect(small.connectionText()), qPrintable(factory.lastFailure()));
        QVERIFY(identify(factory, QStringLiteral("DEMO"), DemoPassword));
        QVERIFY(small.log().contains(QStringLiteral("abgewiesen: zu viele Anmeldungen zugleich")));
    }

    // Opening login names that do not exist counts for the address as wrong
    // passwords do: the first ones are free, the next waits as the next
    // wrong password would, and a password check after them waits longer
    // still. The client's message for an unknown login is the same as ever.
    void unknownLoginsCountLikeWrongPasswords()
    {
        RawClient prober(server.port(), "127.0.0.60");
        QVERIFY(prober.handshake());
        QCOMPARE(prober.ask(Message{'H', {tavrim::wire::protocolVersion, "TAVRIM"}})->code, '0');
        std::vector<qint64> waits;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer t;
            t.start();
            const auto reply = prober.ask(Message{'O', {"TR.ParPersEdv", "1||NIEMAND" + std::to_string(i)}});
            waits.push_back(t.elapsed());
            QVERIFY(reply && reply->code == 'E' && reply->fields.at(0) == "1002");
        }
        QVERIFY2(*std::max_element(waits.begin(), waits.begin() + 10) < 1000 && waits[10] >= 1000,
                 qPrintable(QStringLiteral("%1 ... %2").arg(waits[9]).arg(waits[10])));
        const auto open = prober.ask(Message{'O', {"TR.ParPersEdv", "1||KASSE"}});
        QVERIFY(open && open->code == '0');
        QElapsedTimer t;
        t.start();
        const auto check = prober.ask(Message{'C', {open->fields.at(0), "PasswortPruefen", "Falsch"}});
        QVERIFY(check && check->code == '0');
        QVERIFY2(t.elapsed() >= 2000, qPrintable(QString::number(t.elapsed())));

        TcpClientFactory factory;
        QVERIFY(factory.Connect(server.connectionText()));
        try {
            factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||NIEMAND"));
            QFAIL("an unknown login was opened");
        } catch (const horavist::Error &e) {
            QCOMPARE(e.number(), 1002);
            QCOMPARE(e.description(), QStringLiteral("Kein Objekt der Klasse TR.ParPersEdv mit der Id 1||NIEMAND"));
        }
    }

    // Before identification a frame of more than a few KiB ends the
    // connection; after it the buffer grows only with the bytes that came
    // (the frames are announced inside TLS, after the handshake).
    void announcedHugeFramesCostNoMemory()
    {
        std::string hugeHead;
        tavrim::wire::putU32(hugeHead, tavrim::wire::maxFrameSize);
        for (int i = 0; i < 25; ++i) {
            RawClient early(server.port(), "127.0.0.1");
            QVERIFY(early.handshake());
            QVERIFY(early.send(hugeHead));
            QVERIFY(early.closedByServer(5000));
        }

        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 25; ++i) {
            clients.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.1"));
            QVERIFY(clients.back()->identify());
        }
        QTest::qWait(300);
        const qint64 before = connectionProcessesRssKiB(server.processId());
        for (auto &c : clients)
            QVERIFY(c->send(hugeHead + "X" + std::string(4095, '\0')));
        QTest::qWait(500);
        const qint64 grown = connectionProcessesRssKiB(server.processId()) - before;
        // 25 × 64 MiB were announced; not one of them may be allocated.
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
        for (auto &c : clients)
            QVERIFY(!c->closedByServer(0));
    }

    // Each wrong password past the first few waits longer; the right one
    // still logs in afterwards. The log names peer, company, login and outcome, never the password.
    void failedChecksAreSlowedDownAndLogged()
    {
        TcpClientFactory factory(TcpClientFactory::Timeouts{5000, 30000});
        QVERIFY(factory.Connect(server.connectionText()));
        std::vector<qint64> waits;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            QVERIFY(!identify(factory, QStringLiteral("KASSE"), QStringLiteral("Falsch%1").arg(i)));
            waits.push_back(t.elapsed());
        }
        QVERIFY2(waits[3] > waits[0] && waits[4] > 2 * waits[0] && waits[4] > waits[2],
                 qPrintable(QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(waits[0])
                                .arg(waits[1])
                                .arg(waits[2])
                                .arg(waits[3])
                                .arg(waits[4])));
        QVERIFY(identify(factory, QStringLiteral("KASSE"), DemoPassword));
        QTRY_VERIFY(server.log().contains(QStringLiteral("Login KASSE: angemeldet")));
        const QString log = server.log();
        QCOMPARE(log.count(QStringLiteral("Passwortprüfung von 127.0.0.1, Firma 1, Login KASSE: Passwort falsch")), 5);
        QVERIFY(log.contains(QStringLiteral("Passwortprüfung von 127.0.0.1, Firma 1, Login KASSE: angemeldet")));
        QVERIFY(!log.contains(QStringLiteral("Falsch0")) && !log.contains(DemoPassword));
    }

    void silentIdentifiedConnectionIsClosed()
    {
        TavrimdServer strict;
        strict.demo(DemoPassword);
        strict.setIdleTimeout(2);
        QVERIFY(strict.start());
        RawClient client(strict.port(), "127.0.0.1");
        QVERIFY(client.identify());
        QVERIFY(!client.closedByServer(1000));
        QVERIFY(client.closedByServer(10000));
        TcpClientFactory factory;
        QVERIFY(factory.Connect(strict.connectionText()));
        QVERIFY(identify(factory, QStringLiteral("DEMO"), DemoPassword));
    }
};

QTEST_GUILESS_MAIN(TavrimdAdmission)
#include "tst_tavrimd_admission.moc"
