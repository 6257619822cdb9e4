// The main window's file menu: export, PDF and chart hold the rows of the
// list; an empty list is said to be empty.
#include "FMStart.h"

#include "MainWindowFixture.h"
#include "Resources.h"

#include <QHeaderView>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <QMenu>
#include <QtTest>

using namespace horavist;
using namespace horavist::test;

// Each test reads the result back from outside the window, from the written file or the chart's
// points, and compares it with the list or the message shown. The unzip and pdftotext programs
// must be on the path for the first test.
class tst_FMStart_Datei : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initWindowsResources(); }

    // Export, PDF and chart take the list exactly as it stands.
    void exportPdfAndChartHoldTheRowsOfTheList()
    {
        QTemporaryDir dir;
        Fixture f;
        f.window->Form_Load();
        // The name with umlauts comes back in the PDF heading behind the personnel number, so it
        // also checks the characters written there.
        f.server.state().PersonalName = QStringLiteral("Müller, Jörg");
        f.window->setDatumEingabe(0, QStringLiteral("16.12.2026"));
        f.window->setDatumEingabe(1, QStringLiteral("18.12.2026"));
        f.button("Start")->click();
        // The three rows, newest first, are the reference for all the outputs below, so nothing
        // may start another run until the chart has been compared.
        const QStringList rows = f.window->ctList1View().rows();
        QCOMPARE(rows.size(), 3);
        const QString maxwert = f.window->Maxwert();

        // CSV: byte order mark, ";" between the columns, the rows as the list holds them
        f.saveAs = dir.filePath(QStringLiteral("liste.csv"));
        f.window->mExportieren_Click();
        QFile csv(f.saveAs);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.contains("Z\xC3\xA4hler"));
        // The byte order mark takes three bytes in UTF-8 and is cut off, otherwise it would stick
        // to "Datum" in the first line.
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0),
                 QStringLiteral("Datum;S1;E1;S2;E2;S3;E3;S4;E4;Summe;SummeR;Diff;DiffSum;Durch;Zähler"));
        QCOMPARE(lines.mid(1, 3), rows);
        QCOMPARE(lines.value(4), QStringLiteral("Maximalwert: ") + maxwert);
        QVERIFY(f.messages.shown.isEmpty());

        // .xlsx: a workbook with the headings, every cell text of the rows and the Maximalwert
        f.saveAs = dir.filePath(QStringLiteral("liste.xlsx"));
        // The same menu action now writes a workbook; only the file name from the dialog has
        // changed, so its ending picks the format.
        f.window->mExportieren_Click();
        QVERIFY(f.messages.shown.isEmpty());
        // An .xlsx file is a zip archive, and unzip -p prints one entry of it to standard output.
        // If unzip cannot run, the text is empty and the checks below fail.
        const auto entry = [&](const QString &name) {
            QProcess unzip;
            unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), f.saveAs, name});
            unzip.waitForFinished(30000);
            return QString::fromUtf8(unzip.readAllStandardOutput());
        };
        const QString strings = entry(QStringLiteral("xl/sharedStrings.xml"));
        const QString sheet = entry(QStringLiteral("xl/worksheets/sheet1.xml"));
        QVERIFY2(strings.contains(QStringLiteral("<t>Zähler</t>")), qPrintable(strings));
        QVERIFY(strings.contains(QStringLiteral("<t>Maximalwert:</t>")));
        for (const QString &row : rows)
            for (const QString &cell : row.split(QLatin1Char(';')))
                if (!cell.isEmpty())
                    QVERIFY2(strings.contains(QStringLiteral("<t>") + cell + QStringLiteral("</t>")), qPrintable(cell));
        QVERIFY(sheet.contains(QStringLiteral("<row r=\"4\""))); // headings and three rows
        QVERIFY(sheet.contains(QStringLiteral("<row r=\"6\""))); // the Maximalwert after a blank line

        // PDF: its text holds the title and every row, column by column
        f.saveAs = dir.filePath(QStringLiteral("liste.pdf"));
        f.window->mPdf_Click();
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), f.saveAs, QStringLiteral("-")});
        QVERIFY2(pdftotext.waitForFinished(30000) && pdftotext.exitCode() == 0,
                 pdftotext.readAllStandardError().constData());
        const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("TAVRIM Zeitdifferenzabrechnung")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Personalnummer: 4711 Müller, Jörg")));
        QVERIFY(text.contains(QStringLiteral("Zeitraum: 16.12.2026 bis 18.12.2026")));
        QVERIFY(text.contains(QStringLiteral("Maximalwert: ") + maxwert));
        for (const QString &row : rows) {
            QStringList cells = row.split(QLatin1Char(';'));
            // Empty cells leave only space in the PDF text, so they are dropped. The others are
            // escaped, because a dot in a date would match any character, and joined by a pattern
            // for white space of any width.
            cells.removeAll(QString());
            for (QString &cell : cells)
                cell = QRegularExpression::escape(cell);
            QVERIFY2(text.contains(QRegularExpression(cells.join(QStringLiteral("\\s+")))),
                     qPrintable(row + "\n" + text));
        }

        // the chart: Diff and DiffSum of each day, oldest first
        f.window->mDiagramm_Click();
        frmDiagramm *chart = f.window->Diagramm();
        QVERIFY(chart && chart->isVisible());
        // Turns a clock text into decimal hours, the unit of the chart's vertical axis: "00:30"
        // gives 0 + 30 / 60.0 = 0.5.
        const auto hours = [](const QString &clock) {
            const QStringList parts = clock.split(QLatin1Char(':'));
            return parts.value(0).toInt() + parts.value(1).toInt() / 60.0;
        };
        // The list has the newest day on top and the chart starts with the oldest, so point i
        // belongs to row size - 1 - i: with three rows, point 0 is row 2. Each point lies at noon
        // of its day, local time; cells 11 and 12 are Diff and DiffSum. The size checks come first
        // and leave the lambda on a mismatch, so the indexed reads stay in range.
        const auto compareSeries = [&](const QStringList &listRows) {
            const QList<QPointF> diff = chart->DiffReihe().points(), diffSum = chart->DiffSumReihe().points();
            QCOMPARE(diff.size(), listRows.size());
            QCOMPARE(diffSum.size(), listRows.size());
            for (int i = 0; i < listRows.size(); ++i) {
                const QStringList cells = listRows.at(listRows.size() - 1 - i).split(QLatin1Char(';'));
                const QDateTime day(QDate::fromString(cells.at(0), QStringLiteral("dd.MM.yyyy")), QTime(12, 0));
                QCOMPARE(qint64(diff.at(i).x()), day.toMSecsSinceEpoch());
                QCOMPARE(diff.at(i).y(), hours(cells.at(11)));
                QCOMPARE(diffSum.at(i).y(), hours(cells.at(12)));
            }
        };
        compareSeries(rows);
        // All three days get the same stamps, so Diff is equal on each; only a sum carried from
        // day to day can be higher at the end.
        QVERIFY(chart->DiffSumReihe().points().last().y() > chart->DiffSumReihe().points().first().y());

        // a new run: the chart follows
        f.button("ctPush1")->click();
        // The chart window is still open and is not asked for again; the run itself must replace
        // its three points by the one of today.
        compareSeries(f.window->ctList1View().rows());
        QCOMPARE(chart->DiffReihe().points().size(), 1);
    }

    // The list is emptied after a normal start, so only the missing rows can stop the export. The
    // folder in the path does not exist: an attempt to write there could not succeed, and the
    // single message has to be the one about the empty list.
    void exportOfAnEmptyListSaysSo()
    {
        Fixture f;
        f.window->Form_Load();
        f.window->ctList1().clear();
        f.saveAs = QStringLiteral("/nonexistent/never.csv");
        f.window->mExportieren_Click();
        QCOMPARE(f.messages.shown.size(), 1);
        QVERIFY(f.messages.shown.at(0).text.startsWith(QStringLiteral("Die Liste ist leer")));
    }
};

// This file builds a test program of its own, with its own main and its own moc output.
QTEST_MAIN(tst_FMStart_Datei)
#include "tst_FMStart_Datei.moc"
