// ZWR node lines decoded into global, subscripts and value, as load uses
// them to tell password hashes from the database's nodes.

#include "gtm/Zwr.h"

#include <QtTest>

class TavrimdZwr : public QObject
{
    Q_OBJECT

private slots:
    void parsed_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        // The expected node flattened into one string: a bar follows the global and each
        // subscript, so a node without subscripts, ^X="", reads X|= with nothing between.
        QTest::addColumn<QByteArray>("parts"); // global|sub1|sub2...|=value
        QTest::newRow("numbers and a string") << QByteArray("^PERS(1,4711,3,1261218,\"001\")=\"07:58\"") << true
                                              << QByteArray("PERS|1|4711|3|1261218|001|=07:58");
        QTest::newRow("doubled quote") << QByteArray("^A(\"DE\"\"MO\")=\"a\"\"b\"") << true
                                       << QByteArray("A|DE\"MO|=a\"b");
        // $C codes stand for bytes, not characters: 195,156 must come back as C3 9C, the UTF-8
        // form of one letter, and pieces joined by _ form a single subscript.
        QTest::newRow("$C pieces") << QByteArray("^A(\"a\"_$C(9)_\"b\")=$C(195,156)") << true
                                   << QByteArray("A|a\tb|=\xC3\x9C");
        QTest::newRow("negative decimal") << QByteArray("^Zahl(-1.5)=3") << true << QByteArray("Zahl|-1.5|=3");
        QTest::newRow("no subscripts") << QByteArray("^X=\"\"") << true << QByteArray("X|=");
        QTest::newRow("hash node") << QByteArray("^ParPersEdv(1,\"DEMO\",\"PasswortHash\")=\"$argon2id$v=19\"") << true
                                   << QByteArray("ParPersEdv|1|DEMO|PasswortHash|=$argon2id$v=19");
        // A value has to be a literal; a function call is refused rather than evaluated or kept as
        // text.
        QTest::newRow("code as value") << QByteArray("^A(1)=$$EVIL^X()") << false << QByteArray();
        QTest::newRow("unclosed") << QByteArray("^A(1)=\"abc") << false << QByteArray();
    }

    void parsed()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(QByteArray, parts);
        tavrimd::ZwrNodeParts node;
        QCOMPARE(tavrimd::parseZwrNode(line.toStdString(), node), ok);
        // The yes/no check must agree with the full parse on every row, refused lines included.
        QCOMPARE(tavrimd::isZwrNodeLine(line.toStdString()), ok);
        if (!ok)
            return;
        QByteArray got = QByteArray::fromStdString(node.global) + '|';
        for (const std::string &s : node.subscripts)
            got += QByteArray::fromStdString(s) + '|';
        got += '=' + QByteArray::fromStdString(node.value);
        QCOMPARE(got, parts);
    }

    // What zwrNode writes, parseZwrNode reads back byte for byte.
    void roundTrip()
    {
        // The literal is split because the e after \x9F is a hex digit and would otherwise be read
        // as part of the escape.
        static const char text[] = "Gr\xC3\xBC\xC3\x9F"
                                   "e \"x\"\t";
        // The length leaves out the array's own terminator; the NUL added afterwards is data, so a
        // reader that stops at NUL would lose the last byte.
        const std::string bytes = std::string(text, sizeof text - 1) + '\0';
        tavrimd::ZwrNodeParts node;
        QVERIFY(tavrimd::parseZwrNode(tavrimd::zwrNode("ParPersEdv", {"1", bytes, "PasswortHash"}, bytes), node));
        QCOMPARE(node.subscripts.at(1), bytes);
        QCOMPARE(node.value, bytes);
    }
};

QTEST_GUILESS_MAIN(TavrimdZwr)
#include "tst_tavrimd_zwr.moc"
