#pragma once

#include "ClientFactory.h"
#include "LoginDaten.h"

#include <QString>
#include <memory>

namespace horavist {

// The process-wide values of the server access, by their names (the login
// data in use among them). Owned by CacheApi; windows and dialogs read them
// through it and never copy them.
struct AccessState : LoginDaten
{
    QString Befehlszeile;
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
