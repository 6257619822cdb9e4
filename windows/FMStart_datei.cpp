// The main window's file menu: export, print, PDF, the chart and the
// progress log window.
#include "FMStart.h"

#include "ErgebnisXlsx.h"
#include "Ergebniszeile.h"
#include "MainWindowRules.h"
#include "OleDate.h"
#include "ProgramEnd.h"
#include "frmProgrammverlauf.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>

namespace horavist {

// Personnel number and range are those of the run that filled the list, not what the fields hold
// now; company and branch come from the current access state.
Ergebniskopf FMStart::Kopf() const
{
    const AccessState &s = d.server->state();
    Ergebniskopf kopf{s.FirmaNr, s.FilialNr, m_laufPersonalNr, {}, m_laufVon, m_laufBis};
    // The access state knows only the name that goes with its own PersonalNr, so for a run about
    // another person the name stays empty.
    if (m_laufPersonalNr == s.PersonalNr)
        kopf.PersonalName = s.PersonalName;
    return kopf;
}

QString FMStart::dateiWählen(const QString &title, const QString &name, const QString &filter)
{
    if (d.saveFileName)
        return d.saveFileName(this, title, name, filter);
    // Qt's own dialog: the same on every desktop, and in German with the program's texts.
    const QString pfad = QFileDialog::getSaveFileName(this, title, QDir::home().filePath(name), filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    // The dialog ran an event loop of its own, in which the end of the program may have begun;
    // that has to be dealt with before the path is used.
    continueProgramEnd();
    return pfad;
}

// More than a test: an empty list is also reported to the user, so a caller only has to return on
// true.
bool FMStart::listeLeer()
{
    if (m_ctList1->rowCount() > 0)
        return false;
    d.messages->show(
        QApplication::applicationDisplayName(),
        QStringLiteral("Die Liste ist leer: Bitte zuerst eine Auswertung mit „Start“ oder „Heute“ laufen lassen."),
        MessageIcon::Information);
    return true;
}

namespace {
// Letters, digits, hyphens and dots stay, any other character becomes an underscore, so typed text
// cannot add a folder to the name: "12/7", "01.03.2024", "31.03.2024" and "csv" give
// "Horavist-12_7-01.03.2024-31.03.2024.csv".
QString dateiname(const Ergebniskopf &kopf, const QString &endung)
{
    QString name = QStringLiteral("Horavist-%1-%2-%3.%4").arg(kopf.PersonalNr, kopf.Von, kopf.Bis, endung);
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.')
            c = u'_';
    return name;
}
} // namespace

void FMStart::mExportieren_Click()
{
    if (listeLeer())
        return;
    const QString pfad = dateiWählen(QStringLiteral("Exportieren"), dateiname(Kopf(), QStringLiteral("csv")),
                                     QStringLiteral("CSV-Dateien (*.csv);;Excel-Arbeitsmappen (*.xlsx)"));
    if (pfad.isEmpty())
        return;
    // The name's ending decides the form: .xlsx a workbook, anything else CSV.
    if (pfad.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        // An empty return counts as success; otherwise the text is the reason put into the
        // message.
        const QString fehler = ErgebnisXlsxSchreiben(pfad, m_ctList1->rows(), Maxwert());
        if (!fehler.isEmpty())
            d.messages->show(QApplication::applicationDisplayName(),
                             QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden: %2")
                                 .arg(QDir::toNativeSeparators(pfad), fehler),
                             MessageIcon::Warning);
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // export leaves an existing file as it was.
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly) || datei.write(ErgebnisCsvDatei(m_ctList1->rows(), Maxwert())) < 0
        || !datei.commit()) {
        d.messages->show(QApplication::applicationDisplayName(),
                         QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden: %2")
                             .arg(QDir::toNativeSeparators(pfad), datei.errorString()),
                         MessageIcon::Warning);
    }
}

void FMStart::mDrucken_Click()
{
    if (listeLeer())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, because it starts from this printer's settings and writes the
    // user's choice back into the same object.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Drucken"));
    const int antwort = dialog.exec();
    continueProgramEnd();
    if (antwort != QDialog::Accepted)
        return;
    ErgebnisDrucken(printer, Kopf(), m_ctList1->rows(), Maxwert());
}

void FMStart::mPdf_Click()
{
    if (listeLeer())
        return;
    const QString pfad = dateiWählen(QStringLiteral("Als PDF speichern"), dateiname(Kopf(), QStringLiteral("pdf")),
                                     QStringLiteral("PDF-Dateien (*.pdf)"));
    if (!pfad.isEmpty())
        AlsPdfSpeichern(pfad);
}

void FMStart::AlsPdfSpeichern(const QString &pfad)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pfad);
    printer.setDocName(QStringLiteral("TAVRIM Zeitdifferenzabrechnung"));
    ErgebnisDrucken(printer, Kopf(), m_ctList1->rows(), Maxwert());
    if (!QFileInfo(pfad).isFile())
        d.messages->show(
            QApplication::applicationDisplayName(),
            QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden.").arg(QDir::toNativeSeparators(pfad)),
            MessageIcon::Warning);
}

void FMStart::mDiagramm_Click()
{
    // m_diagramm is a QPointer and turns null when the window is destroyed, so the next click
    // makes a new one.
    if (!m_diagramm) {
        m_diagramm = new frmDiagramm(this);
        if (d.windowLoaded)
            d.windowLoaded(m_diagramm);
        // Connected once per window, on creation, so a repeated click does not redraw twice per
        // run. With the chart as context object the connection ends with it, and the lambda never
        // meets a null m_diagramm.
        connect(this, &FMStart::laufBeendet, m_diagramm, [this] { m_diagramm->anzeigen(m_ctList1->rows()); });
    }
    m_diagramm->anzeigen(m_ctList1->rows());
    m_diagramm->show();
    m_diagramm->raise();
    m_diagramm->activateWindow();
}

// Made on first use and again after the window was destroyed, so the reference should not be kept
// beyond the window's life.
frmProgrammverlauf &FMStart::Programmverlauf()
{
    if (!m_verlauf) {
        m_verlauf = new frmProgrammverlauf(this);
        if (d.windowLoaded)
            d.windowLoaded(m_verlauf);
    }
    return *m_verlauf;
}

void FMStart::mProgrammverlauf_Click()
{
    frmProgrammverlauf &verlauf = Programmverlauf();
    verlauf.show();
    verlauf.raise();
    verlauf.activateWindow();
}

} // namespace horavist
