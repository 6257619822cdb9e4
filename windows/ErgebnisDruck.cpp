#include "ErgebnisDruck.h"

#include "Ergebnistext.h"
#include "Ergebniszeile.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>

namespace horavist {

QByteArray ErgebnisCsvDatei(const QStringList &rows, const QString &maxwert)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + ErgebnisCsv(rows, maxwert).toUtf8();
}

QString ErgebnisHtml(const Ergebniskopf &kopf, const QStringList &rows, const QString &maxwert)
{
    const auto e = [](const QString &text) { return text.toHtmlEscaped(); };
    QString person = e(kopf.PersonalNr);
    if (!kopf.PersonalName.isEmpty())
        person += QStringLiteral(" ") + e(kopf.PersonalName);

    QString html = QStringLiteral("<html><body>"
                                  "<h3>TAVRIM Zeitdifferenzabrechnung</h3>"
                                  "<p style=\"font-size: 9pt;\">Firma: %1&nbsp;&nbsp;&nbsp;Filiale: %2"
                                  "&nbsp;&nbsp;&nbsp;Personalnummer: %3<br>Zeitraum: %4 bis %5</p>")
                       .arg(e(kopf.FirmaNr), e(kopf.FilialNr), person, e(kopf.Von), e(kopf.Bis));
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"1\" "
                           "style=\"font-size: 7pt; border-collapse: collapse;\"><thead><tr>");
    for (const QString &heading : Ergebniszeile::Überschriften())
        html += QStringLiteral("<th nowrap bgcolor=\"#e0e0e0\">") + e(heading) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead>");
    for (const QString &row : rows) {
        html += QStringLiteral("<tr>");
        const QStringList cells = row.split(Ergebniszeile::Trenner);
        for (int c = 0; c < Ergebniszeile::Spaltenzahl; ++c)
            html += QStringLiteral("<td nowrap>") + e(cells.value(c)) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table><p style=\"font-size: 9pt;\">Maximalwert: %1</p></body></html>").arg(e(maxwert));
    return html;
}

void ErgebnisDrucken(QPrinter &printer, const Ergebniskopf &kopf, const QStringList &rows, const QString &maxwert)
{
    // The document keeps a margin of its own (2 cm) inside the page: the
    // printer's margins stay at the least the printer needs.
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QTextDocument document;
    // No ligatures: the PDF's text is then the list's text ("Diff", not "Di\uFB00").
    QFont font = document.defaultFont();
    font.setStyleStrategy(QFont::PreferNoShaping);
    document.setDefaultFont(font);
    document.setHtml(ErgebnisHtml(kopf, rows, maxwert));
    // Without a page size of its own the document takes the printer's and
    // numbers the pages at their foot.
    document.print(&printer);
}

} // namespace horavist
