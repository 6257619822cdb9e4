/*
 * Builds the M lines that read a person's stamps for a day and turns the replies into a Stempel.
 * Stempelabfrage checks each line's values before sending it and splits the reply into hour and
 * minute. Stempelzeilen builds the same lines, in the same order, for a range of days without
 * sending them. Both must keep using Stempelzeile and the same numbering, or the lines foretold
 * would not match those asked for.
 */
#include "Stempelabfrage.h"

#include "ErrorNumbers.h"
#include "MLiteral.h"
#include "TimeHelpers.h"

namespace horavist {

namespace {

// The internal date is the program's own, but a sentinel day gives the empty
// text, which would leave a hole in the subscripts.
bool internesDatumBrauchbar(const QString &text)
{
    // A minus is allowed because years before 1900 come out negative in the internal form.
    return isDigitString(text.startsWith(u'-') ? text.mid(1) : text);
}

} // namespace

QString Stempelzeile(const QString &firmaNr, const QString &personalNr, const QString &internesDatum, int stempelNr)
{
    // The last subscript is a quoted three-digit text: stamp 1 becomes "001", stamp 10 becomes
    // "010".
    const QString nummer = QStringLiteral("%1").arg(stempelNr, 3, 10, QLatin1Char('0'));
    // $G makes a missing node read as empty text instead of raising an M error.
    return QStringLiteral("S P0=$P($G(^PERS(") + firmaNr + u',' + personalNr + QStringLiteral(",3,") + internesDatum
        + QStringLiteral(",\"") + nummer + QStringLiteral("\")),\"\u00B4\",1)  W P0");
}

std::optional<Error> StempelzeileFehler(const QString &firmaNr, const QString &personalNr, const QString &internesDatum)
{
    // The numbers stand unquoted in the line, so anything but digits would change the M code
    // itself.
    if (!isDigitString(firmaNr))
        return Error(Fehlernummer::UngültigesArgument,
                     QStringLiteral("Firmennummer ist keine Zahl: „%1“").arg(firmaNr));
    if (!isDigitString(personalNr))
        return Error(Fehlernummer::UngültigesArgument,
                     QStringLiteral("Personalnummer ist keine Zahl: „%1“").arg(personalNr));
    if (internesDatum.isEmpty())
        return Error(Fehlernummer::UngültigesArgument, QStringLiteral("Datum hat keine interne Form (kein Datum)"));
    if (!internesDatumBrauchbar(internesDatum))
        return Error(Fehlernummer::UngültigesArgument, QStringLiteral("Datum ist keine Zahl: ") + internesDatum);
    return std::nullopt;
}

std::optional<QString> PersonalnummerFehler(const QString &personalNr)
{
    if (!isDigitString(personalNr))
        return QStringLiteral("Die Personalnummer „%1“ ist keine Zahl. Bitte nur Ziffern eingeben.").arg(personalNr);
    // Characters are counted, so leading zeros use up places too.
    if (personalNr.size() > MaxPersonalnummerStellen)
        return QStringLiteral("Die Personalnummer „%1“ ist zu lang: höchstens %2 Ziffern.")
            .arg(personalNr)
            .arg(MaxPersonalnummerStellen);
    return std::nullopt;
}

QStringList Stempelzeilen(const ServerCommands &server, const EvaluationWindow &window, const QDate &von,
                          const QDate &bis)
{
    QStringList zeilen;
    const QString firma = server.FirmaNr();
    const QString personal = window.PersonalEingabe();
    // Both ends are included: two usable days give 20 lines, and `von` after `bis` gives none.
    for (QDate tag = von; tag.isValid() && tag <= bis; tag = tag.addDays(1)) {
        const QString intern = DateToIntern(tag);
        if (StempelzeileFehler(firma, personal, intern))
            continue;
        for (int nummer = 1; nummer <= 10; ++nummer)
            zeilen << Stempelzeile(firma, personal, intern, nummer);
    }
    return zeilen;
}

Stempel Stempelabfrage(ServerCommands &server, const EvaluationWindow &window, const QDate &tag)
{
    const QString intern = DateToIntern(tag);
    Stempel stempel;
    for (int nummer = 1; nummer <= 10; ++nummer) {
        // Company and personnel number are read anew for every line.
        const QString firma = server.FirmaNr();
        const QString personal = window.PersonalEingabe();
        const QString zeile = Stempelzeile(firma, personal, intern, nummer);
        bool Fehler = false;
        QString antwort;
        // The line is built before the check because a rejected one is still handed over for the
        // report.
        if (const std::optional<Error> fehler = StempelzeileFehler(firma, personal, intern))
            antwort = server.DBCallAbgelehnt(zeile, *fehler, Fehler);
        else
            antwort = server.DBCall(zeile, Fehler);

        StempelEintrag &eintrag = stempel[nummer];
        eintrag.Antwort = antwort;
        eintrag.Stunde = Piece(antwort, QStringLiteral(":"), 1);
        eintrag.Minute = Piece(antwort, QStringLiteral(":"), 2);
        // A missing stamp must read as 00:00, or Tageswerte would list it as unreadable. Antwort
        // stays empty, which is how a today run recognises an open period. A failed line ends here
        // too, and the loop goes on.
        if (antwort.isEmpty()) {
            eintrag.Stunde = QStringLiteral("00");
            eintrag.Minute = QStringLiteral("00");
        }
    }
    return stempel;
}

} // namespace horavist
