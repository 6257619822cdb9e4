// horavist-report against a trusted but hostile server that answers every
// stamp line with 32 MiB: the report ends with a clear message, and its
// memory stays far below what the replies would take.
#include "TestAuthority.h"
#include "WireProtocol.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace horavist::test;
using tavrim::wire::Message;

namespace {

// 32 MiB are 33554432 bytes, 32 times the limit of 1 MiB that the expected message names.
constexpr std::size_t Oversized = 32u << 20;

// SSL_read_ex may deliver fewer bytes than asked for, so the loop goes on until len is reached.
// False means the connection ended or failed first, and the buffer may then be partly filled.
bool readAll(SSL *ssl, char *buf, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        std::size_t got = 0;
        if (SSL_read_ex(ssl, buf + done, len - done, &got) != 1)
            return false;
        done += got;
    }
    return true;
}

// What a tavrimd would answer, except for the stamp line.
Message answer(const Message &request, std::uint32_t &handles)
{
    const auto ok = [](std::vector<std::string> fields = {}) { return Message{'0', std::move(fields)}; };
    const auto &f = request.fields;
    switch (request.code) {
    case 'N':
    // Each new handle is one higher than the last, starting at 1 for every connection.
    case 'O': return ok({std::to_string(++handles)});
    case 'P': {
        // Requests with fewer fields give an empty name. The conditional yields a temporary, which
        // the reference keeps alive to the end of the block.
        const std::string &name = f.size() > 1 ? f[1] : std::string();
        if (name == "AKTIV")
            return ok({"J"});
        if (name == "PNR")
            return ok({"1001"});
        if (name == "BERGRP")
            return ok({"8"});
        return ok({"1"});
    }
    case 'C':
        // The password check succeeds for any password, so the x in the test's arguments gets past
        // the login.
        if (f.size() > 1 && f[1] == "PasswortPruefen")
            return ok({"1"});
        return ok({f.size() > 2 ? f[2] : std::string()});
    case 'X':
        // rfind with position 0 tests only the start of the line. Other lines, such as those of
        // the context step, get an empty reply, so the report gets as far as the stamps.
        if (f.size() > 1 && f[1].rfind("S P0=", 0) == 0)
            return ok({std::string(Oversized, '0')});
        return ok({""});
    default: return ok();
    }
}

// A TLS server on 127.0.0.1 that speaks the protocol to one client at a time.
class HostileServer
{
public:
    bool start(const TestAuthority &ca)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_3_VERSION);
        if (SSL_CTX_use_certificate_chain_file(m_ctx, qPrintable(ca.certificate)) != 1
            || SSL_CTX_use_PrivateKey_file(m_ctx, qPrintable(ca.key), SSL_FILETYPE_PEM) != 1)
            return false;
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one; getsockname reads it back for the
        // client's arguments.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(m_listener, 8) != 0
            || getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        m_port = ntohs(a.sin_port);
        // Started last, when context and listener are ready for it. An earlier return leaves no
        // thread, which the destructor allows for with joinable.
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    ~HostileServer()
    {
        m_stop = true;
        // Wakes the thread if it waits in accept4. The descriptor is closed only after the join,
        // so its number cannot be reused while the thread still has it. A client still connected
        // delays the join until its connection ends.
        if (m_listener >= 0)
            shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            close(m_listener);
        SSL_CTX_free(m_ctx);
    }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    void serve()
    {
        while (!m_stop) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // Counted before the handshake, so a client that rejects the certificate counts too.
            ++m_connections;
            SSL *ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            std::uint32_t handles = 0;
            if (SSL_accept(ssl) == 1) {
                for (;;) {
                    char head[4];
                    if (!readAll(ssl, head, 4))
                        break;
                    // A frame is a length of four bytes followed by the payload. Requests above 1
                    // MiB end the connection; the replies of this server have no such limit.
                    std::string payload(tavrim::wire::getU32(head), '\0');
                    if (payload.size() > (1u << 20) || !readAll(ssl, payload.data(), payload.size()))
                        break;
                    const auto request = tavrim::wire::decode(payload);
                    if (!request || request->code == 'B')
                        break;
                    const std::string frame = tavrim::wire::encode(answer(*request, handles));
                    std::size_t written = 0;
                    // Fails when the client hangs up during the large reply; the server then goes
                    // back to waiting for the next client.
                    if (SSL_write_ex(ssl, frame.data(), frame.size(), &written) != 1)
                        break;
                }
            }
            SSL_free(ssl);
            // OpenSSL collects errors per thread, and this thread serves the next client as well.
            ERR_clear_error();
            // SSL_free does not close a descriptor set with SSL_set_fd.
            close(fd);
        }
    }

    SSL_CTX *m_ctx = nullptr;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Atomic because the test reads it while the server thread is still running.
    std::atomic<int> m_connections{0};
};

} // namespace

class TestReportOversized : public QObject
{
    Q_OBJECT

private slots:
    void oversizedReplyEndsTheReportWithAMessage()
    {
        // The signal would by default end the whole test; ignored, it lets SSL_write_ex return an
        // error instead.
        std::signal(SIGPIPE, SIG_IGN); // the client goes away in the middle of a reply
        QTemporaryDir dir;
        TestAuthority ca;
        // The certificate has to name the address the client connects to.
        QVERIFY(ca.make(dir.path(), QStringLiteral("IP:127.0.0.1")));
        HostileServer server;
        QVERIFY(server.start(ca));

        // The server is trusted: its certificate chains to the CA of the settings.
        const QString config = dir.path() + QStringLiteral("/config");
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Horavist")));
        QFile settings(config + QStringLiteral("/Horavist/Horavist.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[TLS]\nCADatei=" + QFile::encodeName(ca.caFile) + "\n");
        // Closing writes out the buffered text before the report starts and reads it.
        settings.close();

        QProcess report;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        report.setProcessEnvironment(env);
        report.start(QStringLiteral(HORAVIST_REPORT_PATH),
                     {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("DEMO"), QStringLiteral("x"),
                      QStringLiteral("127.0.0.1"), QString::number(server.port()), QStringLiteral("TAVRIM")});
        QVERIFY(report.waitForFinished(120000));
        const QString err = QString::fromUtf8(report.readAllStandardError());
        QVERIFY2(report.exitCode() != 0, qPrintable(err));
        // A failed connection would also give a nonzero exit code, so number and text make sure
        // that the size of the reply was the reason.
        QVERIFY2(err.contains(QStringLiteral("Fehler: 1105")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Die Antwort des Servers ist größer als 1 MiB")), qPrintable(err));

        rusage usage{};
        // Covers only children that have ended and been waited for, so it has to follow
        // waitForFinished. Linux gives ru_maxrss in KiB and for the largest child, not as a sum.
        QVERIFY(getrusage(RUSAGE_CHILDREN, &usage) == 0);
        const long peakMiB = usage.ru_maxrss / 1024;
        qInfo("horavist-report: peak RSS %ld MiB, %d connections", peakMiB, server.connections());
        // Ten replies held at once would already take 320 MiB.
        QVERIFY2(peakMiB < 300, qPrintable(QString::number(peakMiB)));
    }
};

// QProcess needs an application object, but no window system.
QTEST_GUILESS_MAIN(TestReportOversized)
#include "tst_report_oversized.moc"
