// M lines run by TR.Windows' Xecute in the connection's own GT.M process.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using horavist::Error;
using horavist::TcpClientFactory;
using horavist::test::adminConnect;
using horavist::test::TavrimdServer;
using horavist::test::TestAdminGroup;

class TavrimdXecute : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    // Members are destroyed in reverse order: windows first, then its factory, then the server
    // both of them talk to. Keep this order when adding members.
    std::unique_ptr<TcpClientFactory> factory;
    std::unique_ptr<horavist::ServerObject> windows;

    // Opens one more connection as the test administrator and hands its ownership to the caller.
    // The result is null when the login fails, so callers check it with QVERIFY before use.
    std::unique_ptr<TcpClientFactory> connected()
    {
        auto f = std::make_unique<TcpClientFactory>();
        if (!adminConnect(*f, server.connectionText()))
            return nullptr;
        return f;
    }

private slots:
    // Nodes, administrator, line timeout and Xecute group are all set before start(). The endless
    // and the blocking lines further down end through the timeout of 2, so a larger value makes
    // the whole run slower.
    void initTestCase()
    {
        // The stamp node of the query's examples, as UTF-8 bytes with the acute accent.
        server.load(QStringLiteral("^PERS(1,4711,3,1261218,\"001\")=\"07:58´X\"\n"
                                   "^PERS(1,4711,3,1261218,\"004\")=\"nur Text\"\n"
                                   "^PERS(1,4711,3,-5,\"003\")=\"12:00´´\"\n"));
        server.addTestAdmin();
        server.setLineTimeout(2);
        server.setXecuteGroup(TestAdminGroup);
        QVERIFY(server.start());
        factory = connected();
        QVERIFY(factory);
        windows = factory->New(QStringLiteral("TR.Windows"));
    }

    void stampQueryLine_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("reply");
        QTest::newRow("stored node") << "001"
                                     << "07:58";
        QTest::newRow("missing node") << "002"
                                      << "";
    }

    // $P with the acute accent as delimiter takes the first piece, so "07:58´X" gives "07:58". For
    // stamp "002" $G turns the missing node into an empty string, and the reply is empty instead
    // of an UNDEF error.
    void stampQueryLine()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, reply);
        const QString line = QStringLiteral("S P0=$P($G(^PERS(1,4711,3,1261218,\"%1\")),\"´\",1)  W P0").arg(stamp);
        QCOMPARE(windows->Xecute(line), reply);
    }

    // Stamp queries share one line limit, set once and renewed while line
    // after line comes: queries for longer than the limit are not struck, and
    // a connection that then stays silent longer than the limit is not struck
    // at its next request.
    void stampQueriesShareALineLimitThatNeverStrikesBetweenThem()
    {
        const QString line = QStringLiteral("S P0=$P($G(^PERS(1,4711,3,1261218,\"001\")),\"´\",1)  W P0");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3500) // beyond the server's limit of 2 s
            QCOMPARE(windows->Xecute(line), QStringLiteral("07:58"));
        QTest::qWait(3000);
        QCOMPARE(windows->Xecute(line), QStringLiteral("07:58"));
        QCOMPARE(windows->Xecute(QStringLiteral("W 1")), QStringLiteral("1"));
    }

    // The stamp line runs through a compiled routine: it answers what the line
    // itself gives (the same text with one blank less is run as written), and
    // leaves the same local P0 and last global reference behind.
    void compiledStampQueryIsTheLine_data()
    {
        QTest::addColumn<QString>("firma");
        QTest::addColumn<QString>("personal");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("stored node") << "1"
                                     << "4711"
                                     << "1261218"
                                     << "001";
        QTest::newRow("missing node") << "1"
                                      << "4711"
                                      << "1261218"
                                      << "002";
        // "nur Text" holds no accent, so the first piece is the whole string.
        QTest::newRow("no delimiter") << "1"
                                      << "4711"
                                      << "1261218"
                                      << "004";
        // Firma, personnel number and date stand in the line as unquoted numbers, which M reduces
        // to their canonical form: 01, 004711 and 01261218 reach the node stored under 1, 4711 and
        // 1261218. The stamp is quoted, so its zeros count.
        QTest::newRow("leading zeros") << "01"
                                       << "004711"
                                       << "01261218"
                                       << "001";
        QTest::newRow("negative date") << "1"
                                       << "4711"
                                       << "-5"
                                       << "003";
        // -005 is the number -5 to M, so this row has to reach the same node as the row before it.
        QTest::newRow("negative date with zeros") << "1"
                                                  << "4711"
                                                  << "-005"
                                                  << "003";
    }

    // Runs the query in both spellings and compares the replies as well as what each leaves in the
    // process. For the stored node the state afterwards reads 07:58|^PERS(1,4711,3,1261218,"001").
    void compiledStampQueryIsTheLine()
    {
        QFETCH(QString, firma);
        QFETCH(QString, personal);
        QFETCH(QString, date);
        QFETCH(QString, stamp);
        const QString line =
            QStringLiteral("S P0=$P($G(^PERS(%1,%2,3,%3,\"%4\")),\"´\",1)  W P0").arg(firma, personal, date, stamp);
        // Dropping one of the two blanks before W changes nothing for M, but the text no longer
        // matches the compiled form.
        const QString asWritten = QString(line).replace(QStringLiteral(")  W"), QStringLiteral(") W"));
        // $R is the last global reference. This line touches no global itself, so it can report
        // the reference without changing it.
        const QString after = QStringLiteral("W P0,\"|\",$R");
        // P0 is killed before each of the two runs; otherwise a value left by the earlier run
        // could hide that the later one did not set it.
        windows->Xecute(QStringLiteral("K P0"));
        const QString compiled = windows->Xecute(line);
        const QString compiledAfter = windows->Xecute(after);
        windows->Xecute(QStringLiteral("K P0"));
        // The line as written runs inside this comparison, and the next comparison reads the state
        // it leaves. The two must stay in this order.
        QCOMPARE(compiled, windows->Xecute(asWritten));
        QCOMPARE(compiledAfter, windows->Xecute(after));
    }

    // An empty description means that the row checks the error number alone.
    void mErrorsComeBackAndTheProcessStaysUsable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<QString>("description");
        QTest::newRow("syntax") << "W 1+" << qint64(150373610)
                                << "%GTM-E-RHMISSING, Right-hand side of expression expected";
        QTest::newRow("undefined") << "W UNDEFVAR" << qint64(150373850)
                                   << "%GTM-E-UNDEF, Undefined local variable: UNDEFVAR";
        QTest::newRow("unknown command") << "FOO 1" << qint64(150373050) << "";
        QTest::newRow("missing global") << "W ^NOSUCH(1)" << qint64(150372994) << "";
        // The line's exclusive NEW hides the server's own variables while the error is trapped.
        QTest::newRow("exclusive NEW") << "N (A) W 1/0" << qint64(150373210)
                                       << "%GTM-E-DIVZERO, Attempt to divide by zero";
        QTest::newRow("exclusive NEW, undefined")
            << "S ZZ=1 N (A) W ZZ" << qint64(150373850) << "%GTM-E-UNDEF, Undefined local variable: ZZ";
        // FOR without an argument loops without end, and the two blanks after it are what makes it
        // argumentless. The line timeout is what ends it.
        QTest::newRow("runaway line") << "F  S X=1" << qint64(150384408) << "%GTM-W-ZTIMEOUT, Time expired";
        // Nothing ever arrives on the principal device; reading it must not end the process.
        QTest::newRow("reading the principal device")
            << "R X  R Y" << qint64(150384408) << "%GTM-W-ZTIMEOUT, Time expired";
    }

    // The error must arrive as an Error with GT.M's own number, and the process must then still
    // calculate. If the line raises nothing, QFAIL records that and leaves the slot before the
    // last check.
    void mErrorsComeBackAndTheProcessStaysUsable()
    {
        QFETCH(QString, line);
        QFETCH(qint64, number);
        QFETCH(QString, description);
        try {
            windows->Xecute(line);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.number(), number);
            if (!description.isEmpty())
                QCOMPARE(e.description(), description);
            // Our own routine's location never reaches the client.
            QVERIFY2(!e.description().contains(QStringLiteral("TAVRIMX")), qPrintable(e.description()));
        }
        QCOMPARE(windows->Xecute(QStringLiteral("W 6*7")), QStringLiteral("42"));
    }

    // The doubled quote in the M literal stands for one, so PERSONAL holds DE"MO. Running the
    // routine ^%XTT in between must leave the three locals as they were.
    void localsLiveAsLongAsTheConnection()
    {
        windows->Xecute(QStringLiteral("S FIRMA=1,FIL=0,PERSONAL=\"DE\"\"MO\""));
        windows->Xecute(QStringLiteral("D ^%XTT"));
        QCOMPARE(windows->Xecute(QStringLiteral("W FIRMA,\"/\",FIL,\"/\",PERSONAL")), QStringLiteral("1/0/DE\"MO"));
        // Another object on the same connection sees them too.
        auto other = factory->New(QStringLiteral("TR.Windows"));
        QCOMPARE(other->Xecute(QStringLiteral("W $D(FIRMA)")), QStringLiteral("1"));
        // Another connection is another process.
        auto second = connected();
        QVERIFY(second);
        QCOMPARE(second->New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W $D(FIRMA)")), QStringLiteral("0"));
        // A line that kills all locals does not disturb the next call.
        QCOMPARE(windows->Xecute(QStringLiteral("K  W $D(FIRMA)")), QStringLiteral("0"));
        QCOMPARE(windows->Xecute(QStringLiteral("W 1")), QStringLiteral("1"));
    }

    // 5000 times two characters make 10000 in one record, far more than a usual device width, so
    // any wrapping by GT.M would show up as extra line breaks. The second check expects a bare
    // line feed for "!", without a carriage return.
    void outputIsKeptWhole()
    {
        // Long output without line breaks of GT.M's own, binary and UTF-8 bytes unchanged.
        QCOMPARE(windows->Xecute(QStringLiteral("F I=1:1:5000 W \"ab\"")),
                 QString(QStringLiteral("ab")).repeated(5000));
        QCOMPARE(windows->Xecute(QStringLiteral("W \"x\",!,\"y\"")), QStringLiteral("x\ny"));
        QCOMPARE(windows->Xecute(QStringLiteral("W \"Grüße\"")), QStringLiteral("Grüße"));
    }

    // "vorher" is already written when the division fails. Had it stayed in a buffer, the next
    // reply would be "vorherdanach".
    void outputBeforeAnErrorDoesNotLeakIntoTheNextCall()
    {
        QVERIFY_THROWS_EXCEPTION(Error, windows->Xecute(QStringLiteral("W \"vorher\",1/0")));
        QCOMPARE(windows->Xecute(QStringLiteral("W \"danach\"")), QStringLiteral("danach"));
    }

    // %1 stands for the marker file, which exists afterwards if the line managed to start a
    // program.
    void linesCannotRunPrograms_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("ZSYSTEM") << "ZSYSTEM \"touch %1\"";
        QTest::newRow("PIPE device") << "O \"p\":(COMMAND=\"touch %1\")::\"PIPE\" C \"p\"";
    }

    // Whether such a line fails or is quietly ignored makes no difference here; the missing marker
    // file decides.
    void linesCannotRunPrograms()
    {
        QFETCH(QString, line);
        const QString marker = server.dbDir() + QStringLiteral("/../exec-marker");
        try {
            windows->Xecute(line.arg(marker));
        } catch (const Error &) {
            // refused with an error: fine as well
        }
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(windows->Xecute(QStringLiteral("W 2")), QStringLiteral("2"));
    }

    void linesThatSlipPastTheTrapLeaveTheProcessInOrder_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("own $ETRAP cleared") << "S $ETRAP=\"\" W 1/0";
        QTest::newRow("$ZTRAP cleared") << "S $ZTRAP=\"\" W 1/0";
        // ZGOTO 1 unwinds the M stack down to level 1, dropping the frames the line was called
        // from.
        QTest::newRow("ZGOTO out of the wrapper") << "ZG 1";
        // ZGOTO 0 leaves all M frames while the transaction is still open. The update of ^ZG must
        // be gone afterwards, and $TLEVEL must be back at 0.
        QTest::newRow("ZGOTO 0 in a transaction") << "TSTART  S ^ZG=1 ZG 0";
        // U makes the file the current device and the line does not switch back, so without a
        // reset the next call's output would go into the file too.
        QTest::newRow("output to another device") << "O \"%1\":NEW U \"%1\" W \"weg\"";
    }

    // The errors of these lines are ignored; what counts is the following call. "da00" means that
    // the output comes back to the caller, that no transaction is open and that ^ZG does not
    // exist.
    void linesThatSlipPastTheTrapLeaveTheProcessInOrder()
    {
        QFETCH(QString, line);
        try {
            // replace() is used because just one row contains %1; arg() would log a warning about
            // the missing place marker for the others.
            windows->Xecute(
                QString(line).replace(QStringLiteral("%1"), server.dbDir() + QStringLiteral("/../device.txt")));
        } catch (const Error &) {
        }
        QCOMPARE(windows->Xecute(QStringLiteral("W \"da\",$TLEVEL,$D(^ZG)")), QStringLiteral("da00"));
    }

    void hugeOutputIsRefused_data()
    {
        QTest::addColumn<int>("megabytes");
        QTest::newRow("40 MB") << 40;
        // Thrown away while written: the connection process never holds it.
        QTest::newRow("1 GB") << 1000;
    }

    // X is one million blanks, which still fits into a single GT.M string, and is written 40 or
    // 1000 times. Both sizes must end in the same error number, and the process must answer
    // afterwards.
    void hugeOutputIsRefused()
    {
        QFETCH(int, megabytes);
        try {
            windows->Xecute(QStringLiteral("S X=$J(\"\",1000000) F I=1:1:%1 W X").arg(megabytes));
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.number(), qint64(1014));
        }
        QCOMPARE(windows->Xecute(QStringLiteral("W 3")), QStringLiteral("3"));
    }

    // The column holds an M expression, not a plain path, because the first row's folder is known
    // inside the connection process alone. DB and OUTSIDE are placeholders that the test replaces
    // with real folders.
    void linesWriteFilesOnlyInTheirOwnTempFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the process's own temp folder") << "$ZTRNLNM(\"TMPDIR\")_\"/erlaubt.txt\"" << true;
        QTest::newRow("a new file in the database folder") << "\"DB/neu.txt\"" << false;
        QTest::newRow("the global directory") << "\"DB/tavrim.gld\"" << false;
        QTest::newRow("a routine object") << "\"DB/routines/TAVRIMX.o\"" << false;
        QTest::newRow("a new routine") << "\"DB/routines/ZSTOP.m\"" << false;
        QTest::newRow("the password hashes' database") << "\"DB/auth/auth.dat\"" << false;
        QTest::newRow("the TLS key") << "\"DB/tls/key.pem\"" << false;
        QTest::newRow("/tmp") << "\"/tmp/tavrimd-marker-\"_$J" << false;
        QTest::newRow("outside") << "\"OUTSIDE/landlock-marker.txt\"" << false;
    }

    void linesWriteFilesOnlyInTheirOwnTempFolder()
    {
        // With a null ruleset and the version flag the call creates nothing and returns the
        // Landlock version, or -1 on a kernel without it. The test is then skipped, since its
        // refusals depend on Landlock.
        if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
            QSKIP("this kernel has no Landlock");
        QFETCH(QString, file);
        QFETCH(bool, allowed);
        file.replace(QStringLiteral("OUTSIDE"), QCoreApplication::applicationDirPath())
            .replace(QStringLiteral("DB"), server.dbDir());
        // The global directory is read before the line runs. Its row names a file that already
        // exists, so a mere check for existence could not show whether the line replaced it.
        const QByteArray gldBefore = [&] {
            QFile f(server.dbDir() + QStringLiteral("/tavrim.gld"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The commands run from left to right, so "ok" reaches the reply only after opening,
        // writing and closing have all succeeded. U $P switches back to the principal device,
        // whose output is the reply.
        const QString line = QStringLiteral("S F=%1 O F:NEWVERSION U F W \"x\" C F U $P W \"ok\"").arg(file);
        QString reply;
        try {
            reply = windows->Xecute(line);
        } catch (const Error &e) {
            // A refusal becomes the reply text, which differs from "ok", so that one comparison
            // below serves both the allowed and the refused rows.
            reply = e.description();
        }
        QCOMPARE(reply == QLatin1String("ok"), allowed);
        QFile gld(server.dbDir() + QStringLiteral("/tavrim.gld"));
        QVERIFY(gld.open(QIODevice::ReadOnly));
        QCOMPARE(gld.readAll(), gldBefore);
        QVERIFY(!QFile::exists(server.dbDir() + QStringLiteral("/neu.txt")));
        QVERIFY(!QFile::exists(server.dbDir() + QStringLiteral("/routines/ZSTOP.m")));
        QCOMPARE(windows->Xecute(QStringLiteral("W 4")), QStringLiteral("4"));
    }

    // GT.M looks for routine sources in the working folder too; one the server's
    // user may not enter (runuser -u tavrimd from /root) failed every link of
    // the server's routines. So each connection process works in its own folder.
    void linesRunInTheProcesssOwnFolder()
    {
        // $ZDIRECTORY may end in a slash while TMPDIR does not: "/a/b/" is cut to "/a/b" before
        // the comparison. W of a comparison prints 1 when both sides are equal.
        QCOMPARE(windows->Xecute(
                     QStringLiteral("S D=$ZDIRECTORY S:$E(D,$L(D))=\"/\" D=$E(D,1,$L(D)-1) W D=$ZTRNLNM(\"TMPDIR\")")),
                 QStringLiteral("1"));
    }

    void secretsCannotBeRead_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("the password hashes' database") << "/auth/auth.dat";
        QTest::newRow("the password hashes' journal") << "/auth/auth.mjl";
        QTest::newRow("the TLS key") << "/tls/key.pem";
    }

    // Neither the hashes' region nor the server's key can be read by a line as a file.
    void secretsCannotBeRead()
    {
        if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1)
            QSKIP("this kernel has no Landlock");
        QFETCH(QString, file);
        file.prepend(server.dbDir());
        // The file must be there; otherwise the error expected below could simply mean that it was
        // not found.
        QVERIFY(QFile::exists(file));
        QVERIFY_THROWS_EXCEPTION(Error,
                                 windows->Xecute(QStringLiteral("S F=\"%1\" O F:READONLY U F R X U $P W X").arg(file)));
        // Asked for as a global, the password node does not exist for the line either: $D gives 0
        // instead of an error.
        QCOMPARE(windows->Xecute(QStringLiteral("W $D(^ParPersEdv(1,\"TESTADMIN\",\"PasswortHash\"))")),
                 QStringLiteral("0"));
    }

    // GT.M's own restriction, for the server's connection processes alone: a
    // breakpoint could plant code in the server's routines. GT.M's own tools
    // on the machine go on without it.
    void zbreakIsRestricted()
    {
        try {
            windows->Xecute(QStringLiteral("ZBREAK XEC^TAVRIMX W 1"));
            QFAIL("ZBREAK ran");
        } catch (const Error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("RESTRICTEDOP")), e.what());
        }
        QCOMPARE(windows->Xecute(QStringLiteral("W 2")), QStringLiteral("2"));
        const QDir debian(QStringLiteral("/usr/lib/x86_64-linux-gnu/fis-gtm"));
        for (const QString &version : debian.entryList({QStringLiteral("V*")}, QDir::Dirs))
            QVERIFY(!QFile::exists(debian.filePath(version + QStringLiteral("/restrict.txt"))));
    }

    // A library in $ZROUTINES would run native code in the connection process.
    void noLibraryThroughZroutines()
    {
        // GT.M's own utility library, which the server's $ZROUTINES leaves out.
        const QString library = QStringLiteral("$ZTRNLNM(\"gtm_dist\")_\"/libgtmutil.so\"");
        try {
            // The library path is an M expression, because the process itself knows gtm_dist. $T
            // asks for a source line of %XCMD, which makes GT.M search $ZROUTINES for the routine.
            windows->Xecute(QStringLiteral("S $ZRO=%1 W $T(+1^%XCMD)").arg(library));
            QFAIL("the library was loaded");
        } catch (const Error &e) {
            // The error has to come from opening the library. A routine that was just not found
            // would raise another one and prove nothing.
            QVERIFY2(e.description().contains(QStringLiteral("DLLNOOPEN")), qPrintable(e.description()));
        }
        QCOMPARE(windows->Xecute(QStringLiteral("W 5")), QStringLiteral("5"));
        // Whatever a line makes of $ZROUTINES, the next one finds the server's own again.
        const QString own = windows->Xecute(QStringLiteral("W $ZRO"));
        // The empty parentheses give the folder no source directories, so GT.M takes object files
        // from it and compiles no sources.
        QVERIFY2(own.endsWith(QStringLiteral("/routines()")), qPrintable(own));
        // $ZROUTINES is changed once by a line that succeeds and once by a line that fails
        // afterwards, because the server's value has to come back on both ways out.
        windows->Xecute(QStringLiteral("S $ZRO=\"/tmp\""));
        QVERIFY_THROWS_EXCEPTION(Error, windows->Xecute(QStringLiteral("S $ZRO=\"/tmp\" W 1/0")));
        QCOMPARE(windows->Xecute(QStringLiteral("W $ZRO")), own);
        QCOMPARE(windows->Xecute(QStringLiteral("D ^%XTT W $D(%XTT)")), QStringLiteral("1"));
    }

    // GT.M restarts a transaction after a conflict or TRESTART; a TSTART without
    // argument restarts as one that puts all local variables back.
    void transactionsRestart()
    {
        // The transaction runs three times, with $TRESTART at 0, 1 and 2, and commits on the third
        // pass. X is put back to 1 before each pass, so the result is 2; if it kept its value, it
        // would be 4.
        QCOMPARE(windows->Xecute(QStringLiteral("S X=1 TSTART  S X=X+1 TRESTART:$TRESTART<2  TCOMMIT  W X")),
                 QStringLiteral("2"));
        windows->Xecute(QStringLiteral("S ^Zaehler=0"));
        constexpr int writers = 6, commits = 150;
        // The writer threads only count their failures, in an atomic because they do so at the
        // same time. The comparison follows in the main thread after the joins.
        std::atomic<int> failures{0};
        // Identified one after another: the server lets a peer identify only a few connections at once.
        std::vector<std::unique_ptr<TcpClientFactory>> writing;
        for (int w = 0; w < writers; ++w) {
            writing.push_back(connected());
            QVERIFY(writing.back());
        }
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                // Each thread creates its object on its own connection, so the increments come
                // from six separate GT.M processes and really collide.
                auto x = writing[size_t(w)]->New(QStringLiteral("TR.Windows"));
                for (int i = 0; i < commits; ++i) {
                    try {
                        // Reading and writing the counter lie in one transaction. A conflict
                        // restarts it with the fresh value, so no increment is lost and the total
                        // is 6 times 150, that is 900.
                        x->Xecute(QStringLiteral("TSTART  S N=$G(^Zaehler)+1,^Zaehler=N TCOMMIT"));
                    } catch (const Error &) {
                        // The exception must be caught inside the thread; one that leaves a
                        // std::thread function ends the whole test program.
                        ++failures;
                    }
                }
            });
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(windows->Xecute(QStringLiteral("W ^Zaehler")), QString::number(writers * commits));
    }

    // A line that ends with its transaction open is answered with an error and its updates are
    // taken back. In "00" the first digit says the node is absent, the second that no transaction
    // level is left.
    void openTransactionIsRolledBack()
    {
        QVERIFY_THROWS_EXCEPTION(Error, windows->Xecute(QStringLiteral("TSTART  S ^TXTEST=1")));
        QCOMPARE(windows->Xecute(QStringLiteral("W $D(^TXTEST),$TLEVEL")), QStringLiteral("00"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; applicationDirPath above
// depends on that object.
QTEST_GUILESS_MAIN(TavrimdXecute)
#include "tst_tavrimd_xecute.moc"
