/*
 * Checks how QtWindowSystem sets and clears the wait cursor, in which order it closes windows, and
 * that its wait keeps events running. Override cursors form a stack that belongs to the
 * application and not to the QtWindowSystem object, so both tests that set one end by checking
 * that none is left for the next test.
 */
#include "QtWindowSystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

using namespace horavist;

namespace {
// Writes its name to a shared log on closing, which makes the order of closing visible. The log is
// held by reference and must outlive the window.
class Window final : public QWidget
{
public:
    Window(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        m_log << m_name;
        event->accept();
    }

private:
    QString m_name;
    QStringList &m_log;
};
} // namespace

class tst_QtWindowSystem : public QObject
{
    Q_OBJECT

private slots:
    // While connecting: the wait cursor, and the handler (the tray's tooltip) told.
    void waitCursorWhileConnecting()
    {
        QtWindowSystem windows;
        QList<bool> told;
        windows.setConnectingHandler([&](bool on) { told << on; });
        windows.setConnecting(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        windows.setConnecting(false);
        QVERIFY(!QApplication::overrideCursor());

        // the arrow set meanwhile (the end of a server use): nothing left to restore
        windows.setConnecting(true);
        windows.setArrowPointer();
        windows.setConnecting(false);
        QVERIFY(!QApplication::overrideCursor());
        // The handler is told of both ends of both rounds, even of the last one, where no cursor
        // was left to restore.
        QCOMPARE(told, (QList<bool>{true, false, true, false}));
    }

    void unloadsTheLastLoadedFirst()
    {
        QStringList closed;
        Window a(QStringLiteral("FMStart"), closed), b(QStringLiteral("frmProgrammverlauf"), closed),
            c(QStringLiteral("frmAbout"), closed);
        // Shown but never passed to windowLoaded: it has no place in the closing order, yet
        // unloadAll must hide it too.
        QWidget unnoted;
        QtWindowSystem windows;
        for (QWidget *w :
             {static_cast<QWidget *>(&a), static_cast<QWidget *>(&b), static_cast<QWidget *>(&c), &unnoted})
            w->show();
        windows.windowLoaded(&a);
        windows.windowLoaded(&b);
        windows.windowLoaded(&c);
        windows.setMainWindow(&a);
        QVERIFY(windows.mainWindowVisible());
        windows.unloadAll();
        QCOMPARE(closed, (QStringList{"frmAbout", "frmProgrammverlauf", "FMStart"}));
        QVERIFY(!unnoted.isVisible());
        QVERIFY(!windows.mainWindowVisible());
    }

    void waitProcessesEventsAndEndsInTime()
    {
        QtWindowSystem windows;
        bool fired = false;
        QTimer::singleShot(20, [&fired] { fired = true; });
        QElapsedTimer clock;
        clock.start();
        windows.waitForEvents(200);
        QVERIFY(fired);
        // The event at 20 ms must not cut the wait of 200 ms short; the limit of 190 allows for
        // timer inaccuracy.
        QVERIFY(clock.elapsed() >= 190);
        QVERIFY(clock.elapsed() < 2000);
    }

    void arrowPointerUndoesEveryOverride()
    {
        QtWindowSystem windows;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // With two overrides on the stack, restoring once would still leave a wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        windows.setArrowPointer();
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(tst_QtWindowSystem)
#include "tst_QtWindowSystem.moc"
