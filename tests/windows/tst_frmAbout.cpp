/*
 * Drives the About window in two ways: through the menu handler of FMStart, from showing it to
 * unloading it and showing it again, and directly, with links made up by the test. Fake server,
 * scripted clock and recorded message boxes replace the real surroundings, so a click on a button
 * can be checked by what it leaves in the message list. A table of addresses checks which links
 * isOpenableLink accepts.
 */
#include "AboutLinks.h"
#include "FMStart.h"
#include "FakeMainWindowServer.h"
#include "Resources.h"
#include "ScriptedClock.h"
#include "ScriptedMessageBoxes.h"
#include "frmAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace horavist;
using namespace horavist::test;

namespace {
// FMStart asks for a Beep; this one keeps a test run silent.
class SilentBeep final : public Beep
{
public:
    void play() override {}
};
} // namespace

class tst_frmAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initWindowsResources();
        // The display name falls back to this name when none is set. FMStart hands it to the About
        // window and uses it as message title, so the "Horavist" texts expected below rest on it.
        QApplication::setApplicationName(QStringLiteral("Horavist"));
    }

    // F1 shows the window; "OK" unloads it; "&Systeminfo..." finds no tool here.
    void fromTheMenuToTheMessage()
    {
        // The helpers are declared before the window because deps holds plain pointers to them:
        // locals are destroyed in reverse order, so the window goes first.
        FakeMainWindowServer server;
        ScriptedClock clock;
        SilentBeep beep;
        ScriptedMessageBoxes messages;
        NoRegistry registry;
        FMStart::Dependencies deps;
        deps.server = &server;
        deps.clock = &clock;
        deps.beep = &beep;
        deps.messages = &messages;
        deps.registry = &registry;
        deps.trayAvailable = [] { return false; };
        FMStart window(std::move(deps));

        window.HilfeUeber_Click();
        // A QPointer turns null when the window is deleted, which is how the unloading is noticed
        // further down.
        QPointer<frmAbout> about = window.About();
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("Info zu Horavist"));
        QCOMPARE(about->lblTitle->text(), QStringLiteral("Horavist"));
        QCOMPARE(about->lblVersion->text(),
                 QStringLiteral("%1.%2.%3")
                     .arg(HORAVIST_VERSION_MAJOR)
                     .arg(HORAVIST_VERSION_MINOR)
                     .arg(HORAVIST_VERSION_PATCH));
        QCOMPARE(about->lblDescription->text(), QStringLiteral("Kontrolle der Tagszeiten bzw. der Kumulierten Zeiten"));
        QCOMPARE(about->size(), QSize(550, 253));
        QVERIFY(about->cmdOK->isDefault());

        about->cmdSysInfo->click();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.at(0).text, QStringLiteral("Systeminformationen sind momentan nicht verfügbar"));
        QCOMPARE(messages.shown.at(0).title, QStringLiteral("Horavist"));
        QVERIFY(about->isVisible());

        about->cmdOK->click();
        // The deletion may need a turn of the event loop, so the check is repeated while events
        // are processed.
        QTRY_VERIFY(!about);
        window.HilfeUeber_Click();
        QVERIFY(window.About() && window.About()->isVisible());
    }

    void onlyWebAndMailLinksOpen_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://www.tavrim.example/" << true;
        QTest::newRow("mailto") << "mailto:kundendienst@tavrim.example" << true;
        QTest::newRow("file") << "file:///usr/bin/xterm" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void onlyWebAndMailLinksOpen()
    {
        // Runs once for each row of the data function; the empty row gives a URL without a scheme,
        // which has to be refused.
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QCOMPARE(isOpenableLink(QUrl(url)), opens);
    }

    void linkCaptionsAreText()
    {
        // Markup characters in a caption must come out escaped, so that a setting cannot change
        // how the label is formatted.
        AboutLinks links{QStringLiteral("<b>Kontakt</b>"), QUrl(QStringLiteral("mailto:a@b.example")),
                         QStringLiteral("Web & mehr"), QUrl(QStringLiteral("https://b.example/"))};
        ScriptedMessageBoxes messages;
        NoRegistry registry;
        frmAbout about({&registry, &messages, systemFileExists, systemStartProgram, QStringLiteral("Horavist")}, links);
        QVERIFY(about.ctHyperLink1->text().contains(QStringLiteral("&lt;b&gt;Kontakt&lt;/b&gt;")));
        QVERIFY(about.ctHyperLink2->text().contains(QStringLiteral("Web &amp; mehr")));
    }
};

QTEST_MAIN(tst_frmAbout)
#include "tst_frmAbout.moc"
