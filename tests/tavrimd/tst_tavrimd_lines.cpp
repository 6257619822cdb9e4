// The program's own lines as the server recognises them, and the permission
// rule it applies to the stamp line.

#include "auth/PermissionRule.h"
#include "auth/ProgramLines.h"
#include "Stempelabfrage.h"
#include "Kontextbefehl.h"
#include "Berechtigung.h"

#include <QtTest>

using tavrimd::ProgramLine;

// Lets QTest store the kind in a data column and QFETCH read it back; it has to stand at global
// scope, outside the namespace below.
Q_DECLARE_METATYPE(ProgramLine::Kind)

namespace {

// What the client sends: its own functions make the lines, as UTF-8.
QByteArray stampLine(const QString &firma, const QString &pnr, const QString &date, int nr)
{
    return horavist::Stempelzeile(firma, pnr, date, nr).toUtf8();
}

QByteArray contextLine(const QString &firma, const QString &fil, const QString &user)
{
    return horavist::Kontextbefehl(firma, fil, user).toUtf8();
}

} // namespace

// Checks the recogniser from both sides: lines built by the client's own functions must be
// accepted with their fields intact, and small alterations of them must fall to Other. The
// permission rows then run through the server's rule and the client's rule together, so a change
// to just one of them fails here.
class TavrimdLines : public QObject
{
    Q_OBJECT

private slots:
    void recognised_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<ProgramLine::Kind>("kind");
        QTest::addColumn<QString>("fields"); // firma|personalNr|date|stampNr|filiale|personal

        // The stamp number comes back as three digits, 1 as "001", while the other fields keep the
        // text they were given, as "0042" in the next row shows.
        QTest::newRow("stamp line") << stampLine("1", "1001", "67192", 1) << ProgramLine::StampQuery
                                    << "1|1001|67192|001||";
        QTest::newRow("stamp line, tenth stamp")
            << stampLine("12", "0042", "67192", 10) << ProgramLine::StampQuery << "12|0042|67192|010||";
        QTest::newRow("stamp line, day before 1841")
            << stampLine("1", "7", "-3", 2) << ProgramLine::StampQuery << "1|7|-3|002||";
        QTest::newRow("context") << contextLine("1", "0", "DEMO") << ProgramLine::Context << "1||||0|DEMO";
        // The name must come back exactly, quote and line break included; the text after the break
        // is part of the name, not a second command.
        QTest::newRow("context, quote and line break in the name")
            << contextLine("1", "3", "DE\"MO\nS ^X=1") << ProgramLine::Context << "1||||3|DE\"MO\nS ^X=1";
        // An empty name is still a Context line; only the kind and the filled company and branch
        // fields set it apart from a line without fields.
        QTest::newRow("context, empty name") << contextLine("1", "0", "") << ProgramLine::Context << "1||||0|";
        QTest::newRow("context start") << QByteArray("D ^%XTT") << ProgramLine::ContextStart << "|||||";

        // A line that is not recognised must also leave all six fields empty, hence the five bare
        // separators.
        const auto other = [](const char *name, const QByteArray &line) {
            QTest::newRow(name) << line << ProgramLine::Other << "|||||";
        };
        // Each altered row works on a copy, because QByteArray::replace() changes the array it is
        // called on.
        const QByteArray stamp = stampLine("1", "1001", "67192", 1);
        other("stamp line with a command after it", stamp + " S ^X=1");
        other("stamp line, one blank before W", QByteArray(stamp).replace("  W", " W"));
        // C2 B4 is the accent in UTF-8, B4 alone its Latin-1 byte. The client sends UTF-8, so the
        // single byte must not match.
        other("stamp line, accent in Latin-1", QByteArray(stamp).replace("\xC2\xB4", "\xB4"));
        other("stamp line, expression as number", QByteArray(stamp).replace("1001", "1001+1"));
        other("stamp line, variable as number", QByteArray(stamp).replace("1001", "P"));
        // 011 and 000 lie just outside the accepted stamp numbers; 001 and 010 are accepted in the
        // rows above.
        other("stamp line, stamp 011", QByteArray(stamp).replace("\"001\"", "\"011\""));
        other("stamp line, stamp 000", QByteArray(stamp).replace("\"001\"", "\"000\""));
        other("stamp line, other node", QByteArray(stamp).replace(",3,", ",4,"));
        other("stamp line, other global", QByteArray(stamp).replace("^PERS", "^ParPersEdv"));
        other("stamp line, sixteen digits", QByteArray(stamp).replace("1001", "1234567890123456"));
        other("stamp line, empty date", QByteArray(stamp).replace("67192", ""));
        other("context with a command after the literal", contextLine("1", "0", "DEMO") + " K ^PERS");
        other("context, unclosed literal", "S FIRMA=1,FIL=0,PERSONAL=\"DEMO");
        other("context, lone quote inside", "S FIRMA=1,FIL=0,PERSONAL=\"DE\"MO\"");
        // This line begins and ends like a context line, but the quote after DE closes the literal
        // and a KILL follows. Comparing only the beginning and the end would let it through.
        other("context, quote ends it early", "S FIRMA=1,FIL=0,PERSONAL=\"DE\" K ^PERS S X=\"\"");
        // A company must be literal digits; M would evaluate an expression in its place when the
        // line runs.
        other("context, expression as company", "S FIRMA=$ZSIGPROC(1,15),FIL=0,PERSONAL=\"X\"");
        other("context start with more", "D ^%XTT,^%XTT");
        other("context start lower case", "d ^%XTT");
        other("empty line", "");
        other("a global set", "S ^X=1");
        other("kill", "K ^PERS");
    }

    void recognised()
    {
        QFETCH(QByteArray, line);
        QFETCH(ProgramLine::Kind, kind);
        QFETCH(QString, fields);
        const ProgramLine p = tavrimd::recogniseLine(line.toStdString());
        QCOMPARE(p.kind, kind);
        const QString got = QStringList{QString::fromStdString(p.firma),   QString::fromStdString(p.personalNr),
                                        QString::fromStdString(p.date),    QString::fromStdString(p.stampNr),
                                        QString::fromStdString(p.filiale), QString::fromUtf8(p.personal.c_str())}
                                .join(u'|');
        QCOMPARE(got, fields);
    }

    void canonicalDigits()
    {
        // Leading zeros go, but one digit remains for "000". Empty input or a character that is
        // not a digit gives an empty string, which cannot be confused with zero.
        QCOMPARE(tavrimd::canonicalDigits("0042"), std::string("42"));
        QCOMPARE(tavrimd::canonicalDigits("000"), std::string("0"));
        QCOMPARE(tavrimd::canonicalDigits("17"), std::string("17"));
        QCOMPARE(tavrimd::canonicalDigits("1A"), std::string());
        QCOMPARE(tavrimd::canonicalDigits(""), std::string());
    }

    // The same cases as the main window's rule.
    void permissionRule_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("others");
        QTest::newRow("8") << "8" << true;
        QTest::newRow("9") << "9" << true;
        QTest::newRow("7") << "7" << false;
        // The limit is 8 and nothing is rounded up to it.
        QTest::newRow("7.99") << "7.99" << false;
        QTest::newRow("8.0") << "8.0" << true;
        QTest::newRow("blanks around") << " 8 " << true;
        // Numerically 10 and above the limit, yet refused: the notation counts, not just the
        // value. Hexadecimal, "inf" and "nan" below are refused likewise.
        QTest::newRow("exponent") << "1e1" << false;
        // Thirty digits do not fit a 64-bit integer, and the answer must still be yes.
        QTest::newRow("many digits") << "123456789012345678901234567890" << true;
        QTest::newRow("leading zeros") << "0008" << true;
        QTest::newRow("plus sign") << "+9" << true;
        QTest::newRow("point without digits") << "8." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("text") << "acht" << false;
        QTest::newRow("digits then text") << "8a" << false;
        QTest::newRow("hexadecimal") << "0x10" << false;
        QTest::newRow("infinite") << "inf" << false;
        QTest::newRow("not a number") << "nan" << false;

        QTest::newRow("negative") << "-9" << false;
        QTest::newRow("decimal comma") << "8,5" << false;
    }

    void permissionRule()
    {
        QFETCH(QString, group);
        QFETCH(bool, others);
        QCOMPARE(tavrimd::mayChooseOtherPersonalNr(group.toStdString()), others);
        // The client's rule gets the same text, so both sides must agree on every row.
        QCOMPARE(horavist::DarfAnderePersonalNrWählen(group), others);
    }
};

QTEST_GUILESS_MAIN(TavrimdLines)
#include "tst_tavrimd_lines.moc"
