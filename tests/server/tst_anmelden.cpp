/*
 * Runs a test class without test functions, so it passes once started.
 */
#include <QTest>
class TestAnmelden : public QObject { Q_OBJECT };
QTEST_APPLESS_MAIN(TestAnmelden)
#include "tst_anmelden.moc"
