// Root working on a database folder that belongs to the server's user (the
// packaged /var/lib/tavrimd): the commands work as that user, so the server
// can use what they made; a folder without an account behind its owner is
// refused; a file serve cannot write is reported with its owner and the fix.
// Run as root only (as anyone else nothing changes users).

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Company = "^ParPersEdv(3,\"MEIER\",\"PNR\")=\"2001\"\n^ParPersEdv(3,\"MEIER\",\"AKTIV\")=\"J\"\n";

struct Run
{
    int exitCode = -1;
    QByteArray out, err;
};

Run tavrimd(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral(TAVRIMD_PATH), args);
    p.write(input);
    p.closeWriteChannel();
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Files and folders under dir that do not belong to uid.
QStringList notOwnedBy(const QString &dir, uid_t uid)
{
    QStringList wrong;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {};
        if (lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid != uid)
            wrong << path;
    }
    return wrong;
}

} // namespace

class TavrimdOwner : public QObject
{
    Q_OBJECT

    QTemporaryDir m_top;
    const passwd *m_nobody = nullptr;

    // A fresh, empty folder of the given owner, as the package leaves it.
    QString folderOf(const QString &name, uid_t uid, gid_t gid)
    {
        const QString dir = m_top.path() + QLatin1Char('/') + name;
        if (!QDir().mkpath(dir) || chown(QFile::encodeName(dir).constData(), uid, gid) != 0
            || chmod(QFile::encodeName(dir).constData(), 0770) != 0)
            qFatal("cannot make %s", qPrintable(dir));
        return dir;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("needs root: it is about root working on another user's folder");
        m_nobody = getpwnam("nobody");
        QVERIFY(m_nobody);
        // The other user must reach its folder inside the temp folder (and
        // list the folders above it: the connection processes' file rules
        // are made by walking down from /).
        QVERIFY(chmod(QFile::encodeName(m_top.path()).constData(), 0755) == 0);
    }

    void rootWorksAsTheFolderOwner()
    {
        const QString db = folderOf(QStringLiteral("paket"), m_nobody->pw_uid, m_nobody->pw_gid);
        const Run load = tavrimd({QStringLiteral("load"), QStringLiteral("--db"), db, QStringLiteral("-")}, Company);
        QCOMPARE(load.exitCode, 0);
        QCOMPARE(load.out, QByteArray("2 Knoten geladen in " + QFile::encodeName(db) + "\n"));
        QVERIFY2(load.err.contains("arbeite als nobody"), load.err.constData());
        const Run passwd = tavrimd(
            {QStringLiteral("passwd"), QStringLiteral("--db"), db, QStringLiteral("3"), QStringLiteral("MEIER")},
            "Sommer2026!\n");
        QCOMPARE(passwd.exitCode, 0);
        QCOMPARE(passwd.out, QByteArray("Passwort für MEIER (Firma 3) gesetzt\n"));
        QCOMPARE(notOwnedBy(db, m_nobody->pw_uid), QStringList());

        // serve as root, the same folder: it drops to its owner and starts.
        QProcess serve;
        serve.setProcessChannelMode(QProcess::MergedChannels);
        serve.start(QStringLiteral(TAVRIMD_PATH),
                    {QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                     QStringLiteral("127.0.0.1:0")});
        QVERIFY(serve.waitForStarted());
        QByteArray log;
        QDeadlineTimer by(60000);
        while (!log.contains("bereit auf") && !by.hasExpired() && serve.state() == QProcess::Running)
            if (serve.waitForReadyRead(1000))
                log += serve.readAll();
        QVERIFY2(log.contains("bereit auf"), log.constData());
        QFile status(QStringLiteral("/proc/%1/status").arg(serve.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QVERIFY(status.readAll().contains("\nUid:\t" + QByteArray::number(m_nobody->pw_uid) + "\t"));
        serve.terminate();
        QVERIFY(serve.waitForFinished(60000));
        QCOMPARE(serve.exitCode(), 0);
        QCOMPARE(notOwnedBy(db, m_nobody->pw_uid), QStringList());
    }

    void folderOfNoAccountIsRefused()
    {
        const uid_t stranger = 54321;
        QVERIFY(!getpwuid(stranger));
        const QString db = folderOf(QStringLiteral("fremd"), stranger, stranger);
        const Run load = tavrimd({QStringLiteral("load"), QStringLiteral("--db"), db, QStringLiteral("-")}, Company);
        QCOMPARE(load.exitCode, 1);
        QVERIFY2(load.err.contains("gehört uid 54321") && load.err.contains("setpriv --reuid 54321"),
                 load.err.constData());
        QCOMPARE(QDir(db).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void unwritableFileNamesOwnerAndFix()
    {
        // A load by root before this version: routines/ is root's.
        const QString db = folderOf(QStringLiteral("verrutscht"), 0, 0);
        QCOMPARE(tavrimd({QStringLiteral("load"), QStringLiteral("--db"), db, QStringLiteral("-")}, Company).exitCode,
                 0);
        QVERIFY(chown(QFile::encodeName(db).constData(), m_nobody->pw_uid, m_nobody->pw_gid) == 0);
        const Run serve = tavrimd({QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                                   QStringLiteral("127.0.0.1:0"), QStringLiteral("--user"), QStringLiteral("nobody")});
        QCOMPARE(serve.exitCode, 1);
        const QByteArray group = QFileInfo(db).group().toUtf8();
        QVERIFY2(serve.err.contains("routines gehört root, tavrimd läuft als nobody")
                     && serve.err.contains("chown -R nobody:" + group + " " + QFile::encodeName(db)),
                 serve.err.constData());
    }
};

QTEST_GUILESS_MAIN(TavrimdOwner)
#include "tst_tavrimd_owner.moc"
