// Which servers the client factory trusts: the first-use question (Ja pins,
// Nein refuses), a pinned server showing another certificate, a CA file of
// Horavist's settings, against real tavrimd servers whose certificates the
// test process does not trust by itself.
#include "ScriptedMessageBoxes.h"
#include "ServerTrust.h"
#include "TavrimdServer.h"
#include "TcpClientFactory.h"
#include "TestAuthority.h"
#include "TrustQuestion.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace horavist;
using namespace horavist::test;

namespace {

const TcpClientFactory::Timeouts Quick{3000, 5000};

QSettings programSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Horavist"),
                     QStringLiteral("Horavist"));
}

QString text(const QString &host, quint16 port)
{
    return QStringLiteral("cn_iptcp:%1[%2]:TAVRIM").arg(host).arg(port);
}

} // namespace

class TestServerTrust : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    TavrimdServer selfSigned; // its own self-signed certificate
    TavrimdServer signedByCa; // a certificate of the test authority for 127.0.0.1 only
    TestAuthority ca;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + QStringLiteral("/config"));
        QVERIFY(ca.make(dir.path(), QStringLiteral("IP:127.0.0.1")));
        selfSigned.setTrustedByTests(false);
        signedByCa.setTrustedByTests(false);
        signedByCa.setCertificate(ca.certificate, ca.key);
        QVERIFY(selfSigned.start());
        QVERIFY(signedByCa.start());
    }

    void init() { QFile::remove(programSettings().fileName()); }

    void fingerprintComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("pairs and plain, case") << "AB:0C:1d"
                                               << "ab0c1D" << true;
        QTest::newRow("blanks") << "AB 0C\t1D"
                                << "AB:0C:1D" << true;
        QTest::newRow("other digits") << "AB:0C:1D"
                                      << "AB:0C:1E" << false;
        QTest::newRow("both empty") << ""
                                    << "" << false;
        QTest::newRow("not hex") << "AB:0G"
                                 << "AB:0G" << false;
        QTest::newRow("non-ASCII digit") << QStringLiteral("AB:0\u0663") << "AB:03" << false;
    }
    void fingerprintComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(trust::sameFingerprint(a, b), same);
    }

    void firstUse_data()
    {
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addColumn<bool>("connects");
        QTest::newRow("Ja pins") << MessageAnswer::Yes << true;
        QTest::newRow("Nein refuses") << MessageAnswer::No << false;
    }

    // A server seen for the first time is shown with its fingerprint; the
    // answer counts for the following attempts too, which ask no more.
    void firstUse()
    {
        QFETCH(MessageAnswer, answer);
        QFETCH(bool, connects);
        ScriptedMessageBoxes boxes;
        boxes.answers = {answer};
        const auto creator = TcpClientFactory::creator(Quick, std::make_shared<TrustQuestion>(boxes));
        const QString fingerprint = selfSigned.fingerprint();
        QCOMPARE(fingerprint.size(), 95);

        auto factory = creator();
        QCOMPARE(factory->Connect(text("127.0.0.1", selfSigned.port())), connects);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, QStringLiteral("Anmeldung an Caché"));
        QCOMPARE(boxes.shown[0].buttons, MessageButtons::YesNoDefaultNo);
        QVERIFY2(boxes.shown[0].text.contains(fingerprint), qPrintable(boxes.shown[0].text));
        QCOMPARE(trust::pinned("127.0.0.1", selfSigned.port()).value_or(QString()), connects ? fingerprint : QString());

        auto again = creator();
        QCOMPARE(again->Connect(text("127.0.0.1", selfSigned.port())), connects);
        QCOMPARE(boxes.shown.size(), 1);
        if (connects) {
            auto windows = again->New(QStringLiteral("TR.Windows"));
            // The program's own context start: a line an unidentified connection may run.
            QCOMPARE(windows->Xecute(QStringLiteral("D ^%XTT")), QString());
        }
    }

    // A pin stays what it was: another certificate is refused with a clear
    // message, once per run, and the pin is not replaced.
    void changedCertificateIsRefusedAndNotRepinned()
    {
        const QString other = signedByCa.fingerprint();
        QVERIFY(trust::pin("127.0.0.1", selfSigned.port(), other));
        ScriptedMessageBoxes boxes;
        boxes.answers = {MessageAnswer::Yes, MessageAnswer::Yes};
        const auto creator = TcpClientFactory::creator(Quick, std::make_shared<TrustQuestion>(boxes));
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY(!creator()->Connect(text("127.0.0.1", selfSigned.port())));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].icon, MessageIcon::Critical);
        QCOMPARE(boxes.shown[0].buttons, MessageButtons::Ok);
        QVERIFY(boxes.shown[0].text.contains(QStringLiteral("hat sich geändert")));
        QVERIFY(boxes.shown[0].text.contains(other));
        QVERIFY(boxes.shown[0].text.contains(selfSigned.fingerprint()));
        QCOMPARE(trust::pinned("127.0.0.1", selfSigned.port()).value_or(QString()), other);

        // Comparisons ignore case, ':' and blanks; without decisions the reason is still told.
        QVERIFY(trust::pin("127.0.0.1", selfSigned.port(), selfSigned.fingerprint().toLower().remove(u':')));
        TcpClientFactory plain(Quick);
        QVERIFY2(plain.Connect(text("127.0.0.1", selfSigned.port())), qPrintable(plain.lastFailure()));
        QVERIFY(trust::pin("127.0.0.1", selfSigned.port(), other));
        QVERIFY(!plain.Connect(text("127.0.0.1", selfSigned.port())));
        QVERIFY2(plain.lastFailure().contains(QStringLiteral("geändert")), qPrintable(plain.lastFailure()));
    }

    void authority_data()
    {
        QTest::addColumn<bool>("caFileSet");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("CA file, address in the certificate") << true << "127.0.0.1" << true;
        QTest::newRow("no CA file") << false << "127.0.0.1" << false;
        QTest::newRow("CA file, name not in the certificate") << true << "localhost" << false;
    }

    // A certificate of the CA named in the settings is trusted without a
    // question, for the names it was issued for; otherwise the factory
    // without trust decisions refuses and says whose fingerprint it saw.
    void authority()
    {
        QFETCH(bool, caFileSet);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        if (caFileSet)
            programSettings().setValue("TLS/CADatei", ca.caFile);
        TcpClientFactory factory(Quick);
        QCOMPARE(factory.Connect(text(host, signedByCa.port())), trusted);
        if (!trusted)
            QVERIFY2(factory.lastFailure().contains(signedByCa.fingerprint()), qPrintable(factory.lastFailure()));
        QVERIFY(!trust::pinned(host, signedByCa.port()));
    }
};

QTEST_GUILESS_MAIN(TestServerTrust)
#include "tst_server_trust.moc"
