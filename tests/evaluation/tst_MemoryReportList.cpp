/*
 * Checks that a MemoryReportList puts rows inserted at index 0 on top and tolerates reads and
 * removals at indexes it does not have.
 */
#include "MemoryReportList.h"

#include <QTest>

using horavist::MemoryReportList;

class TestMemoryReportList : public QObject
{
    Q_OBJECT

private slots:
    void newestRowOnTop()
    {
        MemoryReportList list;
        for (const char *row : {"a;1", "b;2", "c;3"})
            list.insertRow(QString::fromLatin1(row), 0);
        QCOMPARE(list.rows(), QStringList({"c;3", "b;2", "a;1"}));
        QCOMPARE(list.rowText(0), QStringLiteral("c;3"));
    }

    void missingRowsAreHarmless()
    {
        MemoryReportList list;
        list.insertRow(QStringLiteral("x"), 0);
        list.clear();
        QCOMPARE(list.rowText(0), QString());
        QCOMPARE(list.rowText(-1), QString());
        // Removing a row from an empty list must do nothing: the count stays 0, and a later insert
        // works as before.
        list.removeRow(100);
        QCOMPARE(list.rowCount(), 0);
        list.insertRow(QStringLiteral("x"), 0);
        list.removeRow(0);
        QCOMPARE(list.rowCount(), 0);
    }
};

QTEST_APPLESS_MAIN(TestMemoryReportList)
#include "tst_MemoryReportList.moc"
