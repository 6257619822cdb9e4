#include "ReportListView.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

#include <QtTest>

using namespace horavist;

// The top row each time the list's viewport is painted.
class PaintWatch : public QObject
{
public:
    // In a scroll area the viewport gets the paint events of the contents, so the filter has to
    // sit there and not on the list.
    explicit PaintWatch(ReportListView &list) : m_list(list) { list.viewport()->installEventFilter(this); }
    QStringList topRows;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            topRows << m_list.rowText(0);
        // False passes the event on; true would swallow the paint being watched.
        return false;
    }

private:
    ReportListView &m_list;
};

class tst_ReportListView : public QObject
{
    Q_OBJECT
    ReportListView::Columns columns{{QStringLiteral("A"), 40}, {QStringLiteral("B"), 50}, {QStringLiteral("C"), 60}};

private slots:
    void newestRowOnTop()
    {
        ReportListView list(columns);
        for (const char *row : {"1;a;x", "2;b;y", "3;c;z"})
            list.insertRow(QString::fromLatin1(row), 0);
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(list.rowText(0), QStringLiteral("3;c;z"));
        QCOMPARE(list.rowText(2), QStringLiteral("1;a;x"));
        QCOMPARE(list.topLevelItem(0)->text(1), QStringLiteral("c"));
    }

    void missingRowsReadEmptyAndRemoveNothing()
    {
        ReportListView list(columns);
        QCOMPARE(list.rowText(0), QString());
        // Removing an index that doesn't exist is a no-op, here on an empty list and below at
        // index 1 of a list with one row.
        list.removeRow(100);
        list.insertRow(QStringLiteral("1;2;3"), 0);
        list.removeRow(1);
        QCOMPARE(list.rowCount(), 1);
        list.clear();
        QCOMPARE(list.rowText(0), QString());
        QCOMPARE(list.rowCount(), 0);
    }

    // A row is given back exactly as it came and shown piece by piece: short
    // rows, extra pieces, empty pieces.
    void rowTextIsKeptExactly_data()
    {
        QTest::addColumn<QString>("row");
        QTest::newRow("short") << QStringLiteral("1");
        QTest::newRow("extra pieces") << QStringLiteral("1;2;3;4;5");
        QTest::newRow("empty pieces") << QStringLiteral(";;");
    }
    void rowTextIsKeptExactly()
    {
        QFETCH(QString, row);
        ReportListView list(columns);
        list.insertRow(row, 0);
        QCOMPARE(list.rowText(0), row);
        // each column shows its piece; a row with fewer pieces leaves the rest empty
        const QStringList pieces = row.split(u';');
        for (int column = 0; column < list.columnCount(); ++column)
            QCOMPARE(list.topLevelItem(0)->text(column), pieces.value(column));
    }

    void fixedColumnsAndFonts()
    {
        ReportListView list(columns);
        QCOMPARE(list.columnCount(), 3);
        QCOMPARE(list.headerItem()->text(2), QStringLiteral("C"));
        QCOMPARE(list.columnWidth(1), 50);
        list.setFontSize(8.25);
        list.setSecondFontSize(8.25);
        QCOMPARE(list.font().pointSizeF(), 8.25);
        QCOMPARE(list.header()->font().pointSizeF(), 8.25);
    }

    // The list keeps the pictures of plain cells and copies them when the
    // same cell comes up again: what it shows must be exactly what the
    // style paints, with the same rows, a selected and a current row, short
    // and cut-off texts, and after the font or the colours changed.
    void keptCellPicturesLookExactlyAsTheStylePaintsThem()
    {
        const ReportListView::Columns result{{QStringLiteral("Datum"), 75}, {QStringLiteral("S1"), 50},
                                             {QStringLiteral("E1"), 50},    {QStringLiteral("S2"), 50},
                                             {QStringLiteral("E2"), 50},    {QStringLiteral("Summe"), 75},
                                             {QStringLiteral("Diff"), 50},  {QStringLiteral("Zähler"), 50}};
        ReportListView kept(result), plain(result);
        plain.setItemDelegate(new QStyledItemDelegate(&plain));
        for (ReportListView *list : {&kept, &plain}) {
            list->resize(480, 240);
            list->show();
            QVERIFY(QTest::qWaitForWindowExposed(list));
            for (int day = 1; day <= 30; ++day)
                list->insertRow(
                    day % 7 < 2
                        ? QStringLiteral("%1.12.2026;;;;;;00:00;%2").arg(day).arg(day / 2)
                        : QStringLiteral("%1.12.2026;07:58;12:00;12:30;16:45;08:00;-0:13;%2;x").arg(day).arg(day / 2),
                    0);
            list->insertRow(QStringLiteral("a text far too long for its column;07:58"), 3);
        }
        const auto same = [&](const char *what) {
            kept.grab(); // the first picture keeps the cells, the second copies them
            QCOMPARE_EQ(kept.grab().toImage(), plain.grab().toImage());
            QVERIFY2(!QTest::currentTestFailed(), what);
        };
        same("rows");
        for (ReportListView *list : {&kept, &plain}) {
            list->setCurrentItem(list->topLevelItem(2));
            list->topLevelItem(5)->setSelected(true);
        }
        same("selected and current row");
        for (ReportListView *list : {&kept, &plain})
            list->setFontSize(11);
        same("larger font");
        for (ReportListView *list : {&kept, &plain}) {
            QPalette red = list->palette();
            red.setColor(QPalette::Text, Qt::darkRed);
            list->setPalette(red);
        }
        same("other text colour");
    }

    // A run repaints after every row: the first shows at once, the rest at
    // most every 40 ms, and once the run gives the event loop back the list
    // is painted as it ended.
    void runRepaintsAreThrottledAndTheEndIsPainted()
    {
        ReportListView list(columns);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Lets the paints caused by showing the list pass, and puts them more than one interval
        // back, so that the next repaint is due at once.
        QTest::qWait(2 * ReportListView::MinRepaintIntervalMs);
        PaintWatch watch(list);
        list.clear();
        list.repaint(true);
        // The paint has happened by the time repaint(true) returns, and it saw the cleared list.
        QCOMPARE(watch.topRows, QStringList{QString()});
        QElapsedTimer run;
        run.start();
        for (int i = 0; i < 200; ++i) {
            list.insertRow(QStringLiteral("%1;x;y").arg(i), 0);
            list.repaint(true);
        }
        const qint64 ms = run.elapsed();
        // The limit grows with the measured time: with an interval of 40 ms, a run of 100 ms may
        // have 2 + 100 / 40 = 4 paints for its 200 rows, the one after clear() included.
        QVERIFY2(watch.topRows.size() <= 2 + ms / ReportListView::MinRepaintIntervalMs,
                 qPrintable(QStringLiteral("%1 paints in %2 ms").arg(watch.topRows.size()).arg(ms)));
        // The last rows may fall inside an interval and be unpainted when the loop ends. This
        // macro runs the event loop until the outstanding paint has shown row 199.
        QTRY_COMPARE(watch.topRows.last(), QStringLiteral("199;x;y"));
        QCOMPARE(list.rowText(199), QStringLiteral("0;x;y"));
    }
};

QTEST_MAIN(tst_ReportListView)
#include "tst_ReportListView.moc"
