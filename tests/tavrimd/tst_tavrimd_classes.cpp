// The stored classes: opening by id, property reads, display methods and the
// password check, on the demo company and on records made to be incomplete.

#include "TavrimdServer.h"
#include "TcpClientFactory.h"

#include <QtTest>

using horavist::Error;
using horavist::ServerObject;
using horavist::TcpClientFactory;
using horavist::test::identify;
using horavist::test::TavrimdServer;

// Drives one server and one client connection through the stored classes: objects are opened by an
// id such as "1||DEMO" and then asked for properties and methods by name. Both members are set up
// once in initTestCase and shared, so the user a connection is identified as carries over from
// slot to slot. Refused calls arrive as Error, which errorNumberOf turns into a number to compare.
// passwdChangesThePassword replaces KASSE's password for the rest of the run, so it has to stay
// behind demoUsers, which still expects the first one.
class TavrimdClasses : public QObject
{
    Q_OBJECT

    TavrimdServer server;
    TcpClientFactory factory;

    // Answers 0 when f returns normally, so 0 stands for "no error" in the comparisons. Only
    // horavist::Error is caught; another exception passes through.
    qint64 errorNumberOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const Error &e) {
            return e.number();
        }
        return 0;
    }

private slots:
    void initTestCase()
    {
        // One password for the demo logins: demoUsers expects it to be right for DEMO, KASSE and
        // ALT alike.
        server.demo(QStringLiteral("Geheim1"));
        // A user without department record and one without base record.
        server.load(QStringLiteral("^ParPersEdv(1,\"OHNEABT\",\"PNR\")=2001\n"
                                   "^ParPersEdv(1,\"OHNEABT\",\"ABTNR\")=99\n"
                                   "^ParPersEdv(1,\"OHNEABT\",\"AKTIV\")=\"J\"\n"
                                   "^ParPersEdv(1,\"OHNEBASIS\",\"PNR\")=2002\n"
                                   "^ParPersEdv(1,\"OHNEBASIS\",\"ABTNR\")=10\n"));
        // Running lines through TR.Windows is tied to the test admin's group, so slots that call
        // Xecute identify as that user first.
        server.addTestAdmin();
        server.setXecuteGroup(horavist::test::TestAdminGroup);
        QVERIFY(server.start());
        QVERIFY(factory.Connect(server.connectionText()));
    }

    void demoUsers_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("active");
        QTest::newRow("DEMO") << "DEMO"
                              << "8"
                              << "J";
        QTest::newRow("KASSE") << "KASSE"
                               << "3"
                               << "J";
        QTest::newRow("ALT") << "ALT"
                             << "3"
                             << "N";
    }

    // The reads of an identification, in its order, against the demo company.
    void demoUsers()
    {
        QFETCH(QString, login);
        QFETCH(QString, group);
        QFETCH(QString, active);
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + login);
        // The password check also identifies the connection, so it comes before the opening of
        // other classes. It answers "1" for the inactive ALT too.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("Geheim1")}), QStringLiteral("1"));
        QCOMPARE(edv->property(QStringLiteral("AKTIV")), active);
        QCOMPARE(edv->property(QStringLiteral("BERGRP")), group);
        const QString name = edv->property(QStringLiteral("PNAME"));
        QVERIFY(!name.isEmpty());
        QCOMPARE(edv->call(QStringLiteral("PNAMELogicalToODBC"), {name}), name);
        // The personnel number is the key of the base record and of the stamps further down.
        const QString pnr = edv->property(QStringLiteral("PNR"));
        QVERIFY(!edv->property(QStringLiteral("DW")).isEmpty());
        // ALT's own record could be read up to here; it is the opening of a further class that is
        // refused, with 1015.
        if (active != QLatin1String("J")) {
            // An inactive user's right password identifies nobody.
            QCOMPARE(errorNumberOf([&] { factory.OpenId(QStringLiteral("TR.ParPersAbt"), QStringLiteral("1||10")); }),
                     qint64(1015));
            return;
        }

        // The department id is built from the user's ABTNR, the way a client follows the link from
        // one record to the next.
        auto abt = factory.OpenId(QStringLiteral("TR.ParPersAbt"),
                                  QStringLiteral("1||") + edv->property(QStringLiteral("ABTNR")));
        const QString abtbez = abt->property(QStringLiteral("abtbez"));
        QVERIFY(!abtbez.isEmpty());
        // Property and method have to be found in just this spelling, whose case differs from the
        // PNAMELogicalToODBC form used above.
        QCOMPARE(abt->call(QStringLiteral("ABTBEZlogicaltoodbc"), {abtbez}), abtbez);
        abt->SYS_Close();

        auto basis = factory.OpenId(QStringLiteral("TR.PersBasis"), QStringLiteral("1||") + pnr);
        const QString mail = basis->property(QStringLiteral("EMail"));
        QVERIFY(mail.contains(u'@'));
        QCOMPARE(basis->call(QStringLiteral("EMailLogicalToODBC"), {mail}), mail);
        QVERIFY(!basis->property(QStringLiteral("Fax")).isEmpty());
        basis->SYS_Close();

        // Stamps exist for the demo user's personnel number.
        TcpClientFactory admin;
        // A second connection is needed because the line must run under the test admin, while the
        // shared one is identified as the user under test.
        QVERIFY(horavist::test::adminConnect(admin, server.connectionText()));
        // $D gives 10 or 11 for a node with descendants, 1 for a bare value and 0 for nothing, so
        // at least 10 means there are stamps below it.
        QVERIFY(admin.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W $D(^PERS(1,%1,3))").arg(pnr)).toInt()
                >= 10);
        edv->SYS_Close();
    }

    void umlautsSurviveTheRoundTrip()
    {
        QVERIFY(identify(factory, QStringLiteral("1"), QStringLiteral("DEMO"), QStringLiteral("Geheim1")));
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        // The letters ü and ö take more than one byte in UTF-8, so a wrong conversion in either
        // direction would change the text.
        QCOMPARE(edv->property(QStringLiteral("PNAME")), QStringLiteral("Müller, Jörg"));
    }

    void passwordCheck_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answer");
        QTest::newRow("right") << "DEMO"
                               << "Geheim1"
                               << "1";
        QTest::newRow("wrong") << "DEMO"
                               << "Falsch"
                               << "0";
        QTest::newRow("other case") << "DEMO"
                                    << "geheim1"
                                    << "0";
        // Would pass a comparison that stops at the end of the shorter text.
        QTest::newRow("prefix") << "DEMO"
                                << "Geheim"
                                << "0";
        QTest::newRow("empty") << "DEMO"
                               << ""
                               << "0";
        // OHNEABT was loaded without any password entry; an empty text must not count as equal to
        // the missing hash.
        QTest::newRow("no hash stored") << "OHNEABT"
                                        << ""
                                        << "0";
    }

    void passwordCheck()
    {
        QFETCH(QString, login);
        QFETCH(QString, text);
        QFETCH(QString, answer);
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||") + login);
        // A wrong password is an ordinary answer "0", not an error: an Error thrown here would
        // fail the row.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {text}), answer);
    }

    void passwordIsNeitherReadableNorStoredInClear()
    {
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        // Neither name may give anything away: the clear text and the hash are both refused as
        // properties.
        QVERIFY(errorNumberOf([&] { edv->property(QStringLiteral("Passwort")); }) != 0);
        QVERIFY(errorNumberOf([&] { edv->property(QStringLiteral("PasswortHash")); }) != 0);
        QVERIFY(!server.extract().contains(QStringLiteral("Geheim1")));
    }

    void passwdChangesThePassword()
    {
        // The quotes and blanks have to survive both ways in, setting the password here and
        // sending it with the check below.
        server.setPassword(QStringLiteral("1"), QStringLiteral("KASSE"), QStringLiteral("Neu \"mit\" Blank"));
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||KASSE"));
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("Neu \"mit\" Blank")}),
                 QStringLiteral("1"));
        // The new password replaces the old one instead of being accepted beside it.
        QCOMPARE(edv->call(QStringLiteral("PasswortPruefen"), {QStringLiteral("Geheim1")}), QStringLiteral("0"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("id");
        // A member ending in "()" is called as a method, another is read as a property. It is
        // empty where the opening itself is to be refused.
        QTest::addColumn<QString>("member");
        QTest::newRow("no such login") << "TR.ParPersEdv"
                                       << "1||NIEMAND"
                                       << "";
        QTest::newRow("other company") << "TR.ParPersEdv"
                                       << "2||DEMO"
                                       << "";
        // 99 is the department that OHNEABT points to, and 2002 in the next row is the personnel
        // number of OHNEBASIS; no record was loaded for either.
        QTest::newRow("no department record") << "TR.ParPersAbt"
                                              << "1||99"
                                              << "";
        QTest::newRow("no base record") << "TR.PersBasis"
                                        << "1||2002"
                                        << "";
        QTest::newRow("empty key") << "TR.ParPersEdv"
                                   << "1||"
                                   << "";
        QTest::newRow("id without separator") << "TR.ParPersEdv"
                                              << "DEMO"
                                              << "";
        QTest::newRow("unknown class") << "TR.Nichts"
                                       << "1||DEMO"
                                       << "";
        QTest::newRow("unknown property") << "TR.ParPersEdv"
                                          << "1||DEMO"
                                          << "NAME";
        // TR.ParPersEdv does answer PNAME, so this row shows that names are looked up in the class
        // of the opened object.
        QTest::newRow("property of another class") << "TR.ParPersAbt"
                                                   << "1||10"
                                                   << "PNAME";
        QTest::newRow("unknown method") << "TR.ParPersEdv"
                                        << "1||DEMO"
                                        << "Loeschen()";
    }

    void refusals()
    {
        // Without an identified user, rows could be refused for that reason instead of their own.
        // The Xecute at the end needs the admin's group as well.
        QVERIFY(identify(factory, horavist::test::TestAdminFirma, horavist::test::TestAdminLogin,
                         horavist::test::TestAdminPassword));
        QFETCH(QString, className);
        QFETCH(QString, id);
        QFETCH(QString, member);
        // Opening and access share one lambda, so a refusal at either step gives the number. For
        // "Loeschen()", chopped(2) leaves the method name "Loeschen".
        const qint64 number = errorNumberOf([&] {
            auto o = factory.OpenId(className, id);
            if (member.endsWith(QStringLiteral("()")))
                o->call(member.chopped(2), {});
            else
                o->property(member);
        });
        QVERIFY(number != 0);
        // The connection stays fine.
        QVERIFY(factory.IsConnected());
        // A further request must get its own answer, which shows that the refusal left requests
        // and replies in step.
        QCOMPARE(factory.New(QStringLiteral("TR.Windows"))->Xecute(QStringLiteral("W 1")), QStringLiteral("1"));
    }

    void closedObjectIsGone()
    {
        auto edv = factory.OpenId(QStringLiteral("TR.ParPersEdv"), QStringLiteral("1||DEMO"));
        edv->SYS_Close();
        // The client still holds its pointer after SYS_Close, but a read through it must fail
        // instead of returning the record's old value.
        QVERIFY(errorNumberOf([&] { edv->property(QStringLiteral("PNR")); }) != 0);
    }
};

// Gives the test a QCoreApplication without any GUI, so it runs without a display.
QTEST_GUILESS_MAIN(TavrimdClasses)
#include "tst_tavrimd_classes.moc"
