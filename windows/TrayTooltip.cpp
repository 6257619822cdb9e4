#include "TrayTooltip.h"

namespace horavist::TrayTooltip {

namespace {
// Piece numbers of today's row, counted from 0.
enum Piece { S1 = 1, E1, S2, E2, S3, E3, S4, E4, Summe };

std::optional<QString> piece(const QStringList &stücke, int n)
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
    return rowText.split(QLatin1Char(';'));
}

std::optional<QString> Startzeit(const QStringList &stücke)
{
    const std::pair<Piece, Piece> rules[] = {{E4, S4}, {E3, S3}, {E2, S2}};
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
    return plain.replace(QLatin1Char('<'), QStringLiteral("<\u200B"));
}

} // namespace horavist::TrayTooltip
