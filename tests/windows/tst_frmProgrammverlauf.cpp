/*
 * Checks the program log window by itself, without the main window. StatusText adds an entry, and
 * Verlauf gives the list in which the newest entry is row 0. The tests cover the limit on entries,
 * hiding instead of closing, ownership by another window and the way a semicolon splits a text.
 */
#include "frmProgrammverlauf.h"

#include "Resources.h"

#include <QWindow>
#include <QtTest>

using namespace horavist;

class tst_frmProgrammverlauf : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initWindowsResources(); }

    void keepsTheNewestHundredEntries()
    {
        frmProgrammverlauf log;
        // One entry more than the limit: entry 101 is at row 0, entry 2 at row 99, and entry 1 has
        // been dropped.
        for (int i = 1; i <= 101; ++i)
            log.StatusText(QStringLiteral("Teil"), QStringLiteral("Eintrag %1").arg(i), QString::number(i));
        QCOMPARE(log.Verlauf().rowCount(), 100);
        QCOMPARE(log.Verlauf().rowText(0), QStringLiteral("Teil;Eintrag 101;101"));
        QCOMPARE(log.Verlauf().rowText(99), QStringLiteral("Teil;Eintrag 2;2"));
    }

    void closeBoxHidesAndKeepsTheEntries()
    {
        frmProgrammverlauf log;
        QCOMPARE(log.windowTitle(), QStringLiteral("Programmverlauf"));
        log.StatusText(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
        log.show();
        // close() returns false because the window refuses the event and only hides.
        QVERIFY(!log.close());
        QVERIFY(log.isHidden());
        log.show();
        QCOMPARE(log.Verlauf().rowText(0), QStringLiteral("a;b;c"));

        // With this flag set, as FMStart does when the program ends, the same close is accepted.
        log.setEntladen(true);
        QVERIFY(log.close());
    }

    // Owned by the main window: it stays in front of it and gets no task-bar entry of its own.
    void ownedByItsOwner()
    {
        QWidget owner;
        // The owner has to be shown first, since windowHandle() is null until a native window
        // exists.
        owner.show();
        auto *log = new frmProgrammverlauf(&owner);
        log->show();
        QVERIFY(log->isWindow());
        QVERIFY(log->windowHandle());
        QCOMPARE(log->windowHandle()->transientParent(), owner.windowHandle());
        QVERIFY(log->windowType() == Qt::Dialog);
    }

    void semicolonInATextShiftsTheColumns()
    {
        frmProgrammverlauf log;
        log.StatusText(QStringLiteral("Teil"), QStringLiteral("x;y"), QStringLiteral("p"));
        QCOMPARE(log.Verlauf().topLevelItem(0)->text(1), QStringLiteral("x"));
        QCOMPARE(log.Verlauf().topLevelItem(0)->text(2), QStringLiteral("y"));
    }
};

QTEST_MAIN(tst_frmProgrammverlauf)
#include "tst_frmProgrammverlauf.moc"
