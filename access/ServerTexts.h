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

inline const QString Abgelehnt = QStringLiteral("Passwort Falsch oder Benutzer nicht Aktiv.");

inline const QString VorgangDBCall = QStringLiteral("Ungültige Anfrage! Kein Ergebnis gefunden") + CrLf + CrLf
    + QStringLiteral("DBCall Aufruf von TR.Windwos Xecute ");

inline const QString SchrittPersonalcode = QStringLiteral("Anmeldung mit nicht existierendem Personalcode");
inline const QString SchrittAbteilung = QStringLiteral("Abteilungsermittlung");
inline const QString SchrittPersBasis = QStringLiteral("PersBasis Nummern");
inline const QString SchrittKontext = QStringLiteral("Firma Filiale Personal Setzen");

} // namespace horavist::texts
