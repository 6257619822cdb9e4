#include "Auswertung.h"

#include "Ergebniszeile.h"
#include "Error.h"
#include "OleDate.h"
#include "Stempelabfrage.h"
#include "Tageswerte.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

namespace horavist {

namespace {

// Whatever way the run ends, HeuteLauf is false and the pointer normal again.
class Laufende
{
public:
    explicit Laufende(EvaluationWindow &window) : m_window(window) {}
    ~Laufende() { beenden(); }
    Laufende(const Laufende &) = delete;
    Laufende &operator=(const Laufende &) = delete;

    void beenden()
    {
        if (std::exchange(m_beendet, true))
            return;
        m_window.setHeuteLauf(false);
        m_window.setBusyPointer(false);
    }

private:
    EvaluationWindow &m_window;
    bool m_beendet = false;
};

// The range of the two date fields, last day read first; the message for
// the user when a field holds no date or the personnel field no number.
std::optional<std::pair<QDate, QDate>> zeitraum(EvaluationWindow &window)
{
    std::pair<QDate, QDate> tage;
    try {
        const QDate letzter = DatumAusText(window.DatumEingabe(1));
        const QDate erster = DatumAusText(window.DatumEingabe(0));
        tage = std::make_pair(erster, letzter);
    } catch (const Error &fehler) {
        window.showMessage(fehler.description());
        return std::nullopt;
    }
    if (const auto fehler = PersonalnummerFehler(window.PersonalEingabe())) {
        window.showMessage(*fehler);
        return std::nullopt;
    }
    return tage;
}

QString zeileAus(const QDate &tag, const Stempel &stempel, const Tagesergebnis &werte)
{
    using namespace Ergebniszeile;
    QStringList spalten(Spaltenzahl);
    spalten[Datum] = DatumText(tag);
    for (int k = 1; k <= 8; ++k)
        spalten[S1 + k - 1] = stempel[k].Antwort;
    spalten[Summe] = werte.Summe;
    spalten[SummeR] = werte.SummeR;
    spalten[Diff] = werte.Diff;
    spalten[DiffSum] = werte.DiffSum;
    spalten[Durch] = werte.Durch;
    spalten[Ergebniszeile::Zähler] = werte.Zähler;
    return spalten.join(Trenner);
}

} // namespace

bool Auswertung(EvaluationWindow &window, ServerCommands &server, const Clock &clock)
{
    // A field without a date or number keeps the run from starting at all.
    if (!zeitraum(window))
        return false;

    Laufende laufende(window);
    window.setTimer1Enabled(false);
    Laufzustand zustand;
    ReportList &liste = window.ctList1();
    liste.clear();
    window.setBusyPointer(true);
    window.setMaxwert(QStringLiteral("0"));
    liste.setFontSize(8.25);
    liste.setSecondFontSize(8.25);
    liste.repaint(true);
    window.processEvents();

    // The fields are read again: the events just processed may have changed them.
    const auto tage = zeitraum(window);
    if (!tage)
        return true; // the list was emptied: a run for nothing

    QStringList unlesbar;
    QString abbruch;
    for (QDate tag = tage->first; tag <= tage->second; tag = tag.addDays(1)) {
        // The server access may send the coming lines ahead, some days at a time.
        if (tage->first.daysTo(tag) % VorausTage == 0)
            server.Vorauslesen(Stempelzeilen(server, window, tag, std::min(tag.addDays(VorausTage - 1), tage->second)));
        Stempel stempel = Stempelabfrage(server, window, tag);
        Tagesergebnis werte;
        try {
            werte = Tageswerte(stempel, window, clock, zustand);
        } catch (const Error &fehler) {
            // A running figure out of range: the rows so far stay.
            abbruch = QStringLiteral("Die Auswertung wurde beim %1 abgebrochen.\n\nFehler: %2\n%3")
                          .arg(DatumText(tag))
                          .arg(fehler.number())
                          .arg(fehler.description());
            break;
        }
        for (const QString &stempelText : std::as_const(werte.UnlesbareStempel))
            unlesbar << DatumText(tag) + QStringLiteral(", ") + stempelText;
        liste.insertRow(zeileAus(tag, stempel, werte), 0);
        liste.repaint(true);
        if (!tag.addDays(1).isValid())
            break;
    }
    laufende.beenden();

    if (!unlesbar.isEmpty())
        window.showMessage(QStringLiteral("Diese Stempelzeiten sind keine Uhrzeiten und zählen als 00:00:\n")
                           + unlesbar.join(u'\n'));
    if (!abbruch.isEmpty())
        window.showMessage(abbruch);
    return true;
}

} // namespace horavist
