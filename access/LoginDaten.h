#pragma once

#include <QString>

namespace horavist {

// The login data, wherever they come from: the command line of a calling
// TAVRIM program, the stored login settings, the access state that holds
// the ones in use. The password is the clear text (the stored settings hold
// it in their own protected form beside these).
struct LoginDaten
{
    QString FirmaNr;
    QString FilialNr;
    QString Benutzer;
    QString BenutzerPasswort;
    QString ServerAdresse;
    QString ServerPort;
    QString ServerNamespace;
};

// What a piece left out means, in one place for the command line, the
// stored settings and the server dialog.
namespace Vorgabe {
inline const QString Firma = QStringLiteral("1");
inline const QString Filiale = QStringLiteral("0");
inline const QString Namespace = QStringLiteral("TAVRIM");
// The command line names the Caché server's usual port, the stored settings
// the one the other TAVRIM programs store.
inline const QString PortBefehlszeile = QStringLiteral("1972");
inline const QString PortGespeichert = QStringLiteral("1973");
} // namespace Vorgabe

} // namespace horavist
