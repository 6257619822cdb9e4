// Login data: command line or stored settings, the login dialog, Sichern.
#include "CacheApiImpl.h"

#include "CommandLine.h"
#include "LoginSettings.h"
#include "ServerTexts.h"

namespace horavist {

QString buildVerbindungstext(const AccessState &s)
{
    return QStringLiteral("cn_iptcp:") + s.ServerAdresse + QLatin1Char('[') + s.ServerPort + QStringLiteral("]:")
        + s.ServerNamespace;
}

namespace {

// The connection data into the server dialog's fields, the login name into the login dialog's.
void showInDialogs(const AccessState &s, LoginDialogs &dialogs)
{
    dialogs.setText(LoginDialogs::BFIRMA, s.FirmaNr);
    dialogs.setText(LoginDialogs::BFIL, s.FilialNr);
    dialogs.setText(LoginDialogs::BSERVERIP, s.ServerAdresse);
    dialogs.setText(LoginDialogs::BPORT, s.ServerPort);
    dialogs.setText(LoginDialogs::BNAMESPACE, s.ServerNamespace);
    dialogs.setText(LoginDialogs::BUSER, s.Benutzer);
}

} // namespace

void CacheApi::LoginDatenErmitteln()
{
    AccessState &s = d->s;
    LoginDialogs &dialogs = *d->deps.dialogs;

    if (!d->befehlszeileVerworfen && commandLineHasLoginData(s.Befehlszeile)) {
        static_cast<LoginDaten &>(s) = parseCommandLine(s.Befehlszeile, StandardServerAdresse());
        showInDialogs(s, dialogs);
        d->ausBefehlszeile = true;
    } else {
        d->ausBefehlszeile = false;
        LoginDatenLesenGeprüft();
        if (s.BenutzerPasswort.isEmpty() || s.Benutzer.isEmpty() || s.KeinGespeichertesPasswort
            || s.AnmeldungFehlgeschlagen) {
            if (!dialogs.loginDialogVisible())
                dialogs.showLoginDialogModal();
            LoginDatenLesenGeprüft();
        }
    }
    s.Verbindungstext = buildVerbindungstext(s);
}

void CacheApi::LoginDatenLesenGeprüft()
{
    // A stored company or branch number that cannot enter an M line (a blank
    // typed after it is enough) would fail every connect: the user is told
    // which field it is and corrects it in the server dialog.
    LoginDatenLesen();
    for (QString fehler = NummernFehler(d->s.FirmaNr, d->s.FilialNr); !fehler.isEmpty();
         fehler = NummernFehler(d->s.FirmaNr, d->s.FilialNr)) {
        d->deps.messages->show(texts::TitelAnmeldung, fehler, MessageIcon::Warning);
        d->deps.dialogs->showServerDialogModal();
        LoginDatenLesen();
    }
}

void CacheApi::LoginDatenLesen()
{
    AccessState &s = d->s;
    LoginDialogs &dialogs = *d->deps.dialogs;
    const LoginSettings stored = LoginSettings::read();

    // Everything but the password, which the dialog or the store gives.
    static_cast<LoginDaten &>(s) = stored;
    s.BenutzerPasswort = dialogs.text(LoginDialogs::BPASSWORT);
    if (!s.KeinGespeichertesPasswort) {
        s.BenutzerPasswort = d->passwords.recall(stored.Passwort, Maskierungskonstante());
        dialogs.setText(LoginDialogs::BPASSWORT, s.BenutzerPasswort);
    }

    showInDialogs(s, dialogs);
}

bool CacheApi::Sichern()
{
    const LoginDialogs &dialogs = *d->deps.dialogs;
    LoginSettings v;
    v.FirmaNr = dialogs.text(LoginDialogs::BFIRMA);
    v.FilialNr = dialogs.text(LoginDialogs::BFIL);
    v.Benutzer = dialogs.text(LoginDialogs::BUSER);
    v.ServerAdresse = dialogs.text(LoginDialogs::BSERVERIP);
    v.ServerPort = dialogs.text(LoginDialogs::BPORT);
    v.ServerNamespace = dialogs.text(LoginDialogs::BNAMESPACE);

    const bool withPasswort = !d->s.KeinGespeichertesPasswort;
    QString problem;
    if (withPasswort) {
        try {
            v.Passwort = d->passwords.protect(dialogs.text(LoginDialogs::BPASSWORT));
        } catch (const Error &e) {
            // Never the clear text: without a key the password is not remembered.
            v.Passwort.clear();
            problem = e.description();
        }
    }
    if (!writeLoginSettings(v, withPasswort))
        problem = QStringLiteral("Die Anmeldedaten konnten nicht gespeichert werden.");
    if (problem.isEmpty())
        return true;
    d->deps.messages->show(texts::TitelAnmeldung, problem, MessageIcon::Warning);
    return false;
}

} // namespace horavist
