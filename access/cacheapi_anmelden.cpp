// Identification of the user against the personnel records.
#include "CacheApiImpl.h"

#include "ErwarteteAufrufe.h"
#include "Kontextbefehl.h"
#include "ServerTexts.h"
#include "ServerTrust.h"

#include <utility>

namespace horavist {

namespace {

// Joins company number and key into one object ID: company "1" and key "4711" give "1||4711".
QString objectId(const AccessState &s, const QString &key)
{
    return s.FirmaNr + QStringLiteral("||") + key;
}

} // namespace

// Runs the login in a fixed order: login data, announcement of the expected requests, connection,
// password check, then personnel, department and base records, and last the context on the server.
// True means all of it succeeded; false means a refusal or an error in a named step, both already
// shown to the user. Other errors are thrown.
bool CacheApi::Anmelden()
{
    AccessState &s = d->s;
    s.BenutzerAnzeige.clear();
    if (s.Befehlszeile.isEmpty())
        s.Befehlszeile = d->deps.programCommandLine;

    // Whatever the outcome, nothing may go on as the user identified before:
    // a refused or unknown name leaves the next connections unidentified.
    if (s.Verbindung)
        s.Verbindung->forgetIdentification();
    // A new identification is a new attempt: a certificate refused before is asked about again.
    if (d->deps.trust)
        d->deps.trust->askAgain();
    // Has to come before the announcement, which is built from the company number and login data
    // in s.
    LoginDatenErmitteln();
    // What follows is announced: a new connection sends it with its
    // greeting, an open one at once.
    if (auto folgezeilen = std::exchange(d->folgezeilen, {})) {
        // The personnel number is not known until the record is read, so a control character that
        // ordinary text does not contain holds its place.
        const QString platzhalter = QStringLiteral("\u0001");
        d->anmeldungVorab = erwarteteAnmeldung(s, folgezeilen(s.FirmaNr, platzhalter), platzhalter);
    } else {
        d->anmeldungVorab = erwarteteAnmeldung(s);
    }
    // If connecting fails, the announcement is dropped so that a later connection does not send
    // requests meant for this login.
    try {
        ZugriffBeginn();
    } catch (...) {
        d->anmeldungVorab.clear();
        throw;
    }
    if (!d->anmeldungVorab.isEmpty())
        s.Verbindung->expect(std::exchange(d->anmeldungVorab, {}));

    std::unique_ptr<ServerObject> person, abteilung, basis, windows;
    // Names the step an error is reported under, so it is set before the step's first request.
    // While it is null, the handler below rethrows to the caller.
    const QString *schritt = &texts::SchrittPersonalcode;
    bool identifiziert = false;
    try {
        person = s.Verbindung->OpenId(QLatin1String(names::personClass), objectId(s, s.Benutzer));
        schritt = nullptr;

        // The server checks the password; it never gives it out.
        const bool passwortRichtig = person->call(QLatin1String(names::passwordCheckMethod), {s.BenutzerPasswort})
            == QLatin1String(names::passwordCheckRight);
        // The active flag is read only after a right password; a value other than "J" is refused
        // with the same message as a wrong password.
        if (!passwortRichtig || person->property(QLatin1String(names::personActive)) != QLatin1String("J")) {
            d->deps.messages->show(texts::TitelAnmeldungPunkt, texts::Abgelehnt, MessageIcon::Information);
            s.AnmeldungFehlgeschlagen = true;
            d->deps.dialogs->selectPassword();
            person.reset();
        } else {
            const QString anzeigeName = person->call(QLatin1String(names::personNameDisplay),
                                                     {person->property(QLatin1String(names::personName))});
            s.BenutzerAnzeige = s.Benutzer + QLatin1Char('|') + anzeigeName;
            s.PersonalName = anzeigeName;
            s.PersonalNr = person->property(QLatin1String(names::personNumber));
            const QString abteilungsNr = person->property(QLatin1String(names::personDepartment));
            s.PersonalDW = person->property(QLatin1String(names::personExtension));
            s.Berechtigungsgruppe = person->property(QLatin1String(names::personGroup));

            schritt = &texts::SchrittAbteilung;
            abteilung = s.Verbindung->OpenId(QLatin1String(names::departmentClass), objectId(s, abteilungsNr));
            s.Abteilung = abteilung->call(QLatin1String(names::departmentNameDisplay),
                                          {abteilung->property(QLatin1String(names::departmentName))});
            ObjektSchliessen(abteilung);

            schritt = &texts::SchrittPersBasis;
            // The base record is keyed by the personnel number just read, whereas the person was
            // opened by the login name.
            basis = s.Verbindung->OpenId(QLatin1String(names::baseClass), objectId(s, s.PersonalNr));
            s.PersonalFax = basis->property(QLatin1String(names::baseFax));
            s.PersonalEMail =
                basis->call(QLatin1String(names::emailDisplay), {basis->property(QLatin1String(names::baseEmail))});
            ObjektSchliessen(basis);
            ObjektSchliessen(person);

            schritt = &texts::SchrittKontext;
            windows = s.Verbindung->New(QLatin1String(names::windowsClass));
            windows->Xecute(Kontextbefehl(s.FirmaNr, s.FilialNr, s.Benutzer));
            ObjektSchliessen(windows);
            schritt = nullptr;

            s.AnmeldungFehlgeschlagen = false;
            identifiziert = true;
        }
    } catch (const Error &fehler) {
        // Reading the personnel record's values is no named step: that error
        // goes to the caller.
        if (!schritt)
            throw;
        s.AnmeldungFehlgeschlagen = true;
        s.KeinGespeichertesPasswort = true;
        if (d->ausBefehlszeile)
            d->befehlszeileVerworfen = true;
        // Released without ObjektSchliessen, since the connection they belong to may be what
        // failed.
        person.reset();
        abteilung.reset();
        basis.reset();
        windows.reset();
        CacheFehler(fehler, *schritt);
        return false;
    }

    // A refusal arrives here without an exception, so login data from the command line is marked
    // as rejected here as well as in the handler.
    if (!identifiziert && d->ausBefehlszeile)
        d->befehlszeileVerworfen = true;
    // Success and refusal both end the access and hide the dialogs; only the result tells them
    // apart.
    ZugriffEnde(false);
    d->deps.dialogs->hideLoginDialog();
    d->deps.dialogs->hideServerDialog();
    return identifiziert;
}

void CacheApi::VorauslesenNachAnmeldung(Folgezeilen zeilen)
{
    // Kept for one login: the next Anmelden takes the function out, and a second call before that
    // replaces the first.
    d->folgezeilen = std::move(zeilen);
}

} // namespace horavist
