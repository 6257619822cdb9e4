#pragma once

#include "LoginDaten.h"

namespace horavist {

// The stored login settings: application "Cache Login", section "Login",
// shared with the other TAVRIM programs of the user. Their clear password
// (BenutzerPasswort) is not stored: it stays empty here.
struct LoginSettings : LoginDaten
{
    // The stored form of the remembered password, as it stands in the store.
    QString Passwort;

    // Missing keys give their defaults.
    static LoginSettings read();
};

// Writes the values in the order Firma, Filiale, Name, Passwort, Server,
// Port, Namespace and puts them on disk before returning. Without a
// `passwort` the key keeps its earlier value. Returns false when the store
// could not be written.
bool writeLoginSettings(const LoginSettings &values, bool withPasswort);

// Company and branch number enter every M line of the program as digits: the
// German message naming the first field ("Firma", "Filiale") whose value is
// no digit string, empty when both may be stored and used.
QString NummernFehler(const QString &Firma, const QString &Filiale);

// This program's own settings (application "Horavist", section "Anmeldung").
// The server address used where neither settings nor command line name one.
QString StandardServerAdresse();
// The scramble constant of the old password form.
unsigned char Maskierungskonstante();

} // namespace horavist
