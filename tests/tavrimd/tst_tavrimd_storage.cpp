// The database itself: ZWR load and extract, the demo company, file modes,
// and recovery after the whole server was killed.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::TavrimdServer;

namespace {

// The node lines of an extract, without its two header lines.
QStringList nodes(const QString &extract)
{
    // Skipping empty parts drops the piece after the final line end. An extract of an empty
    // database then has just its two header lines, and mid(2) gives an empty list.
    QStringList lines = extract.split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(2);
}

// The nodes stand in the order and spelling an extract uses: -1.5 before 2, numbers as quoted
// values. They cover doubled quotes, a subscript with leading zeros that must stay a string, a tab
// written as $C(9), umlauts and an empty value.
const QString sample = QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X´\"\"zitiert\"\"\"\n"
                                      "^PERS(1,4711,3,1261218,\"010\")=\"08:00\"\n"
                                      "^ParPersEdv(1,\"MÜLLER\",\"PNAME\")=\"Müller, Jörg\"\n"
                                      "^ParPersEdv(1,\"TAB\",\"PNAME\")=\"a\"_$C(9)_\"b\"\n"
                                      "^Zahl(-1.5)=\"3\"\n"
                                      "^Zahl(2)=\"\"\n");

} // namespace

// Each test has databases of its own and alternates between tavrimd's offline commands and a
// served database. Extracts are taken while no server runs on the folder, either before start() or
// after stop(). What a client should see is checked over a connection in between.
class TavrimdStorage : public QObject
{
    Q_OBJECT

private slots:
    // Goes from text to database to extract to a second database, then reads one value through a
    // running server.
    void zwrRoundTrip()
    {
        TavrimdServer first;
        first.load(sample);
        const QString extracted = first.extract();
        QVERIFY(extracted.startsWith(QStringLiteral("GT.M MUPIP EXTRACT\n")));
        QCOMPARE(extracted.split(u'\n').value(1).endsWith(QStringLiteral("ZWR")), true);
        // GT.M writes bytes it deems unprintable as $C(...), so not every line comes back
        // in its own spelling; these do.
        for (const QString &line : sample.split(u'\n', Qt::SkipEmptyParts))
            if (!line.contains(QStringLiteral("MÜLLER")))
                QVERIFY2(nodes(extracted).contains(line), qPrintable(line));

        // The extract, header lines included, loads into a fresh database as it was
        // (byte for byte: "Ü" comes out as "\xC3"_$C(156), no valid UTF-8 on its own).
        TavrimdServer second;
        const QByteArray bytes = first.extractBytes();
        second.loadBytes(bytes);
        // The header lines are left out because the second one carries a date and time. The rest
        // is compared as a list, so order counts as well.
        QCOMPARE(second.extractBytes().split('\n').mid(2), bytes.split('\n').mid(2));
        // The admin is added after the comparison, so nothing this changes in the database can
        // disturb it.
        second.addTestAdmin();
        second.setXecuteGroup(horavist::test::TestAdminGroup);
        QVERIFY(second.start());
        TcpClientFactory f;
        QVERIFY(horavist::test::adminConnect(f, second.connectionText()));
        // This is the line the loop above leaves out. Reading it with the plain umlaut in the
        // subscript shows that the $C(...) spelling was loaded as the same key.
        QCOMPARE(f.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W ^ParPersEdv(1,\"MÜLLER\",\"PNAME\")")),
                 QStringLiteral("Müller, Jörg"));
    }

    void emptyDatabaseExtractsItsHeaderOnly()
    {
        TavrimdServer s;
        const QString extracted = s.extract();
        // Two line ends are exactly the two header lines.
        QCOMPARE(extracted.count(u'\n'), 2);
        QVERIFY(nodes(extracted).isEmpty());
        // and loads back as nothing
        TavrimdServer other;
        // Header lines with no nodes after them are a valid input for load, not an error.
        other.load(extracted);
        QVERIFY(nodes(other.extract()).isEmpty());
    }

    void loadTakesOtherLineEnds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CR LF") << QByteArray("^A(1)=\"x\"\r\n^A(2)=5\r\n");
        QTest::newRow("CR LF with header lines")
            << QByteArray("GT.M MUPIP EXTRACT\r\n18-DEC-2026  17:31:06 ZWR\r\n^A(1)=\"x\"\r\n^A(2)=5\r\n");
        // The last node has no line end and must still be stored.
        QTest::newRow("blank lines, no final line end") << QByteArray("\n^A(1)=\"x\"\n\n^A(2)=5");
    }

    void loadTakesOtherLineEnds()
    {
        QFETCH(QByteArray, text);
        TavrimdServer s;
        s.loadBytes(text);
        // All rows must give these same two nodes. The unquoted 5 comes back as "5", and a
        // carriage return left on a line would make the comparison fail.
        QCOMPARE(nodes(s.extract()), (QStringList{QStringLiteral("^A(1)=\"x\""), QStringLiteral("^A(2)=\"5\"")}));
    }

    void badLoadIsRefusedAndLosesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no value") << "^A(1)\n";
        QTest::newRow("unclosed string") << "^A(1)=\"abc\n";
        // $$EVIL^X() is a call of an M function. A loader that let M evaluate the right-hand side
        // would run it, so a value has to be a literal; the next row asks the same of subscripts.
        QTest::newRow("code instead of a value") << "^A(1)=$$EVIL^X()\n";
        QTest::newRow("code in a subscript") << "^A($$EVIL^X())=1\n";
        QTest::newRow("local variable") << "A(1)=1\n";
        QTest::newRow("exponent") << "^A(1E3)=1\n";
        // Two valid nodes come before the broken one. The final comparison allows neither of them
        // to remain, so a load takes effect as a whole or not at all.
        QTest::newRow("bad line after good ones") << "^A(1)=1\n^A(2)=2\n^A(3=3\n";
        // A header is two lines, as in the CR LF row above; a single foreign line is an error.
        QTest::newRow("one line before the nodes is no header") << "; Daten\n^A(1)=1\n";
    }

    void badLoadIsRefusedAndLosesNothing()
    {
        QFETCH(QString, text);
        TavrimdServer s;
        // This node is there before the refused load and must be the only one afterwards.
        s.load(QStringLiteral("^B(1)=\"bleibt\"\n"));
        QProcess p;
        // The dash makes load read standard input, which is where the test writes the text.
        p.start(QStringLiteral(TAVRIMD_PATH),
                {QStringLiteral("load"), QStringLiteral("--db"), s.dbDir(), QStringLiteral("-")});
        QVERIFY(p.waitForStarted());
        p.write(text.toUtf8());
        // Closing the channel gives load its end of input; without it the program would go on
        // waiting for more lines.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(p.readAllStandardError().contains("Laden fehlgeschlagen"));
        // Compares the complete node list, so both a lost old node and a stray new one show.
        QCOMPARE(nodes(s.extract()), QStringList{QStringLiteral("^B(1)=\"bleibt\"")});
    }

    void demoCompanyIsTheSameForTheSameSeed()
    {
        // The two passwords differ on purpose: they may influence the hashes and nothing else.
        TavrimdServer a, b;
        a.demo(QStringLiteral("eins"));
        b.demo(QStringLiteral("zwei"));
        // Password hashes differ (own salt each), everything else is equal.
        static const QRegularExpression hash(QStringLiteral("\"PasswortHash\"\\)=.*"));
        // Cuts each hash line off before "PasswortHash" but keeps the line itself, so the number
        // and order of the nodes are still compared.
        QStringList na = nodes(a.extract()).replaceInStrings(hash, QString());
        QStringList nb = nodes(b.extract()).replaceInStrings(hash, QString());
        // Two empty lists would be equal too, so the size is checked first.
        QVERIFY(na.size() > 500);
        QCOMPARE(na, nb);

        // Weekday totals are quarter hours; the day with a first stamp only is today.
        static const QRegularExpression total(
            QStringLiteral("^\\^PERS\\(1,\\d+,3,\\d+,\"010\"\\)=\"(\\d\\d):(\\d\\d)\"$"));
        int totals = 0;
        for (const QString &line : na) {
            const auto m = total.match(line);
            if (!m.hasMatch())
                continue;
            ++totals;
            // A total of "07:45" passes, as 45 % 15 is 0; "07:50" would leave 5 and fail.
            QVERIFY2(m.captured(2).toInt() % 15 == 0, qPrintable(line));
        }
        // Without a minimum count, the loop would also pass if the pattern matched no line at all.
        QVERIFY(totals > 100);
    }

    void demoWithoutPasswordPrintsARandomOne()
    {
        TavrimdServer s;
        QProcess p;
        // No password is given, so the one to use can only be learned from standard output.
        p.start(QStringLiteral(TAVRIMD_PATH), {QStringLiteral("demo"), QStringLiteral("--db"), s.dbDir()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        static const QRegularExpression printed(QStringLiteral("Passwort der Demo-Benutzer: (\\S+)"));
        const auto m = printed.match(QString::fromUtf8(p.readAllStandardOutput()));
        QVERIFY(m.hasMatch());
        QVERIFY(m.captured(1).size() >= 12);
        QVERIFY(s.start());
        TcpClientFactory f;
        QVERIFY(f.Connect(s.connectionText()));
        auto edv = f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        // Shows that the printed password is the one really stored for DEMO, not just a text of
        // the right length.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {m.captured(1)}), QStringLiteral("1"));
    }

    void passwdRefusals_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("input");
        // Each row has one thing wrong: here the password is acceptable and the login unknown, in
        // the next row the login exists and the line is empty.
        QTest::newRow("no such user") << "NIEMAND" << QByteArray("neu\n");
        QTest::newRow("empty password") << "DEMO" << QByteArray("\n");
    }

    void passwdRefusals()
    {
        QFETCH(QString, login);
        QFETCH(QByteArray, input);
        TavrimdServer s;
        s.demo(QStringLiteral("alt"));
        QProcess p;
        p.start(QStringLiteral(TAVRIMD_PATH),
                {QStringLiteral("passwd"), QStringLiteral("--db"), s.dbDir(), QStringLiteral("1"), login});
        QVERIFY(p.waitForStarted());
        p.write(input);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(p.exitCode() != 0);
        QVERIFY(!p.readAllStandardError().isEmpty());
        QVERIFY(s.start());
        TcpClientFactory f;
        QVERIFY(f.Connect(s.connectionText()));
        auto edv = f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        // The old password must still be accepted, so a refused passwd has left DEMO's hash alone.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("alt")}), QStringLiteral("1"));
    }

    // Typed at a terminal, the new password is not shown on it.
    void passwdAtATerminalDoesNotEcho()
    {
        TavrimdServer s;
        s.demo(QStringLiteral("alt"));
        // Prepared before the fork, so that the child has nothing to do but exec.
        const QByteArray db = s.dbDir().toUtf8();
        int master = -1;
        // The child gets a pseudo terminal as its standard input, output and error; the parent
        // types and reads at the master end.
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(pid >= 0);
        if (pid == 0) {
            execl(TAVRIMD_PATH, TAVRIMD_PATH, "passwd", "--db", db.constData(), "1", "KASSE",
                  static_cast<char *>(nullptr));
            // Reached only if exec fails. _exit keeps the child from running on into the test
            // code, and 127 fails the exit status check below.
            _exit(127);
        }
        // Everything the terminal shows, until the program has ended.
        QByteArray screen;
        // Reads until the given text appears, the time is up or read() returns no more data, which
        // on Linux is an error once the program has closed its end. An empty text means reading to
        // that end. The short poll lets the deadline be looked at again and again.
        const auto readScreen = [&](int ms, const QByteArray &until) {
            QDeadlineTimer deadline(ms);
            while (!deadline.hasExpired() && (until.isEmpty() || !screen.contains(until))) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 50) > 0) {
                    char buf[512];
                    const ssize_t n = read(master, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    screen.append(buf, n);
                }
            }
        };
        // Typing has to wait for the prompt: the terminal itself echoes whatever arrives while
        // echo is still on, and the test would then fail.
        readScreen(60000, "Passwort");
        QVERIFY2(screen.contains("Passwort"), screen.constData());
        const QByteArray typed = "Tipp-Geheim7\n";
        QCOMPARE(write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
        // Collects the rest of the output before waitpid, so a late echo is seen and the child
        // cannot block on a full terminal.
        readScreen(60000, {});
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        ::close(master);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY2(!screen.contains("Tipp-Geheim7"), screen.constData());

        QVERIFY(s.start());
        TcpClientFactory f;
        QVERIFY(f.Connect(s.connectionText()));
        auto edv = f.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||KASSE"));
        // The password was taken in as typed, without the line end that finished it.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("Tipp-Geheim7")}), QStringLiteral("1"));
    }

    void databaseFilesAreNotWorldReadable()
    {
        TavrimdServer s;
        s.demo(QStringLiteral("x"));
        // Both databases, the main one and the one for the hashes, each with its journal.
        for (const char *name : {"tavrim.dat", "journal/tavrim.mjl", "auth/auth.dat", "auth/auth.mjl"}) {
            const QFileInfo f(s.dbDir() + u'/' + QLatin1String(name));
            QVERIFY2(f.exists(), name);
            // Only the bits for others count: mode 0640 passes, 0644 fails.
            QCOMPARE(f.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), QFileDevice::Permissions());
        }
    }

    // A tampered object or a planted one in routines/ does not survive a start.
    void routinesAreRebuiltOnEveryStart()
    {
        TavrimdServer s;
        s.addTestAdmin();
        s.setXecuteGroup(horavist::test::TestAdminGroup);
        // The first start builds the object files that are altered below.
        QVERIFY(s.start());
        s.stop();
        const QString routines = s.dbDir() + QStringLiteral("/routines/");
        QFile object(routines + QStringLiteral("TAVRIMX.o"));
        QVERIFY(object.open(QIODevice::ReadOnly));
        const QByteArray built = object.readAll();
        object.close();
        QVERIFY(object.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both names have seven letters, so the altered object keeps its size. The copy is needed
        // because replace() works in place and built is const.
        object.write(QByteArray(built).replace("TAVRIMX", "TAVRIMY"));
        object.close();
        QFile planted(routines + QStringLiteral("ZSTOP.o"));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("planted");
        planted.close();
        QVERIFY(s.start());
        QVERIFY(object.open(QIODevice::ReadOnly));
        QVERIFY(object.readAll().contains("TAVRIMX"));
        // ZSTOP.o does not come from the server's own build, so a start has to remove it, not
        // merely overwrite what it knows.
        QVERIFY(!QFile::exists(routines + QStringLiteral("ZSTOP.o")));
        TcpClientFactory f;
        QVERIFY(horavist::test::adminConnect(f, s.connectionText()));
        // The rebuilt objects are also usable: a line runs through them and answers.
        QCOMPARE(f.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W 6*7")), QStringLiteral("42"));
    }

    // Hashes come out of extract as nodes, load back into their store, and a
    // database that still holds them in ^ParPersEdv has them moved there by serve.
    void passwordHashesKeepTheirZwrForm()
    {
        TavrimdServer first;
        first.demo(QStringLiteral("Geheim1"));
        const QByteArray bytes = first.extractBytes();
        QVERIFY(bytes.contains("^ParPersEdv(1,\"DEMO\",\"PasswortHash\")=\"$argon2id$"));
        TavrimdServer second;
        second.loadBytes(bytes);
        QCOMPARE(second.extractBytes().split('\n').mid(2), bytes.split('\n').mid(2));

        // An older database: the hash of a user as a node of the database itself.
        QByteArray hashLine;
        // DEMO's hash line serves as a hash whose password is known, Geheim1, for a user that is
        // made up below.
        for (const QByteArray &l : bytes.split('\n'))
            if (l.contains("\"DEMO\",\"PasswortHash\""))
                hashLine = l;
        QVERIFY(!hashLine.isEmpty());
        second.addTestAdmin();
        second.setXecuteGroup(horavist::test::TestAdminGroup);
        QVERIFY(second.start());
        {
            // The block ends this connection before the server is stopped.
            TcpClientFactory admin;
            QVERIFY(horavist::test::adminConnect(admin, second.connectionText()));
            // Cuts at the first equals sign, since the hash has more of them inside. The value
            // keeps its quotes and so fits into the M line as a string literal.
            const QByteArray value = hashLine.mid(hashLine.indexOf('=') + 1);
            admin.New(QStringLiteral("TR.Windows"))
                ->Xecute(QStringLiteral("S "
                                        "^ParPersEdv(1,\"ALTBESTAND\",\"PasswortHash\")=%1,^ParPersEdv(1,"
                                        "\"ALTBESTAND\",\"AKTIV\")=\"J\"")
                             .arg(QString::fromUtf8(value)));
        }
        second.stop();
        // The node was set while the server ran, so it takes a new start for serve to find and
        // move it.
        QVERIFY(second.start());
        TcpClientFactory f;
        QVERIFY(f.Connect(second.connectionText()));
        QVERIFY(
            horavist::test::identify(f, QStringLiteral("1"), QStringLiteral("ALTBESTAND"), QStringLiteral("Geheim1")));
        TcpClientFactory admin;
        QVERIFY(horavist::test::adminConnect(admin, second.connectionText()));
        // $D gives 0 when a node has neither a value nor descendants, so the hash is gone from the
        // database itself; the extract below still shows it.
        QCOMPARE(admin.New(QStringLiteral("TR.Windows"))
                     ->Xecute(QStringLiteral("W $D(^ParPersEdv(1,\"ALTBESTAND\",\"PasswortHash\"))")),
                 QStringLiteral("0"));
        second.stop();
        QVERIFY(second.extractBytes().contains("^ParPersEdv(1,\"ALTBESTAND\",\"PasswortHash\")=\"$argon2id$"));
    }

    // A folder of the version that kept the hashes in auth/passwords.zwr: serve
    // moves them into their region, where identification finds them.
    void hashesFileOfTheFormerVersionIsMoved()
    {
        TavrimdServer s;
        s.demo(QStringLiteral("Geheim1"));
        QByteArray hashLine;
        for (const QByteArray &l : s.extractBytes().split('\n'))
            if (l.contains("\"DEMO\",\"PasswortHash\""))
                hashLine = l;
        QVERIFY(!hashLine.isEmpty());
        // Adds the user as active but without a hash, so identification can only succeed with the
        // one from the file.
        s.load(QStringLiteral("^ParPersEdv(1,\"ALTDATEI\",\"AKTIV\")=\"J\"\n"));
        const QString former = s.dbDir() + QStringLiteral("/auth/passwords.zwr");
        QFile file(former);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The former file holds plain ZWR lines. DEMO's line under the other login gives ALTDATEI
        // the password Geheim1.
        file.write(QByteArray(hashLine).replace("\"DEMO\"", "\"ALTDATEI\"") + '\n');
        file.close();
        QVERIFY(s.start());
        // The file has to be gone after the start, not just read.
        QVERIFY(!QFile::exists(former));
        TcpClientFactory f;
        QVERIFY(f.Connect(s.connectionText()));
        QVERIFY(
            horavist::test::identify(f, QStringLiteral("1"), QStringLiteral("ALTDATEI"), QStringLiteral("Geheim1")));
        s.stop();
        QVERIFY(s.extractBytes().contains("^ParPersEdv(1,\"ALTDATEI\",\"PasswortHash\")=\"$argon2id$"));
    }

    // A back-up that starts new journal files while the server runs: a
    // connection from before goes on writing, with journaling still on.
    void journalSwitchWhileServing()
    {
        TavrimdServer s;
        s.addTestAdmin();
        s.setXecuteGroup(horavist::test::TestAdminGroup);
        QVERIFY(s.start());
        TcpClientFactory f;
        QVERIFY(horavist::test::adminConnect(f, s.connectionText()));
        auto w = f.New(QStringLiteral("TR.Windows"));
        // Writes once before the back-up, so that this connection already works with the old
        // journal file when the switch comes.
        w->Xecute(QStringLiteral("S ^Vorher=1"));
        QProcess backup;
        // mupip runs outside the server and finds the database through these two variables: the
        // GT.M installation and the global directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("gtm_dist"), horavist::test::gtmDist());
        env.insert(QStringLiteral("gtmgbldir"), s.dbDir() + QStringLiteral("/tavrim.gld"));
        backup.setProcessEnvironment(env);
        QTemporaryDir target;
        backup.start(horavist::test::gtmDist() + QStringLiteral("/mupip"),
                     {QStringLiteral("backup"), QStringLiteral("-online"), QStringLiteral("-newjnlfiles"),
                      QStringLiteral("DEFAULT"), target.path()});
        QVERIFY(backup.waitForFinished(60000));
        QVERIFY2(backup.exitCode() == 0, backup.readAllStandardError().constData());
        // The SET comes first, so the connection has to deal with the new journal file before it
        // is asked. 2 means that journaling is on and the file open; 1 would be enabled but
        // closed.
        QCOMPARE(w->Xecute(QStringLiteral("S ^Danach=1 W $V(\"JNLACTIVE\",\"DEFAULT\")")), QStringLiteral("2"));
        f.Disconnect();
        s.stop();
        // GT.M's journal messages have names beginning with JNL, so the log must not contain the
        // letters.
        QVERIFY(!s.log().contains(QStringLiteral("JNL")));
        const QStringList after = nodes(s.extract());
        QVERIFY2(after.contains(QStringLiteral("^Danach=\"1\"")), qPrintable(after.join(u'\n')));
    }

    void killedServerRecoversCommittedData()
    {
        TavrimdServer s;
        s.load(QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\"\n"));
        s.addTestAdmin();
        s.setXecuteGroup(horavist::test::TestAdminGroup);
        QVERIFY(s.start());
        {
            TcpClientFactory writer, open;
            QVERIFY(horavist::test::adminConnect(writer, s.connectionText()));
            QVERIFY(horavist::test::adminConnect(open, s.connectionText()));
            auto w = writer.New(QStringLiteral("TR.Windows"));
            // Two hundred single updates outside a transaction, each committed on its own.
            w->Xecute(QStringLiteral("F I=1:1:200 S ^Neu(I)=\"Wert \"_I"));
            w->Xecute(QStringLiteral("TSTART  S ^Tx(1)=\"fertig\" TCOMMIT"));
            // A transaction still open when everything dies must not survive.
            auto o = open.New(QStringLiteral("TR.Windows"));
            TcpClientFactory hanging(
                TcpClientFactory::Timeouts{5000, 2500}); // the password check fits, the line does not
            QVERIFY(horavist::test::adminConnect(hanging, s.connectionText()));
            // The line hangs for five seconds inside its transaction, longer than the client
            // waits, so Xecute throws while the transaction is still open. The kill has to come
            // before TCOMMIT is reached, so nothing slow belongs in between.
            QVERIFY_THROWS_EXCEPTION(Error,
                                     hanging.New(QStringLiteral("TR.Windows"))
                                         ->Xecute(QStringLiteral("TSTART  S ^Tx(2)=\"halb\" H 5  TCOMMIT")));
            s.kill9();
            QVERIFY(!writer.IsConnected());
        }
        // Starting again on the same folder is what recovers the database; the test runs no repair
        // of its own.
        QVERIFY(s.start());
        TcpClientFactory reader;
        QVERIFY(horavist::test::adminConnect(reader, s.connectionText()));
        auto r = reader.New(QStringLiteral("TR.Windows"));
        // Three answers in one line: the last update of the loop, the committed transaction, and 0
        // from $D because the open one left nothing behind.
        QCOMPARE(r->Xecute(QStringLiteral("W ^Neu(200),\"|\",^Tx(1),\"|\",$D(^Tx(2))")),
                 QStringLiteral("Wert 200|fertig|0"));
        // The node loaded before the first start is still there as well; the piece before the ´ of
        // "07:58´X" is 07:58.
        QCOMPARE(r->Xecute(QStringLiteral("W $P(^PERS(1,4711,3,1261218,\"001\"),\"´\",1)")), QStringLiteral("07:58"));
        // The recovered database keeps journaling and takes new data.
        r->Xecute(QStringLiteral("S ^Neu(201)=\"danach\""));
        reader.Disconnect();
        s.stop();
        // The new value is looked for after a regular stop, in the database and not through the
        // server.
        QVERIFY(nodes(s.extract()).contains(QStringLiteral("^Neu(201)=\"danach\"")));
    }
};

QTEST_GUILESS_MAIN(TavrimdStorage)
#include "tst_tavrimd_storage.moc"
