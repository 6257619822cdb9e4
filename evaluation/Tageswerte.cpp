#include "Tageswerte.h"

#include "Ergebniszeile.h"
#include "Error.h"
#include "ErrorNumbers.h"
#include "TimeHelpers.h"

#include <limits>

namespace horavist {

namespace {

const QString Doppelpunkt = QStringLiteral(":");
const QString Semikolon(Ergebniszeile::Trenner);

// Hour and minute of a stamp as whole numbers. A reply that is no clock text
// (or one with absurd parts) counts as 00:00; the caller lists it.
struct Zeit
{
    qint32 h = 0;
    qint32 m = 0;
    bool lesbar = true;
};

Zeit zeitVon(const StempelEintrag &eintrag)
{
    Zeit z;
    constexpr qint32 Grenze = 999; // keeps every sum of the day inside 16 bits
    if (!GanzeZahl(eintrag.Stunde, z.h) || !GanzeZahl(eintrag.Minute, z.m) || z.h < 0 || z.h > Grenze || z.m < 0
        || z.m > Grenze)
        z = Zeit{0, 0, false};
    return z;
}

// A number of the program's own texts (the list's top row, a clock text it
// formatted); anything else is a fault worth stopping for.
qint32 zahl(const QString &text)
{
    qint32 value = 0;
    if (!GanzeZahl(text, value))
        throw Error(Fehlernummer::TypenUnverträglich,
                    QStringLiteral("Typen unverträglich: „%1“ ist keine ganze Zahl").arg(text));
    return value;
}

qint16 sechzehnBit(qint64 value)
{
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw Error(Fehlernummer::Überlauf, QStringLiteral("Überlauf"));
    return qint16(value);
}

QString zweistellig(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Closes the first open period at the current time and estimates the
// server's total for this moment.
void heuteVervollständigen(Stempel &stempel, const Clock &clock)
{
    for (int p = 2; p <= 8; p += 2) {
        if (!stempel[p].Antwort.isEmpty() || stempel[p - 1].Antwort.isEmpty())
            continue;
        const QTime jetzt = clock.timeOfDay();
        StempelEintrag &offen = stempel[p];
        offen.Stunde = zweistellig(jetzt.hour());
        offen.Minute = zweistellig(jetzt.minute());
        offen.Antwort = offen.Stunde + Doppelpunkt + offen.Minute;

        const Zeit summe = zeitVon(stempel[10]), ende = zeitVon(offen), anfang = zeitVon(stempel[p - 1]);
        const QString t = ZeitText(sechzehnBit(summe.h + ende.h - anfang.h), sechzehnBit(summe.m + ende.m - anfang.m));
        const int minuten = t.mid(3, 2).toInt() / 15 * 15;
        StempelEintrag &gesamt = stempel[10];
        gesamt.Stunde = t.left(2);
        gesamt.Minute = QString::number(minuten);
        gesamt.Antwort = gesamt.Stunde + Doppelpunkt + zweistellig(minuten);
        return;
    }
}

} // namespace

Tagesergebnis Tageswerte(Stempel &stempel, EvaluationWindow &window, const Clock &clock, Laufzustand &zustand)
{
    Tagesergebnis ergebnis;
    if (window.HeuteLauf())
        heuteVervollständigen(stempel, clock);

    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 10}) {
        if (!zeitVon(stempel[k]).lesbar)
            ergebnis.UnlesbareStempel << QStringLiteral("Stempel %1: „%2“").arg(k).arg(stempel[k].Antwort);
    }

    // Hours and minutes are summed apart; only ZeitText combines them.
    qint32 stunden = 0, minuten = 0;
    for (int erster = 1; erster <= 7; erster += 2) {
        const Zeit a = zeitVon(stempel[erster]), e = zeitVon(stempel[erster + 1]);
        stunden += e.h - a.h;
        minuten += e.m - a.m;
    }
    const QString s = ZeitText(sechzehnBit(stunden), sechzehnBit(minuten));
    const Zeit gesamt = zeitVon(stempel[10]);
    const QString d = ZeitText(sechzehnBit(zahl(Piece(s, Doppelpunkt, 1)) - gesamt.h),
                               sechzehnBit(zahl(Piece(s, Doppelpunkt, 2)) - gesamt.m));

    if (NichtZiffernLöschen1(d) > NichtZiffernLöschen1(window.Maxwert()))
        window.setMaxwert(d.left(5));

    const QString obersteZeile = window.ctList1().rowText(0);
    const QString vorher =
        Piece(obersteZeile, Semikolon, Ergebniszeile::PieceNr(Ergebniszeile::DiffSum), QStringLiteral("0"));
    const QString diffSum =
        ZeitSummierung(zahl(Piece(d, Doppelpunkt, 1)), zahl(Piece(vorher, Doppelpunkt, 1, QStringLiteral("0"))),
                       zahl(Piece(d, Doppelpunkt, 2)), zahl(Piece(vorher, Doppelpunkt, 2, QStringLiteral("0"))));

    if (s != QStringLiteral("00:00:00")) {
        // The first counted day finds no counter in the empty list and keeps the initial 1.
        qint32 vorigerZähler = 0;
        if (GanzeZahl(Piece(obersteZeile, Semikolon, Ergebniszeile::PieceNr(Ergebniszeile::Zähler)), vorigerZähler))
            zustand.Zähler = sechzehnBit(qint64(vorigerZähler) + 1);
    } else {
        zustand.Zähler = sechzehnBit(
            zahl(Piece(obersteZeile, Semikolon, Ergebniszeile::PieceNr(Ergebniszeile::Zähler), QStringLiteral("0"))));
    }

    if (zustand.Zähler != 0) {
        try {
            zustand.Durch = DecToTime(TimeToDec(diffSum) / Decimal(zustand.Zähler));
        } catch (const Error &) {
            // the average stays as it was
        }
    }

    ergebnis.Summe = stempel[10].Antwort;
    ergebnis.SummeR = s.left(5);
    ergebnis.Diff = d.left(5);
    ergebnis.DiffSum = diffSum;
    ergebnis.Durch = zustand.Durch;
    ergebnis.Zähler = QString::number(zustand.Zähler);
    return ergebnis;
}

} // namespace horavist
