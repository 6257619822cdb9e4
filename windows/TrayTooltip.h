#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace horavist {

// The tray tooltip of the refresh tick, made from today's row (row 0 of the
// result list) and the "Maximalwert" field.
namespace TrayTooltip {

// The row's pieces as the tick sees them: an empty row has no pieces at all.
QStringList Stücke(const QString &rowText);

// The start of the latest period: S4 when E4 is filled, else S3 when E3 is,
// else S2 when E2 is, else S1. Nothing when the row is too short to tell.
std::optional<QString> Startzeit(const QStringList &stücke);

// "Summe|start time|Maxwert"; nothing when the row has no such pieces, and
// the tooltip then keeps its previous text.
std::optional<QString> Text(const QString &rowText, const QString &maxwert);

// The text as the tray shows it: never taken for markup, since its pieces come
// from the server ("<" gets a zero-width space after it).
QString Klartext(const QString &text);

} // namespace TrayTooltip
} // namespace horavist
