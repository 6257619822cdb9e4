/*
 * Starts a test class that has no test functions of its own.
 */
#include <QTest>
class TestVerbindung : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(TestVerbindung)
#include "tst_verbindung.moc"
