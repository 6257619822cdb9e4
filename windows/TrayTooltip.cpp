/*
 * Builds the tray text from a result row: Stücke splits it, Startzeit picks a start time, and Text
 * joins sum, start and maximum. A missing piece gives no text at all, whereas an empty piece is a
 * valid value.
 */
#include "TrayTooltip.h"

#include "Ergebniszeile.h"

namespace horavist::TrayTooltip {

namespace {
using namespace Ergebniszeile;

std::optional<QString> piece(const QStringList &stücke, Spalte n)
{
    if (n < 0 || n >= stücke.size())
        return std::nullopt;
    return stücke.at(n);
}
} // namespace

QStringList Stücke(const QString &rowText)
{
    if (rowText.isEmpty())
        return {};
    return rowText.split(Trenner);
}

std::optional<QString> Startzeit(const QStringList &stücke)
{
    // Checked from the last pair back, so the latest filled end decides: with E4 and E3 empty and
    // E2 filled, the result is S2.
    const std::pair<Spalte, Spalte> rules[] = {{E4, S4}, {E3, S3}, {E2, S2}};
    for (const auto &[ende, start] : rules) {
        const auto e = piece(stücke, ende);
        if (!e)
            return std::nullopt;
        if (!e->isEmpty())
            return piece(stücke, start);
    }
    return piece(stücke, S1);
}

std::optional<QString> Text(const QString &rowText, const QString &maxwert)
{
    const QStringList stücke = Stücke(rowText);
    const auto start = Startzeit(stücke);
    const auto summe = piece(stücke, Summe);
    if (!start || !summe)
        return std::nullopt;
    return *summe + QLatin1Char('|') + *start + QLatin1Char('|') + maxwert;
}

QString Klartext(const QString &text)
{
    QString plain = text;
    // The zero-width space after "<" keeps a text such as "<b>" from being read as markup, while
    // it looks unchanged.
    return plain.replace(QLatin1Char('<'), QStringLiteral("<\u200B"));
}

} // namespace horavist::TrayTooltip
