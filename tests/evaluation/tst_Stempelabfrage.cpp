/*
 * Runs the stamp query for one day against a scripted server and a fake window, then compares the
 * lines sent and the table returned. One query builds ten lines, for stamps 1 to 10, and a reply
 * ends up in the entry with that number, whole and split into hour and minute. A company number,
 * personnel number or day that cannot go into a line stops it before sending; such lines are
 * recorded apart, together with their errors.
 */
#include "EvaluationFakes.h"
#include "Stempelabfrage.h"

#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {
// In the lines this day appears as 1261218: 2026 less 1900 is 126, followed by month 12 and day
// 18.
const QDate Tag(2026, 12, 18);
}

class TestStempelabfrage : public QObject
{
    Q_OBJECT

private slots:
    void exactLines();
    void replies_data();
    void replies();
    void refusedValues_data();
    void refusedValues();
    void sentinelDayIsNotSent();
};

void TestStempelabfrage::exactLines()
{
    ScriptedServer server;
    FakeWindow window;
    Stempelabfrage(server, window, Tag);
    QCOMPARE(server.sent.size(), 10);
    // Spelled out in full instead of calling Stempelzeile, so that a change in the builder shows
    // here. The stamp number is the last subscript, padded to three digits: 001 first, 010 last.
    QCOMPARE(server.sent.first(), QString::fromUtf8(R"(S P0=$P($G(^PERS(1,4711,3,1261218,"001")),"´",1)  W P0)"));
    QCOMPARE(server.sent.last(), QString::fromUtf8(R"(S P0=$P($G(^PERS(1,4711,3,1261218,"010")),"´",1)  W P0)"));
    // the accent is one character, U+00B4
    QCOMPARE(server.sent.first().count(QChar(0x00B4)), 1);
    QVERIFY(server.refusedLines.isEmpty());
}

void TestStempelabfrage::replies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("hour");
    QTest::addColumn<QString>("minute");
    // Hour and minute read 00 both for an absent stamp and for one at midnight; only the empty
    // Antwort tells them apart.
    QTest::newRow("missing stamp") << ""
                                   << "00"
                                   << "00";
    QTest::newRow("one-digit hour") << "7:05"
                                    << "7"
                                    << "05";
    QTest::newRow("seconds ignored") << "07:58:30"
                                     << "07"
                                     << "58";
    // The form of a reply is not checked: without a colon the first piece is the whole text and
    // the second is empty.
    QTest::newRow("not a clock text passes") << "abc"
                                             << "abc"
                                             << "";
}

void TestStempelabfrage::replies()
{
    QFETCH(QString, reply);
    QFETCH(QString, hour);
    QFETCH(QString, minute);
    ScriptedServer server;
    FakeWindow window;
    // Only stamp 3 gets a reply, so the loop below also shows that it does not spill into its
    // neighbours or the last entry.
    server.setDay(window.personal, Tag, {{3, reply}});
    const Stempel stempel = Stempelabfrage(server, window, Tag);
    QCOMPARE(stempel[3].Antwort, reply);
    QCOMPARE(stempel[3].Stunde, hour);
    QCOMPARE(stempel[3].Minute, minute);
    for (int k : {1, 2, 4, 10}) {
        QCOMPARE(stempel[k].Antwort, QString());
        QCOMPARE(stempel[k].Stunde, QStringLiteral("00"));
        QCOMPARE(stempel[k].Minute, QStringLiteral("00"));
    }
}

// A value that is not plain digits never reaches the server: every line of
// the day is refused with the line as built and a message naming the value.
void TestStempelabfrage::refusedValues_data()
{
    QTest::addColumn<QString>("firma");
    QTest::addColumn<QString>("personal");
    QTest::addColumn<QString>("description");
    // the value in quotes, so that a trailing blank shows in the report
    QTest::newRow("trailing blank") << "1"
                                    << "4711 "
                                    << "Personalnummer ist keine Zahl: „4711 “";
    QTest::newRow("letter") << "1"
                            << "47a1"
                            << "Personalnummer ist keine Zahl: „47a1“";
    QTest::newRow("empty") << "1"
                           << ""
                           << "Personalnummer ist keine Zahl: „“";
    QTest::newRow("decimal comma") << "1"
                                   << "1,5"
                                   << "Personalnummer ist keine Zahl: „1,5“";
    // Quotes and brackets belong to the line's own syntax; the message must still repeat them
    // exactly as typed.
    QTest::newRow("double quote") << "1"
                                  << "47\"))  K ^PERS  W \""
                                  << "Personalnummer ist keine Zahl: „47\"))  K ^PERS  W \"“";
    QTest::newRow("sign") << "1"
                          << "-4711"
                          << "Personalnummer ist keine Zahl: „-4711“";
    // %1 is also a placeholder of QString::arg, so a message filled in several steps could swallow
    // it.
    QTest::newRow("percent sign kept as typed") << "1"
                                                << "%1"
                                                << "Personalnummer ist keine Zahl: „%1“";
    QTest::newRow("company with letter") << "1a"
                                         << "4711"
                                         << "Firmennummer ist keine Zahl: „1a“";
    QTest::newRow("empty company") << ""
                                   << "4711"
                                   << "Firmennummer ist keine Zahl: „“";
}

void TestStempelabfrage::refusedValues()
{
    QFETCH(QString, firma);
    QFETCH(QString, personal);
    QFETCH(QString, description);
    ScriptedServer server;
    server.firma = firma;
    // There is a stamp to fetch, so the empty entries below come from the refusal and not from a
    // day without data.
    server.everyDay = {{1, QStringLiteral("07:58")}};
    FakeWindow window;
    window.personal = personal;

    const Stempel stempel = Stempelabfrage(server, window, Tag);

    QVERIFY(server.sent.isEmpty());
    QCOMPARE(server.refusedLines.size(), 10);
    QCOMPARE(server.refusedLines.first(), Stempelzeile(firma, personal, QStringLiteral("1261218"), 1));
    for (const Error &e : std::as_const(server.refusedErrors)) {
        QCOMPARE(e.number(), qint64(5));
        QCOMPARE(e.description(), description);
    }
    for (int k = 1; k <= 10; ++k) {
        QCOMPARE(stempel[k].Antwort, QString());
        QCOMPARE(stempel[k].Stunde, QStringLiteral("00"));
    }
}

// 31.12.1899 has no internal form; a line with an empty subscript is not sent.
void TestStempelabfrage::sentinelDayIsNotSent()
{
    ScriptedServer server;
    FakeWindow window;
    Stempelabfrage(server, window, QDate(1899, 12, 31));
    QVERIFY(server.sent.isEmpty());
    QCOMPARE(server.refusedLines.size(), 10);
    // Both numbers are plain digits here; the refusal comes from the day alone, hence the
    // different message.
    QCOMPARE(server.refusedErrors.first().description(), QStringLiteral("Datum hat keine interne Form (kein Datum)"));
}

QTEST_APPLESS_MAIN(TestStempelabfrage)
#include "tst_Stempelabfrage.moc"
