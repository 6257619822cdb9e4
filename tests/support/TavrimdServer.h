#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace horavist {
class ClientFactory;
}

namespace horavist::test {

// The user the tests that run their own M lines identify as: group 9, and
// servers for such tests are started with setXecuteGroup(9).
inline const QString TestAdminFirma = QStringLiteral("1");
inline const QString TestAdminLogin = QStringLiteral("TESTADMIN");
inline const QString TestAdminPassword = QStringLiteral("Test-Admin-1");
inline constexpr int TestAdminGroup = 9;

// Identifies an open connection as firma/login with PasswortPruefen, as the
// program does; true when the password was right.
bool identify(ClientFactory &connection, const QString &firma, const QString &login, const QString &password);
// Connects to the server and identifies as the test admin; false when either fails.
bool adminConnect(ClientFactory &connection, const QString &connectionText);
// The GT.M folder tavrimd was built against (its mupip for tests of the admin's tools).
inline QString gtmDist()
{
    return QStringLiteral(GTM_DIST_PATH);
}

// A real tavrimd on a fresh GT.M database in a temp folder.
class TavrimdServer
{
public:
    TavrimdServer();                    // makes the temp folder; nothing started yet
    ~TavrimdServer();                   // stops the server, removes the folder
    void demo(const QString &password); // `tavrimd demo --db DIR --password PW`
    void load(const QString &zwrText);  // `tavrimd load --db DIR -` with the text on stdin (globals in ZWR form)
    void setPassword(const QString &firma, const QString &login, const QString &password); // `tavrimd passwd`
    // An active user's personnel record (company firma, key login) with its password.
    void addUser(const QString &firma, const QString &login, const QString &personalNr, int group,
                 const QString &password);
    // The test admin, once per database (a second call does nothing).
    void addTestAdmin()
    {
        if (!m_hasTestAdmin)
            addUser(TestAdminFirma, TestAdminLogin, QStringLiteral("9999"), TestAdminGroup, TestAdminPassword);
        m_hasTestAdmin = true;
    }
    bool start(int maxConnections = 25); // `serve` on 127.0.0.1 and a free port; waits until it accepts
    bool startOn(quint16 port);          // the same on a given port (a restart after kill9)
    // start() in two halves, for tests of the time before serve is ready:
    // serve on a given port, not waited for; then the wait as start() does it.
    bool launchOn(quint16 port);
    bool waitUntilReady();
    // Before start: serve holds its start (port bound, clients refused) while this file exists.
    void setStartHold(const QString &file) { m_startHold = file; }
    int stop();   // SIGTERM, wait; the server's exit code (-1: none, killed, not stopping)
    void kill9(); // kill -9 of the listener and all its children
    quint16 port() const;
    QString connectionText() const; // "cn_iptcp:127.0.0.1[PORT]:TAVRIM"
    QString dbDir() const;
    QString extract() const; // `tavrimd extract --db DIR`
    // The SHA-256 fingerprint of the server's certificate (`tavrimd fingerprint`),
    // known once the server has started once.
    QString fingerprint() const;
    // Whether start() pins the fingerprint for this test process, so that the
    // client factory trusts the server (default); trust tests switch it off.
    void setTrustedByTests(bool on) { m_trusted = on; }
    // Pins the fingerprint in the settings of a program started with
    // XDG_CONFIG_HOME=configHome (horavist, horavist-report as child processes).
    void trustIn(const QString &configHome) const;
    // Serve with this certificate and key instead of the self-signed pair (before start).
    void setCertificate(const QString &certificate, const QString &key)
    {
        m_cert = certificate;
        m_key = key;
    }

    // Byte-exact forms: GT.M's extract writes some UTF-8 bytes as $C(...) pieces,
    // so its text need not be valid UTF-8 as a whole.
    QByteArray extractBytes() const;
    void loadBytes(const QByteArray &zwr);

    // For tests of runaway lines: the server's limit for one line (before start).
    void setLineTimeout(int seconds) { m_lineTimeout = seconds; }
    // `serve --xecute-group N` (before start): identified users of group N and above run any line.
    void setXecuteGroup(int group) { m_xecuteGroup = group; }
    // How long an identified connection may stay silent (before start).
    void setIdleTimeout(int seconds) { m_idleTimeout = seconds; }
    // The listener's process id (0 when not running).
    qint64 processId() const;
    // What the server wrote to stderr so far (its log).
    QString log() const;
    // Further arguments of serve from the next start on (replication roles).
    void setServeArguments(const QStringList &arguments) { m_serveArguments = arguments; }
    // `tavrimd ARGS...`, with --db DIR appended; false when it failed. Its standard output in *out.
    bool tool(const QStringList &args, QByteArray *out = nullptr) const;

private:
    // Runs one tavrimd subcommand to its end; a failure fails the test (QFAIL-free: qFatal-free, warns and returns false).
    bool runTool(const QStringList &args, const QByteArray &input, QByteArray *out = nullptr) const;
    bool launch(int maxConnections);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_serve;
    quint16 m_port = 0;
    quint16 m_listenPort = 0; // 0: any free port
    int m_maxConnections = 25;
    int m_lineTimeout = 0;
    int m_xecuteGroup = -1;
    bool m_hasTestAdmin = false;
    int m_idleTimeout = 0;
    bool m_trusted = true;
    QString m_cert, m_key;
    QString m_startHold;
    int m_readyFd = -1; // the read end of serve's --ready-fd until it is ready
    QStringList m_serveArguments;
    mutable QByteArray m_log;
};

} // namespace horavist::test
