// The small pieces of the server access: scramble, protected password,
// command line, and the values that may enter an M line.
#include "CommandLine.h"
#include "Error.h"
#include "CoreDumps.h"
#include "Kontextbefehl.h"
#include "PasswordStore.h"
#include "PasswortMaskieren.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace horavist;
using namespace Qt::StringLiterals;

// Runs table-driven and single checks on password scrambling, the command line, the M context
// line, the password store and the core dump switch. Qt Test calls a slot once per row of the
// _data slot that shares its name, and the slot fetches its columns by name, so both must agree on
// names and types. The password store checks each work in a temporary folder of their own and
// share no key. The core dump check changes the whole process; slots run in declaration order, so
// it comes last.
class TestServerHelpers : public QObject
{
    Q_OBJECT

private slots:
    void maskieren_data();
    void maskieren();
    void maskierenTwiceGivesTextBack();
    void commandLine_data();
    void commandLine();
    void kontextbefehl_data();
    void kontextbefehl();
    void protectedPasswordRoundTrip();
    void protectedPasswordFromAnotherKeyIsNone();
    void damagedOrOverlongValuesAreNone_data();
    void damagedOrOverlongValuesAreNone();
    void keyIsPrivateToTheUser();
    void noCoreDumpAfterDisableCoreDumps();
};

void TestServerHelpers::maskieren_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scrambled");
    QTest::newRow("empty") << QString() << QString();
    // 'A' 0x41 ^ 0x55 = 0x14; the code page's euro sign 0x80 ^ 0x55 = 0xD5 'Õ'
    QTest::newRow("ascii and euro") << QStringLiteral("A€") << QStringLiteral("\u0014Õ");
    // 0xD4 'Ô' ^ 0x55 = 0x81, a code Windows-1252 leaves undefined
    QTest::newRow("undefined code") << QStringLiteral("Ô") << QStringLiteral("\u0081");
    // Cyrillic is not in the code page: it counts as '?' 0x3F ^ 0x55 = 0x6A
    QTest::newRow("outside the code page") << QStringLiteral("Ж") << QStringLiteral("j");
}

void TestServerHelpers::maskieren()
{
    QFETCH(QString, text);
    QFETCH(QString, scrambled);
    // No second argument here, so the rows, worked out with 0x55, also fix the default key.
    QCOMPARE(PasswortMaskieren(text), scrambled);
}

void TestServerHelpers::maskierenTwiceGivesTextBack()
{
    const QString text = QStringLiteral("Geheim-Müller€ß\u0081 254");
    // XOR with the same key undoes itself, here with a key other than the default. This holds only
    // for text within the code page: a character that counts as '?' would come back as '?'.
    QCOMPARE(PasswortMaskieren(PasswortMaskieren(text, 0x2A), 0x2A), text);
    QCOMPARE(PasswortMaskieren(text, 0x2A).size(), text.size());
}

void TestServerHelpers::commandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("empty") << QString() << false << QStringList();
    // Three pieces, like the next row, and only the first differs: a line that does not begin with
    // a number is not login data.
    QTest::newRow("a switch") << QStringLiteral("-minimized 0 DEMO") << false << QStringList();
    // A missing password stays empty, the address comes from the caller's argument, and port and
    // namespace are filled in by the parser.
    QTest::newRow("three pieces") << QStringLiteral("1 0 DEMO") << true
                                  << QStringList{"1", "0", "DEMO", "", "127.0.0.1", "1972", "TAVRIM"};
    QTest::newRow("all seven and more") << QStringLiteral("2 5 KASSE pw 10.0.0.9 2000 TEST extra") << true
                                        << QStringList{"2", "5", "KASSE", "pw", "10.0.0.9", "2000", "TEST"};
    // Each blank separates, so the branch is empty and stays so. The two trailing blanks leave
    // address and port empty as well, yet these get their defaults just as missing pieces do.
    QTest::newRow("two blanks give an empty piece")
        << QStringLiteral("1  DEMO geheim  ") << true
        << QStringList{"1", "", "DEMO", "geheim", "127.0.0.1", "1972", "TAVRIM"};
    QTest::newRow("decimal number") << QStringLiteral("1.5 0 X") << true
                                    << QStringList{"1.5", "0", "X", "", "127.0.0.1", "1972", "TAVRIM"};
}

void TestServerHelpers::commandLine()
{
    QFETCH(QString, line);
    QFETCH(bool, used);
    QFETCH(QStringList, pieces);
    QCOMPARE(commandLineHasLoginData(line), used);
    // For a refused line the pieces column is empty and means nothing, so parsing is not tried.
    if (!used)
        return;
    const LoginDaten d = parseCommandLine(line, QStringLiteral("127.0.0.1"));
    QCOMPARE((QStringList{d.FirmaNr, d.FilialNr, d.Benutzer, d.BenutzerPasswort, d.ServerAdresse, d.ServerPort,
                          d.ServerNamespace}),
             pieces);
}

void TestServerHelpers::kontextbefehl_data()
{
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("filiale");
    QTest::addColumn<QString>("benutzer");
    QTest::addColumn<QString>("line"); // empty: refused, nothing to send
    QTest::newRow("plain") << u"1"_s << u"0"_s << u"DEMO"_s << uR"(S FIRMA=1,FIL=0,PERSONAL="DEMO")"_s;
    QTest::newRow("quote in the name") << u"1"_s << u"0"_s << uR"(DE"MO)"_s
                                       << uR"(S FIRMA=1,FIL=0,PERSONAL="DE""MO")"_s;
    // Both quotes of the name are doubled, so the whole name stays inside the literal. The three
    // quotes at the end are one doubled quote of the name and the closing one.
    QTest::newRow("name that tries to end the literal")
        << u"1"_s << u"0"_s << uR"(X" K ^PERS W ")"_s << uR"(S FIRMA=1,FIL=0,PERSONAL="X"" K ^PERS W """)"_s;
    // Company and branch enter the line without quotes, so doubling cannot protect them; anything
    // but a plain number must be refused.
    QTest::newRow("letter in company") << u"1a"_s << u"0"_s << u"DEMO"_s << u""_s;
    QTest::newRow("empty branch") << u"1"_s << u""_s << u"DEMO"_s << u""_s;
    QTest::newRow("blank before company") << u" 1"_s << u"0"_s << u"DEMO"_s << u""_s;
    // Unquoted, the blank after 0 would end the S command and K ^PERS would run as the next one.
    QTest::newRow("M code as branch") << u"1"_s << u"0 K ^PERS"_s << u"DEMO"_s << u""_s;
}

void TestServerHelpers::kontextbefehl()
{
    QFETCH(QString, firma);
    QFETCH(QString, filiale);
    QFETCH(QString, benutzer);
    QFETCH(QString, line);
    if (line.isEmpty()) {
        try {
            Kontextbefehl(firma, filiale, benutzer);
            // QFAIL records the failure and returns without throwing, so the handler below cannot
            // swallow it.
            QFAIL("the line was built");
        } catch (const Error &e) {
            QCOMPARE(e.number(), 5);
            QVERIFY(e.description().contains(QStringLiteral("nicht gesendet")));
        }
    } else {
        QCOMPARE(Kontextbefehl(firma, filiale, benutzer), line);
    }
}

void TestServerHelpers::protectedPasswordRoundTrip()
{
    QTemporaryDir dir;
    // The folder does not exist yet; protect has to create it.
    PasswordStore store(dir.path() + "/keys");
    const QString stored = store.protect(QStringLiteral("Geheim€1"));
    QVERIFY(PasswordStore::isProtectedForm(stored));
    QVERIFY(!stored.contains(QStringLiteral("Geheim")));
    QCOMPARE(stored.count(QLatin1Char(':')), 2);
    QCOMPARE(store.recall(stored, 0x55), QStringLiteral("Geheim€1"));
    // A fresh nonce every time.
    QVERIFY(store.protect(QStringLiteral("Geheim€1")) != stored);
    // An empty password is stored as empty text, not in the protected form.
    QCOMPARE(store.protect(QString()), QString());
}

void TestServerHelpers::protectedPasswordFromAnotherKeyIsNone()
{
    QTemporaryDir dir;
    const QString stored = PasswordStore(dir.path() + "/a").protect(QStringLiteral("geheim"));
    QCOMPARE(PasswordStore(dir.path() + "/b").recall(stored, 0x55), QString()); // no key at all
    // Called only for its side effect of making a key in this folder. The next line opens the
    // folder with a new store, so the key must come from disk.
    PasswordStore(dir.path() + "/b").protect(QStringLiteral("x"));              // now another key
    QCOMPARE(PasswordStore(dir.path() + "/b").recall(stored, 0x55), QString());
}

void TestServerHelpers::damagedOrOverlongValuesAreNone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("ciphertext changed") << u"flip"_s;
    // Keeps three characters after the last colon.
    QTest::newRow("cut short") << u"cut"_s;
    QTest::newRow("not base64") << u"garbage"_s;
    QTest::newRow("scrambled, 255 characters") << u"long"_s;
}

void TestServerHelpers::damagedOrOverlongValuesAreNone()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    PasswordStore store(dir.path());
    QString stored = store.protect(QStringLiteral("geheim"));
    if (damage == "flip") {
        // A character inside the ciphertext, not the last one: that one may hold only padding bits.
        const qsizetype at = stored.lastIndexOf(QLatin1Char(':')) + 2;
        // Picks a letter that differs from the present one and is still valid base64, so the value
        // decodes and only the changed content can give it away.
        stored[at] = stored[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    } else if (damage == "cut")
        stored = stored.left(stored.lastIndexOf(QLatin1Char(':')) + 4);
    else if (damage == "garbage")
        stored = QStringLiteral("hvp1:***:***");
    else
        stored = QString(255, QLatin1Char('x'));
    QCOMPARE(store.recall(stored, 0x55), QString());
    // The longest scrambled value still accepted; one character more, as in the last row, gives
    // nothing.
    QCOMPARE(store.recall(QString(254, QLatin1Char('x')), 0x55).size(), 254);
}

void TestServerHelpers::keyIsPrivateToTheUser()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/share/Horavist";
    PasswordStore store(folder);
    const QString stored = store.protect(QStringLiteral("geheim"));
    // The keyword struct is needed because the function stat hides the type of the same name.
    struct stat st
    {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits, which st_mode also carries.
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(folder + "/login.key").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(st.st_size, 32);

    // Looser modes are tightened at the next use, and the key still opens.
    ::chmod(QFile::encodeName(folder + "/login.key").constData(), 0644);
    // This recall is the use that tightens the mode, so it must come before the next stat.
    QCOMPARE(store.recall(stored, 0x55), QStringLiteral("geheim"));
    QCOMPARE(::stat(QFile::encodeName(folder + "/login.key").constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
}

// What the programs call first in main: no core file, and not dumpable.
void TestServerHelpers::noCoreDumpAfterDisableCoreDumps()
{
    QVERIFY(disableCoreDumps());
    rlimit core{};
    // The struct starts zeroed, so without this check a failed call would pass the two comparisons
    // below.
    QCOMPARE(getrlimit(RLIMIT_CORE, &core), 0);
    QCOMPARE(core.rlim_cur, rlim_t(0));
    // With the hard limit at 0 too, an unprivileged process cannot raise the soft limit again.
    QCOMPARE(core.rlim_max, rlim_t(0));
    // This prctl option returns the flag itself, so 0 means not dumpable, while an error would be
    // -1.
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// No application object is created, so nothing tested here may depend on one or on an event loop.
QTEST_APPLESS_MAIN(TestServerHelpers)
#include "tst_server_helpers.moc"
