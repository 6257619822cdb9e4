#pragma once

#include "Clock.h"
#include "EvaluationWindow.h"
#include "Stempelabfrage.h"

#include <QString>
#include <QStringList>

namespace horavist {

// What one run carries from day to day besides the list's top row.
struct Laufzustand
{
    qint16 Zähler = 1;
    QString Durch;
};

// The computed columns of a day's row.
struct Tagesergebnis
{
    QString Summe;
    QString SummeR;
    QString Diff;
    QString DiffSum;
    QString Durch;
    QString Zähler;
    // Stamps whose reply is not a clock text; they count as 00:00.
    QStringList UnlesbareStempel;
};

// The day's figures. In a today run the first open period of `stempel` is
// closed at the clock's time and the server total estimated. Raises Error 6
// when a running figure leaves its 16-bit range.
Tagesergebnis Tageswerte(Stempel &stempel, EvaluationWindow &window, const Clock &clock, Laufzustand &zustand);

} // namespace horavist
