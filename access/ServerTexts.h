#pragma once

#include <QString>

// The texts the server access shows, word for word.
namespace horavist::texts {

inline const QString CrLf = QStringLiteral("\r\n");

inline const QString TitelAnmeldung = QStringLiteral("Anmeldung an Caché");
inline const QString TitelAnmeldungPunkt = QStringLiteral("Anmeldung an Caché.");
inline const QString TitelZugriffsfehler = QStringLiteral("Caché Zugriffsfehler");
inline const QString TitelProgramm = QStringLiteral("Horavist");

inline const QString Meldung1 = QStringLiteral("Server nach 3 Versuchen nicht erreichbar!") + CrLf
    + QStringLiteral("Wahrscheinlich sind keine freien Lizenzen verfügbar!") + CrLf
    + QStringLiteral("Bitte Kontrollieren Sie die Verbindungsdaten");

inline const QString Meldung2 = QStringLiteral("Der Server ist nicht erreichbar!") + CrLf
    + QStringLiteral("Wahrscheinlich sind keine Lizenzen frei. Die Anwendung wird beendet!") + CrLf
    + QStringLiteral("Bitte Versuchen Sie die Anmeldung zu einem späteren Zeitpunk noch ein mal.");

// Messages 1 and 2 when the connection tells why the attempts failed (the
// certificate refused or changed, no server answering, the server's own
// refusal): that reason stands where the guess at missing licences stood.
// The reason as a sentence: with its full stop.
inline QString Satz(const QString &grund)
{
    return grund.endsWith(QLatin1Char('.')) || grund.endsWith(QLatin1Char('!')) ? grund : grund + QLatin1Char('.');
}

inline QString Meldung1Mit(const QString &grund)
{
    if (grund.isEmpty())
        return Meldung1;
    return QStringLiteral("Server nach 3 Versuchen nicht erreichbar!") + CrLf + Satz(grund) + CrLf
        + QStringLiteral("Bitte Kontrollieren Sie die Verbindungsdaten");
}

inline QString Meldung2Mit(const QString &grund)
{
    if (grund.isEmpty())
        return Meldung2;
    return QStringLiteral("Der Server ist nicht erreichbar!") + CrLf + Satz(grund)
        + QStringLiteral(" Die Anwendung wird beendet!") + CrLf
        + QStringLiteral("Bitte Versuchen Sie die Anmeldung zu einem späteren Zeitpunk noch ein mal.");
}

inline const QString Abgelehnt = QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv.");

inline const QString VorgangDBCall = QStringLiteral("Ungültige Anfrage! Kein Ergebnis gefunden") + CrLf + CrLf
    + QStringLiteral("DBCall Aufruf von TR.Windwos Xecute ");

inline const QString SchrittPersonalcode = QStringLiteral("Anmeldung mit nicht existierendem Personalcode");
inline const QString SchrittAbteilung = QStringLiteral("Abteilungsermittlung");
inline const QString SchrittPersBasis = QStringLiteral("PersBasis Nummern");
inline const QString SchrittKontext = QStringLiteral("Firma Filiale Personal Setzen");

} // namespace horavist::texts
