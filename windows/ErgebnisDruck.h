#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QPrinter;

namespace horavist {

// What a printed or exported result list is about.
struct Ergebniskopf
{
    QString FirmaNr;
    QString FilialNr;
    QString PersonalNr;
    QString PersonalName; // empty when the list is not the user's own
    QString Von;
    QString Bis;
};

// The export file: the CSV text of horavist-report --csv in UTF-8 with a byte
// order mark, so that a spreadsheet reads the umlauts right.
QByteArray ErgebnisCsvDatei(const QStringList &rows, const QString &maxwert);

// The printed page as HTML: the title with company, branch, person and range,
// the rows as a table under the list's headings, then the Maximalwert.
QString ErgebnisHtml(const Ergebniskopf &kopf, const QStringList &rows, const QString &maxwert);

// Prints on A4 portrait, the columns fitted to the page, page numbers at the foot.
void ErgebnisDrucken(QPrinter &printer, const Ergebniskopf &kopf, const QStringList &rows, const QString &maxwert);

} // namespace horavist
