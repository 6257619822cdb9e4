#pragma once

#include "ClientFactory.h"

#include <QString>
#include <memory>

namespace horavist {

// The process-wide values of the server access, by their names. Owned by
// CacheApi; windows and dialogs read them through it and never copy them.
struct AccessState
{
    QString Befehlszeile;
    QString FirmaNr;
    QString FilialNr;
    QString Benutzer;
    QString BenutzerPasswort;
    QString ServerAdresse;
    QString ServerPort;
    QString ServerNamespace;
    QString Verbindungstext;
    std::unique_ptr<ClientFactory> Verbindung;
    QString BenutzerAnzeige;
    QString PersonalNr;
    QString Berechtigungsgruppe;
    QString PersonalName;
    QString Abteilung;
    QString PersonalDW;
    QString PersonalFax;
    QString PersonalEMail;
    bool AnmeldungFehlgeschlagen = false;
    bool KeinGespeichertesPasswort = false;
};

} // namespace horavist
