#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace horavist {

// The layout of a result row: its columns in order, with the heading and the
// width in pixels the result list shows them under. A row is the column
// texts joined by ";" (no separator after the last).
namespace Ergebniszeile {

// Column numbers, counted from 0 as the row's pieces are.
enum Spalte : int {
    Datum,
    S1,
    E1,
    S2,
    E2,
    S3,
    E3,
    S4,
    E4,
    Summe,
    SummeR,
    Diff,
    DiffSum,
    Durch,
    Zähler,
    Spaltenzahl
};

struct Spaltenangabe
{
    const char16_t *Überschrift;
    int Breite;
};

inline constexpr std::array<Spaltenangabe, Spaltenzahl> Spalten{{
    {u"Datum", 75},
    {u"S1", 50},
    {u"E1", 50},
    {u"S2", 50},
    {u"E2", 50},
    {u"S3", 50},
    {u"E3", 50},
    {u"S4", 50},
    {u"E4", 50},
    {u"Summe", 75},
    {u"SummeR", 75},
    {u"Diff", 50},
    {u"DiffSum", 75},
    {u"Durch", 50},
    {u"Zähler", 50},
}};

// The column's piece number for Piece (counted from 1).
constexpr int PieceNr(Spalte spalte)
{
    return spalte + 1;
}

inline QString Überschrift(Spalte spalte)
{
    return QString::fromUtf16(Spalten[spalte].Überschrift);
}

inline QStringList Überschriften()
{
    QStringList headings;
    for (const Spaltenangabe &s : Spalten)
        headings << QString::fromUtf16(s.Überschrift);
    return headings;
}

inline constexpr QChar Trenner = u';';

} // namespace Ergebniszeile
} // namespace horavist
